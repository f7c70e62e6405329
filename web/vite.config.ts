import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { messageBridge } from "./scripts/message-bridge.js";

// Scripts, styles and fonts come only from what ships inside the launcher. Images may also
// come from https servers (the account picture, a manifest's splash art, pills and logo).
// Connections stay open: game servers are per firm and reached over http(s) and ws(s). The
// dev server needs inline scripts for hot reload, so the policy is added to built pages only.
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob: https:",
  "font-src 'self'",
  "connect-src 'self' http: https: ws: wss:",
  "object-src 'none'",
  "frame-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

function contentSecurityPolicy(): Plugin {
  return {
    name: "quill-content-security-policy",
    apply: "build",
    transformIndexHtml: () => [
      {
        tag: "meta",
        attrs: { "http-equiv": "Content-Security-Policy", content: CONTENT_SECURITY_POLICY },
        injectTo: "head-prepend",
      },
    ],
  };
}

// The products' Auth0 settings the page checks against are those of the company manifest the
// native side compiles in; CMake names it, a plain npm build takes the repository's.
function builtInAuth0(): unknown {
  const path =
    process.env.QUILL_COMPANY_MANIFEST || fileURLToPath(new URL("../manifests/company_manifest.json", import.meta.url));
  const manifest = JSON.parse(readFileSync(path, "utf8")) as { auth?: { auth0?: unknown } };
  return manifest.auth?.auth0 ?? null;
}

export default defineConfig({
  define: { __QUILL_BUILT_IN_AUTH0__: JSON.stringify(builtInAuth0()) },
  plugins: [react(), tailwindcss(), contentSecurityPolicy(), messageBridge()],
  publicDir: process.env.QUILL_WEB_GENERATED || "generated",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The export page runs print-and-play exports in a web process of its own.
    rollupOptions: { input: { main: "index.html", export: "print-and-play-export.html" } },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  preview: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    restoreMocks: true,
  },
});
