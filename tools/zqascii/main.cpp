// zqascii: converts text tables and address files into the engine's table
// files and device files. See README.md.
#include <string>
#include <vector>

#include "zqascii.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return korvell::zqascii::run(args);
}
