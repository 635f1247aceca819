#include "startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "KorAppDb.h"
#include "KorComApp.h"
#include "appimages.h"
#include "crashfilter.h"
#include "devicechange.h"
#include "frmDash_V2.h"
#include "frmDisplay.h"
#include "frmErrDisp.h"
#include "frmEtikett.h"
#include "frmInstillinger.h"
#include "frmKonfigToppBunn.h"
#include "frmLogginn.h"
#include "frmMessageBox.h"
#include "frmTastatur.h"
#include "paths.h"
#include "schema.h"

namespace korvell::korapp {

namespace {

// A start-up load that fails leaves its data empty and the program goes on to
// its first window; the reason goes to standard error.
void reportLoadFailure(const KorAppData& d, const char* what) {
  std::fprintf(stderr, "korapp: %s: %s\n", what, d.dbFeil.c_str());
}

}  // namespace

QString locateProgramFolder(const QString& ownFolder) {
  const char* root = std::getenv("KORVELL_ROOT");
  if (!root || !*root) {
    if (const auto installedRoot = paths::rootOfProgramFolder(ownFolder.toStdString()))
      ::setenv("KORVELL_ROOT", installedRoot->c_str(), 1);
  }
  return QString::fromStdString(db::defaultProgramFolder().string());
}

QString programFolderProblem(const QString& programFolder) {
  const std::filesystem::path database = db::databasePath(programFolder.toStdString(), db::Database::KorCom);
  if (std::filesystem::is_regular_file(database)) return {};
  return QStringLiteral(
             "Finner ikke programmappen til KorApp: %1\r\n\r\nStart korapp fra mappen den er installert "
             "i, eller sett KORVELL_ROOT til rotmappen for installasjonen.")
      .arg(programFolder);
}

std::unique_ptr<KorAppRun> makeRun(const QString& programFolder) {
  auto run = std::make_unique<KorAppRun>();
  run->state = makeState(programFolder);
  run->appImageList = makeAppImageList();
  run->state.messages.visMelding = visMelding;
  run->state.messages.visSporsmal = visSporsmal;
  const ui::ImageList* images = run->appImageList.get();
  run->state.messages.visFeilmelding = [images](std::int16_t number, const QString& description) {
    visFeilmelding(number, description, images);
  };
  run->visLogginn = [] { return visLogginn(visMelding); };
  run->registry = std::make_unique<com::Registry>();
  return run;
}

bool initProgram(KorAppRun& run, const std::string& kommandolinje) {
  KorAppData& d = run.state.data;
  d.g_IkkeLogginn = false;
  installerUnntakshandler(run.crashHelper);
  lesKommandolinje(d, kommandolinje);
  lesKjedeIni(d);
  if (!d.g_IkkeLogginn &&
      !loggInn(d, run.visLogginn, run.state.messages.visMelding, run.state.messages.visFeilmelding)) {
    return false;
  }
  setDashMode(d);
  if (!lastGlobaleInstillinger_ADO(d)) reportLoadFailure(d, "globale innstillinger");
  return true;
}

int Main(KorAppRun& run, const std::string& kommandolinje) {
  if (!initProgram(run, kommandolinje)) return 0;
  // An add or a deletion of a device, or a settings save, that a killed
  // korapp left half done is finished or undone before a window shows it.
  std::string mended;
  if (!repairProgramFolder(run.state.data, mended) && run.state.messages.visMelding) {
    run.state.messages.visMelding(QStringLiteral("FEIL"), QString::fromStdString(mended),
                                  QStringLiteral("OK"), QStringLiteral(" "));
  }
  return runKorApp(run);
}

// The device window's actions that other windows carry out on the selected
// device.
static void connectActions(KorComApp& window, KorAppState& state, com::Registry* registry) {
  QObject::connect(
      &window, &KorComApp::actionRequested, &window, [&window, &state, registry](const QString& key) {
        const SelectedDevice valgt{
            window.selectedDeviceId().toStdString(), window.selectedDeviceName().toStdString(),
            window.selectedDeviceAddress().toStdString(), window.selectedDeviceType().toStdString()};
        if (key == QLatin1String(kHandlingKonfigDisp))
          konfigDisplay(state, valgt, registry, &window);
        else if (key == QLatin1String(kHandlingKonfigToppBunn))
          konfigToppBunn(state, valgt, &window);
        else if (key == QLatin1String(kHandlingEtiketter))
          showLabelLayouts(state, valgt, &window);
      });
}

int runKorApp(KorAppRun& run) {
  if (!run.state.data.g_DashModus) {
    KorComApp window(run.state, run.appImageList.get(), run.registry.get());
    QObject::connect(&window, &KorComApp::exitRequested, avsluttProgram);
    connectActions(window, run.state, run.registry.get());
    connectKeyboardAction(window, run.state, run.appImageList.get());
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    return QApplication::exec();
  }
  // Level 2: the start window, from which the device window opens modeless.
  QPointer<KorComApp> enheter;
  frmDash_V2::DashActions h;
  h.showDevices = [&run, &enheter] {
    if (!enheter) {
      enheter = new KorComApp(run.state, run.appImageList.get(), run.registry.get());
      enheter->setAttribute(Qt::WA_DeleteOnClose);
      connectActions(*enheter, run.state, run.registry.get());
      connectKeyboardAction(*enheter, run.state, run.appImageList.get());
    }
    enheter->show();
    enheter->raise();
    enheter->activateWindow();
  };
  h.showSettings = [&run] {
    frmInstillinger instillinger(run.state, run.registry.get());
    instillinger.exec();
  };
  h.avsluttProgram = avsluttProgram;
  h.showDevicesModal = [&run] {
    auto* window = new KorComApp(run.state, run.appImageList.get(), run.registry.get());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    connectActions(*window, run.state, run.registry.get());
    connectKeyboardAction(*window, run.state, run.appImageList.get());
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    loop.exec();
  };
  h.showSettingsModeless = [&run] {
    auto* instillinger = new frmInstillinger(run.state, run.registry.get());
    instillinger->setAttribute(Qt::WA_DeleteOnClose);
    instillinger->show();
  };
  frmDash_V2 dash(run.state, std::move(h));
  dash.setAttribute(Qt::WA_QuitOnClose);
  dash.show();
  const int rc = QApplication::exec();
  delete enheter.data();
  return rc;
}

void avsluttProgram() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QLatin1String("frmDash_V2") && w->isVisible()) w->close();
  }
  fjernUnntakshandler();
}

}  // namespace korvell::korapp
