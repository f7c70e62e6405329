// Shows a <dialog> as the platform's modal: the page behind it is inert, the dialog sits in the
// top layer, the focus starts on its first field and goes back to whatever held it before.
// Escape and Tab are handled here rather than left to the platform, so that a busy dialog stays
// open and the focus wraps inside the dialog instead of leaving the page.
import { useLayoutEffect, useRef, type RefObject } from "react";

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

/** The elements Tab visits inside `root`, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(isTabStop);
}

function isTabStop(el: HTMLElement): boolean {
  return !(el as HTMLButtonElement).disabled && !el.closest("[hidden], [inert]");
}

/** Where the focus goes when a dialog closes with no opener to go back to (one the session check
 * opened by itself): the control marked `data-focus-home`, else the main area's first stop. */
export function homeControl(): HTMLElement | undefined {
  const marked = document.querySelector<HTMLElement>("[data-focus-home]");
  if (marked && isTabStop(marked)) return marked;
  const main = document.querySelector<HTMLElement>("main");
  return main ? tabStops(main)[0] : undefined;
}

/** Where the focus starts: the element marked `data-autofocus`, else the first stop of the body. */
function firstField(dialog: HTMLElement): HTMLElement {
  const marked = dialog.querySelector<HTMLElement>("[data-autofocus]");
  if (marked && tabStops(dialog).includes(marked)) return marked;
  const body = dialog.querySelector<HTMLElement>("[data-dialog-body]");
  return (body && tabStops(body)[0]) ?? tabStops(dialog)[0] ?? dialog;
}

interface Shown {
  dialog: HTMLDialogElement;
  above: boolean;
}
// Open dialogs in the order they were shown: the top layer stacks them so.
const shown: Shown[] = [];

function showModal(dialog: HTMLDialogElement) {
  if (dialog.open) return;
  // jsdom has no showModal; there the dialog is merely open.
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
}

function hide(dialog: HTMLDialogElement) {
  if (typeof dialog.close === "function") dialog.close();
  else dialog.removeAttribute("open");
}

export interface ModalDialogOptions {
  /** Stays above dialogs shown after it (the update dialog over a sign-in). */
  above?: boolean;
  /** What Escape does; without it Escape does nothing. */
  onEscape?: () => void;
}

export function useModalDialog(ref: RefObject<HTMLDialogElement | null>, { above = false, onEscape }: ModalDialogOptions) {
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    const entry = { dialog, above };
    showModal(dialog);
    shown.push(entry);
    if (!above) {
      // Shown again, a dialog that must stay on top goes back to the top of the layer.
      for (const other of shown.filter((s) => s.above)) {
        const hadFocus = other.dialog.contains(document.activeElement) ? (document.activeElement as HTMLElement) : null;
        hide(other.dialog);
        showModal(other.dialog);
        (hadFocus ?? firstField(other.dialog)).focus();
      }
    }
    if (topmost() === entry) firstField(dialog).focus();

    // On the document, not the dialog: a field that turns disabled while busy drops the focus
    // to the page's body, and Escape and Tab must still reach the dialog then.
    const onKey = (event: KeyboardEvent) => {
      if (topmost() !== entry) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        escape.current?.();
      } else if (event.key === "Tab") {
        keepTabInside(dialog, event);
      }
    };
    // The platform's own Escape would close the dialog behind React's back.
    const cancel = (event: Event) => event.preventDefault();
    document.addEventListener("keydown", onKey, true);
    dialog.addEventListener("cancel", cancel);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      dialog.removeEventListener("cancel", cancel);
      shown.splice(shown.indexOf(entry), 1);
      const focusWasInside = dialog.contains(document.activeElement) || document.activeElement === document.body;
      hide(dialog);
      if (focusWasInside && shown.length === 0) (opener?.isConnected ? opener : homeControl())?.focus();
    };
    // Shown once per mount: the owner unmounts the dialog to close it.
  }, []);
}

function topmost(): Shown | undefined {
  return shown.filter((s) => s.above).at(-1) ?? shown.at(-1);
}

/** The dialog the player works in now: everything outside it is inert. */
export function topmostDialog(): HTMLDialogElement | undefined {
  return topmost()?.dialog;
}

/** Tab from the last stop goes to the first, Shift+Tab from the first to the last. */
function keepTabInside(dialog: HTMLElement, event: KeyboardEvent) {
  const stops = tabStops(dialog);
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const last = stops.length - 1;
  const to = stops.length === 0 ? dialog : event.shiftKey ? (at <= 0 ? stops[last] : null) : at === -1 || at === last ? stops[0] : null;
  if (to) {
    event.preventDefault();
    to.focus();
  }
}
