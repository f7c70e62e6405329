// Work that should wait until the page has drawn what it just changed.
export function afterNextPaint(run: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(run, 0));
  else run();
}

export const nextPaint = () => new Promise<void>((resolve) => afterNextPaint(resolve));
