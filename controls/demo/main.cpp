// Shows every style of the image button in every state.
//   obbuttons_demo                 opens the window
//   obbuttons_demo --grab out.png  writes the window as a picture and ends
//                  [--crop x,y,w,h] only that part of it
//                  [--zoom N]      enlarged N times, pixel for pixel
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>

#include "demogrid.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  korvell::DemoGrid grid;
  const QStringList args = app.arguments();
  const qsizetype grab = args.indexOf("--grab");
  if (grab >= 0) {
    if (grab + 1 >= args.size()) {
      std::fprintf(stderr, "usage: obbuttons_demo [--grab file.png]\n");
      return 2;
    }
    const qsizetype zoomAt = args.indexOf("--zoom");
    const int zoom = zoomAt >= 0 && zoomAt + 1 < args.size() ? std::max(1, args[zoomAt + 1].toInt()) : 1;
    grid.show();
    QApplication::processEvents();
    QImage image = grid.grab().toImage();
    if (const qsizetype cropAt = args.indexOf("--crop"); cropAt >= 0 && cropAt + 1 < args.size()) {
      const QStringList v = args[cropAt + 1].split(',');
      if (v.size() == 4) image = image.copy(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    }
    image = image.scaled(image.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!image.save(args[grab + 1])) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(args[grab + 1]));
      return 1;
    }
    return 0;
  }
  grid.show();
  return app.exec();
}
