// kordb: the set-up step of an installation.
//
//   kordb init [program folder]
//
// creates the folder database/ of the program folder (by default
// C:\Programfiler\Korvell\KorApp below the drive root) with the four databases
// and their installation rows. Databases that exist keep their rows; their
// mode is mended to 0600, as new ones are made (they hold the users'
// passwords).
#include <cstdio>
#include <string>

#include "schema.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::string(argv[1]) != "init") {
    std::fprintf(stderr, "usage: kordb init [program folder]\n");
    return 2;
  }
  const korvell::db::fs::path folder =
      argc == 3 ? korvell::db::fs::path(argv[2]) : korvell::db::defaultProgramFolder();
  std::string error;
  if (!korvell::db::setupProgramFolder(folder, &error)) {
    std::fprintf(stderr, "kordb: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", korvell::db::databaseFolder(folder).c_str());
  return 0;
}
