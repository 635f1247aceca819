// qdcwin: the communication engine. One job per run against one device, or
// with /wait above 0 one job after another from the job file qdc_cmd.dat.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "qdcman.h"
#include "qdcstate.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  QdcState s;
  // The version date is the time of the program file itself; argv[0] may be
  // a bare name found through PATH.
  std::error_code ec;
  s.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec && !args.empty()) s.program = args[0];
  const int status = qdc_main(s, args);
  std::fflush(stdout);
  return status;
}
