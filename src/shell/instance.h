#pragma once
// One launcher process per build on a desktop session: the first start owns the build's
// application id on the session bus, and a later start asks it to raise its window instead of
// opening a second one. The entry point for that is hand_over_to_running_instance (gtk_shell.h).
#include <gtk/gtk.h>

namespace quill::shell {

// The window a later start raises.
void attach_instance_window(GtkWindow* window);

// Before the launcher starts itself again: the new process must not hand over to this one.
void leave_instance();

}  // namespace quill::shell
