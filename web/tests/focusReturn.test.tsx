// A control disabled under the focus gets it back when it is enabled again; one taken out of the
// page leaves it to the first control of what is left around it.
import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { installFocusReturn } from "../src/presentation/focusReturn";
import { useModalDialog } from "../src/presentation/useModalDialog";

// jsdom keeps the focus on a control that turns disabled. The window's engine drops it to the
// body with a focusout naming no element; taking the control out and back in does the same here.
const engine = new MutationObserver(() => {
  const focused = document.activeElement;
  if (!(focused instanceof HTMLElement) || !focused.matches(":disabled")) return;
  focused.dispatchEvent(new FocusEvent("focusout", { bubbles: true, relatedTarget: null }));
  focused.parentNode?.insertBefore(focused, focused.nextSibling);
});

let undo: () => void;
beforeEach(() => {
  document.body.innerHTML = '<fieldset><button id="task">Refresh</button></fieldset><button id="other">Other</button>';
  engine.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
  undo = installFocusReturn();
});
afterEach(() => {
  undo();
  engine.disconnect();
  document.body.innerHTML = "";
});

const el = (selector: string) => document.querySelector(selector) as HTMLButtonElement;
// The watcher looks once the render's effects have run: after the next frame and a task.
const settle = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 1))));

// A dialog with nothing in it to focus, so that the focus stays on the body under it.
function EmptyDialog() {
  const ref = useRef<HTMLDialogElement>(null);
  useModalDialog(ref, {});
  return <dialog ref={ref} />;
}

interface Case {
  name: string;
  disabled: string;
  before?: () => void;
  meanwhile?: () => void;
  want: string;
}
it.each<Case>([
  { name: "the control itself", disabled: "#task", want: "task" },
  { name: "its fieldset", disabled: "fieldset", want: "task" },
  { name: "the control, and the player focuses another", disabled: "#task", meanwhile: () => el("#other").focus(), want: "other" },
  {
    name: "the control, and the player focuses another that goes away",
    disabled: "#task",
    meanwhile: () => {
      el("#other").focus();
      el("#other").remove();
    },
    want: "body",
  },
  { name: "the control, and a dialog comes over it", disabled: "#task", meanwhile: () => void render(<EmptyDialog />), want: "body" },
  { name: "the control that had lost the focus anyway", disabled: "#task", before: () => el("#task").blur(), want: "body" },
])("disabling $name and enabling it again leaves the focus on $want", async ({ disabled, before, meanwhile, want }) => {
  el("#task").focus();
  before?.();
  el(disabled).disabled = true;
  await settle();
  expect(document.activeElement).toBe(document.body);
  meanwhile?.();
  el(disabled).disabled = false;
  await settle();
  expect(document.activeElement?.id || "body").toBe(want);
});

interface Removal {
  name: string;
  remove: string;
  before?: () => void;
  then?: () => void;
  want: string;
}
it.each<Removal>([
  { name: "a control", remove: "#b", want: "a" },
  { name: "a control, after another of its part", remove: "#b", before: () => el("#c").focus(), want: "c" },
  { name: "a control, after one of another part", remove: "#b", before: () => el("#home").focus(), want: "a" },
  { name: "its whole section", remove: "#s", want: "m" },
  { name: "the whole screen", remove: "main", want: "home" },
  { name: "a control under a dialog", remove: "#b", then: () => void render(<EmptyDialog />), want: "body" },
  { name: "a control the player had left", remove: "#b", then: () => el("#b").blur(), want: "body" },
])("taking out $name that had the focus leaves it on $want", async ({ remove, before, then, want }) => {
  document.body.innerHTML = `<div id="root"><header><button id="home" data-focus-home>Account</button></header>
    <main><section id="s"><button id="a">A</button><button id="b">B</button><button id="c">C</button></section><button id="m">M</button></main></div>`;
  before?.();
  el("#b").focus();
  then?.();
  el(remove).remove();
  await settle();
  expect(document.activeElement?.id || "body").toBe(want);
});
