// A command line run through the shell for an outside view of what a test
// made (sqlite3 reading a database, the independent table-file reader,
// stty reading a port): its exit code and everything it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace korvell::test {

struct CommandResult {
  int status = -1;  // the exit code; -1 when it could not start or did not exit by itself
  std::string out;  // its standard output, whole
};

// Runs `command` with /bin/sh and waits for it to end.
inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace korvell::test
