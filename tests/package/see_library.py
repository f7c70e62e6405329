#!/usr/bin/python3
"""Starts the installed launcher as the player running this script and looks for its library
through the desktop's accessibility bus, as a screen reader would (a release build takes no
WebDriver), then on the screen: the page's own accessible names show that it was laid out, a
screenshot with the page's colours that it was drawn.

usage: see_library.py LAUNCHER SCREENSHOT STDERR_FILE [--press NAME] TEXT...
With --press, first waits for a button of that name (the sign-in prompt's "Close") and presses
it, as the player would, since a modal dialog hides the page behind it from the bus. Exit 0
when every TEXT then names something on the launcher's window and the screen has settled on
more than a blank window, within the deadline.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Atspi, Gdk  # noqa: E402

DEADLINE_S = 60
# A window not painted yet is one flat colour; the library has its art, text and shadows.
MIN_COLOURS = 64
STILL_FRAMES = 3


def nodes_under(node, depth=0, found=None):
    """Every accessible below node with its name (bounded depth, so a broken tree cannot hang us)."""
    found = [] if found is None else found
    if node is None or depth > 60:
        return found
    try:
        name = node.get_name()
        if name:
            found.append((name.strip(), node))
        for i in range(node.get_child_count()):
            nodes_under(node.get_child_at_index(i), depth + 1, found)
    except gi.repository.GLib.Error:
        pass  # a node that went away while we walked
    return found


def launcher_nodes(process):
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == process.pid:
                nodes_under(app, 0, found)
        except gi.repository.GLib.Error:
            continue
    return found


def press(nodes, name):
    """Presses the first button of that name; whether there was one."""
    for found, node in nodes:
        try:
            if found == name and node.get_role() == Atspi.Role.PUSH_BUTTON:
                node.do_action(0)
                return True
        except gi.repository.GLib.Error:
            continue
    return False


def screenshot():
    root = Gdk.get_default_root_window()
    return Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())


def colours(shot):
    """Distinct colours of every seventh pixel."""
    data, step = shot.get_pixels(), shot.get_n_channels()
    return len({data[i : i + 3] for i in range(0, len(data) - 2, step * 7)})


def main():
    launcher, shot, stderr_file, wanted = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    to_press = None
    if wanted[:1] == ["--press"]:
        to_press, wanted = wanted[1], wanted[2:]
    with open(stderr_file, "wb") as err:
        process = subprocess.Popen([launcher], stdin=subprocess.DEVNULL, stdout=err, stderr=err)
    missing, names, shot_colours, picture = wanted, set(), 0, None
    frames = []
    try:
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end and process.poll() is None:
            if to_press or missing:
                nodes = launcher_nodes(process)
                names = {name for name, _ in nodes}
                if to_press:
                    if press(nodes, to_press):
                        to_press = None
                    time.sleep(0.5)
                    continue
                missing = [w for w in wanted if w not in names]
            if not missing:
                picture = screenshot()
                frames = (frames + [bytes(picture.get_pixels())])[-STILL_FRAMES:]
                shot_colours = colours(picture)
                if len(frames) == STILL_FRAMES and len(set(frames)) == 1 and shot_colours >= MIN_COLOURS:
                    break
            time.sleep(0.5)
        (picture or screenshot()).savev(shot, "png", [], [])
        ended = process.poll()
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    if ended is not None:
        print(f"the launcher ended by itself with status {ended}", file=sys.stderr)
    if to_press:
        print(f"no button {to_press} on the launcher's window", file=sys.stderr)
        missing = missing or [to_press]
    if missing:
        print("not on the launcher's window: " + ", ".join(missing), file=sys.stderr)
        print("what it shows: " + " | ".join(sorted(names)[:200]), file=sys.stderr)
        return 1
    if len(set(frames)) != 1 or len(frames) < STILL_FRAMES or shot_colours < MIN_COLOURS:
        print(f"the screen did not settle on the library ({shot_colours} colours)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
