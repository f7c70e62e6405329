// The launcher's windows on an X display, read and driven from outside as a window manager or a
// player would: xwininfo and xprop (x11-utils) find them, xdotool types into them. Every call
// is bounded.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

/** The display a sandboxed launcher runs on, as environment variables for the X tools. */
export function displayOf(box) {
  const [display, xauthority] = fs.readFileSync(box.displayFile, 'utf8').split('\n');
  return xauthority ? { DISPLAY: display, XAUTHORITY: xauthority } : { DISPLAY: display };
}

function x(tool, args, env) {
  return execFileSync(tool, args, { encoding: 'utf8', env: { ...process.env, ...env }, timeout: 10000 });
}

const sameId = (a, b) => a !== null && b !== null && parseInt(a, 16) === parseInt(b, 16);

/** Windows with this title: [{ id, transientFor, viewable }]; transientFor is null for a top window. */
export function windowsTitled(env, title) {
  const tree = x('xwininfo', ['-root', '-tree'], env);
  const ids = new Set();
  for (const m of tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)":/gm)) if (m[2] === title) ids.add(m[1]);
  return [...ids].map((id) => ({ id, transientFor: transientFor(env, id), viewable: mapState(env, id) === 'IsViewable' }));
}

function transientFor(env, id) {
  const m = x('xprop', ['-id', id, 'WM_TRANSIENT_FOR'], env).match(/window id # (0x[0-9a-f]+)/);
  return m ? m[1] : null;
}

export function mapState(env, id) {
  return x('xwininfo', ['-id', id], env).match(/Map State: (\w+)/)?.[1] ?? null;
}

export function focusedWindow(env) {
  return `0x${Number(x('xdotool', ['getwindowfocus', '-f'], env).trim()).toString(16)}`;
}
export const isFocused = (env, id) => sameId(focusedWindow(env), id);

export function unmap(env, id) {
  x('xdotool', ['windowunmap', '--sync', id], env);
}

/** Focuses the window and presses one key there, as the player would. */
export function pressKey(env, id, key) {
  x('xdotool', ['windowfocus', '--sync', id, 'key', key], env);
}

/**
 * Waits for a viewable dialog titled `title` that stands over the window of the same title:
 * { dialog, parent } (X window ids). Fails after `ms`.
 */
export async function waitForDialogOver(env, title, ms) {
  const until = Date.now() + ms;
  let seen = [];
  while (Date.now() < until) {
    seen = windowsTitled(env, title);
    const top = seen.find((w) => w.transientFor === null && w.viewable);
    const dialog = seen.find((w) => w.viewable && top && sameId(w.transientFor, top.id));
    if (dialog) return { dialog: dialog.id, parent: top.id };
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no dialog titled "${title}" over its window within ${ms} ms: ${JSON.stringify(seen)}`);
}
