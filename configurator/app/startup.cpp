#include "startup.h"

#include <QApplication>

#include "KorComApp.h"
#include "appimages.h"
#include "frmErrDisp.h"
#include "frmMessageBox.h"

namespace korvell::korapp {

std::unique_ptr<KorAppRun> makeRun(const QString& programFolder) {
  auto run = std::make_unique<KorAppRun>();
  run->state = makeState(programFolder);
  run->appImageList = makeAppImageList();
  run->state.messages.visMelding = visMelding;
  const ui::ImageList* images = run->appImageList.get();
  run->state.messages.visFeilmelding = [images](std::int16_t number, const QString& description) {
    visFeilmelding(number, description, images);
  };
  return run;
}

int runKorApp(KorAppRun& run) {
  KorComApp window(run.state);
  window.setAttribute(Qt::WA_QuitOnClose);
  window.show();
  return QApplication::exec();
}

}  // namespace korvell::korapp
