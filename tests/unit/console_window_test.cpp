// The program waits for Enter before it ends only in a console window of its
// own (started from Explorer): not from a console or a script, which share
// the window, nor when its input or its messages go elsewhere.
#include <gtest/gtest.h>

#include "support/console/console_window.hpp"

namespace {

TEST(ConsoleWindow, WaitsOnlyInAWindowOfItsOwn) {
  const struct {
    const char* what;
    inb::ConsoleWindow window;
    bool waits;
  } cases[] = {
      {"started from Explorer", {1, true, true}, true},
      {"started from a console (cmd or PowerShell attached too)", {2, true, true}, false},
      {"a script's run among several programs", {3, true, true}, false},
      {"no console at all (a service, a program started without one)", {0, false, false}, false},
      {"alone, its answers from a file", {1, false, true}, false},
      {"alone, its messages to a file", {1, true, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(inb::keeps_window_open(c.window), c.waits) << c.what;
}

}  // namespace
