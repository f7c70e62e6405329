// A control that turns disabled under the focus (a button busy with its task, the fields of a
// form being sent) makes the engine drop the keyboard's focus to the page's body, where it would
// stay. The control gets it back when it is enabled again, unless the player has focused
// something since, the control is gone, or a dialog now stands over it.
import { topmostDialog } from "./useModalDialog";

/** Watches the whole page; returns what undoes it. */
export function installFocusReturn(): () => void {
  let lost: HTMLElement | null = null;

  // Dropped focus has nowhere to go: the event names no element that receives it.
  const onFocusOut = (event: FocusEvent) => {
    const { target } = event;
    if (event.relatedTarget === null && target instanceof HTMLElement && target.matches(":disabled")) lost = target;
  };
  const onFocusIn = () => {
    lost = null;
  };
  const observer = new MutationObserver(() => {
    if (lost === null || (lost.isConnected && lost.matches(":disabled"))) return;
    const control = lost;
    lost = null;
    const active = document.activeElement;
    if (!control.isConnected || (active !== null && active !== document.body) || control.closest("[inert]")) return;
    const dialog = topmostDialog();
    if (dialog && !dialog.contains(control)) return;
    control.focus();
  });

  document.addEventListener("focusout", onFocusOut, true);
  document.addEventListener("focusin", onFocusIn, true);
  observer.observe(document.documentElement, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
  return () => {
    document.removeEventListener("focusout", onFocusOut, true);
    document.removeEventListener("focusin", onFocusIn, true);
    observer.disconnect();
  };
}
