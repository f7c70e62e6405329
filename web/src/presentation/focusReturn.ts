// The engine drops the keyboard's focus to the page's body when the focused control turns
// disabled (a button busy with its task, the fields of a form being sent) or is taken out of the
// page (a cancelled download's row, a sign-in form that gives way to what it unlocked), and there
// it would stay. A control enabled again gets it back. For one that is gone, the nearest part of
// the page that is still there takes it: the control of that part focused last before, else its
// first one; when only the page itself is left (a screen built again), the header's account
// button or the main area's first control, once there is one. Neither happens once the player
// has focused something else, or under a dialog that stands over it.
import { homeControl, tabStops, topmostDialog } from "./useModalDialog";

// The page as a whole, which holds every control: it tells nothing of where the player was.
const isPage = (el: HTMLElement) => el.parentElement === null || el === document.body || el.parentElement === document.body;

/** Watches the whole page; returns what undoes it. */
export function installFocusReturn(): () => void {
  // The control that has the focus, and the elements it stood in when it took it.
  let last: { control: HTMLElement; around: HTMLElement[] } | null = null;
  let lost: HTMLElement | null = null;
  let pending = 0;
  // The controls focused before, the latest last.
  const before: HTMLElement[] = [];

  const onFocusIn = ({ target }: FocusEvent) => {
    lost = null;
    last = null;
    if (!(target instanceof HTMLElement)) return;
    before.splice(0, before.length, ...before.filter((el) => el !== target && el.isConnected).slice(-7), target);
    const around: HTMLElement[] = [];
    for (let el = target.parentElement; el; el = el.parentElement) around.push(el);
    last = { control: target, around };
  };
  // Dropped focus has nowhere to go: the event names no element that receives it. A control
  // still there and enabled was left by the player (a click on the page's background).
  const onFocusOut = ({ target, relatedTarget }: FocusEvent) => {
    if (relatedTarget !== null || !(target instanceof HTMLElement)) return;
    if (target.matches(":disabled")) lost = target;
    else if (target.isConnected) last = null;
  };

  const place = (): HTMLElement | undefined => {
    if (lost && lost.isConnected) return lost.matches(":disabled") ? undefined : lost;
    if (!last || last.control.isConnected) return undefined;
    const region = last.around.find((el) => el.isConnected && !isPage(el) && tabStops(el).length > 0);
    if (!region) return homeControl();
    const stops = tabStops(region);
    return before.findLast((el) => stops.includes(el)) ?? stops[0];
  };
  // After the render that changed the page has run its effects: a dialog that closed puts the
  // focus back where it came from itself.
  const check = () => {
    pending = 0;
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const control = place();
    if (!control || control.closest("[inert]")) return;
    const dialog = topmostDialog();
    if (dialog && !dialog.contains(control)) return;
    lost = null;
    control.focus();
  };
  const observer = new MutationObserver(() => {
    if ((lost || last) && pending === 0) pending = requestAnimationFrame(() => void setTimeout(check, 0));
  });

  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("focusout", onFocusOut, true);
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
  return () => {
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("focusout", onFocusOut, true);
    observer.disconnect();
    if (pending) cancelAnimationFrame(pending);
  };
}
