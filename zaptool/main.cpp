// qd_zap <QD-File>: empties a table file. The header stays, its record count
// becomes 0, the records are cut off and the table's index file is deleted.
// Exit codes: 0 done, 1 no argument, 2 the table could not be opened or emptied.
#include <cstdio>
#include <string>

#include "paths.h"
#include "qd/qd.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("Syntax:  qd_zap <QD-File>\n");
    return 1;
  }
  // Callers may hand over a Windows-style path; an existing file is found
  // whatever its letter case.
  const std::string name = korvell::paths::resolve(argv[1]).string();

  qd_handle* table = qd_open(name);
  if (table == nullptr) {
    std::printf("qd_open(): Fehlercode %d.\n", qd_error());
    return 2;
  }
  if (qd_zap(name) != 0) {
    std::printf("qd_zap(): Fehlercode %d.\n", qd_error());
    qd_close(table);  // removes the index the open made
    return 2;
  }
  qd_close(table);
  return 0;
}
