// A serial line's settings as `stty -g` prints them: a view of a port (or a
// pty) from outside the program that set it.
#pragma once

#include <cstdio>
#include <string>

namespace korvell::test {

inline std::string sttyState(const std::string& path) {
  FILE* p = popen(("stty -F '" + path + "' -g 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

}  // namespace korvell::test
