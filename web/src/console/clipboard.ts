// Copies finish in the background; a refused copy is not worth a message.
export function copyText(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // no clipboard in this context
  }
}
