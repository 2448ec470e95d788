#pragma once
// A console window that the program alone uses (Windows opens one for a
// program started from Explorer) closes the moment the program ends, before
// its last lines can be read: the program then waits for Enter first, with
// one line saying so.  Started from a console or a script, which share the
// window, it never waits; nor where there are no such windows.
#include "support/system/platform.hpp"

namespace inb {

// Whether to wait for Enter before ending: the program alone uses its
// console, and standard input and standard error are that console (where
// the line is shown and Enter read).
bool keeps_window_open(const ConsoleWindow& window);

// At the end of a run: when keeps_window_open, writes the line on standard
// error and waits for Enter (or the end of the console input).
void wait_if_window_closes(int in_fd, int err_fd);

}  // namespace inb
