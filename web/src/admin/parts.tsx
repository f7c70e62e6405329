// Pieces every admin view draws with.
import type { ReactNode } from "react";

export function Box({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="admin-box">
      <h3 className="admin-box-title">{title}</h3>
      {children}
    </section>
  );
}

export function ErrorBox({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div className="admin-error" role="alert">
      {text}
    </div>
  );
}

export function Ring({ label }: { label: string }) {
  return <span className="admin-ring" role="status" aria-label={label} />;
}

export function Count({ label, value }: { label: string; value: unknown }) {
  if (typeof value !== "number") return null;
  return (
    <div className="admin-count">
      {label}
      <span className="admin-mono">{value}</span>
    </div>
  );
}
