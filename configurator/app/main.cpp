// korapp: the store staff's configuration program.
#include <QApplication>

#include "startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // korapp keeps its data beside itself: databases, device folders and work
  // folders lie below the folder it runs from.
  auto run = korvell::korapp::makeRun(QCoreApplication::applicationDirPath());
  return korvell::korapp::runKorApp(*run);
}
