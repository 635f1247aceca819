// A serial line's settings as `stty -g` prints them: a view of a port (or a
// pty) from outside the program that set it.
#pragma once

#include <string>

#include "support/command.h"

namespace korvell::test {

inline std::string sttyState(const std::string& path) {
  return runCommand("stty -F '" + path + "' -g 2>&1").out;
}

}  // namespace korvell::test
