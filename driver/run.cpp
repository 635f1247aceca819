// The main run of one delivery and the end of the program.
#include "run.h"

#include <QApplication>
#include <QEventLoop>
#include <QLockFile>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "SharedHelpers.h"
#include "answerfile.h"
#include "database.h"
#include "generation.h"
#include "import.h"
#include "log.h"
#include "paths.h"
#include "process.h"
#include "settings.h"
#include "tablefiles.h"
#include "transferstart.h"

namespace korcom {

namespace {

const char* word(bool b) {
  return b ? "True" : "False";
}

}  // namespace

KorComApp::KorComApp() {
  d.core.programFolder = defaultProgramFolder();
  d.answerFolder = installedAnswerFolder();
  d.versionText = makeVersionText();
  d.core.showMessage = [this](const std::string& text) { messageBox(text); };
  d.pumpEvents = [](std::chrono::milliseconds ms) {
    if (ms.count() <= 0) {
      QCoreApplication::processEvents();
    } else {
      korvell::shared::qtEventPump(ms);
    }
  };
  int articles = 0;
  d.core.processEvents = [articles]() mutable {
    // A repaint now and then keeps the window alive without slowing a large
    // delivery down.
    if (++articles % 50 == 0) QCoreApplication::processEvents();
  };
  form_ = std::make_unique<frmMain>(d);
  form_->onClose = [this] { unloadFrmMain(); };
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { WinsockBZ_ConnectionRequest(); });
  completionTimer_.setInterval(500);
  QObject::connect(&completionTimer_, &QTimer::timeout, this, [this] { checkCompletion(); });
}

KorComApp::~KorComApp() {
  for (auto& c : connections_) {
    if (c->socket) c->socket->abort();
  }
}

void KorComApp::messageBox(const std::string& text) {
  if (interactivePlatform()) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
  } else {
    // No user can answer a box here: its text goes to the error stream and
    // the run goes on as after OK.
    std::fprintf(stderr, "korcom: %s\n", text.c_str());
  }
}

void KorComApp::parseCmdLine() {
  d.DoRun = false;
  d.inputPath = commandLine;
  d.inputFile.clear();
  for (char c : commandLine) {
    if (c != '"') d.inputFile += c;
  }
  if (!d.inputFile.empty()) d.DoRun = true;
  skrivLogg(d.core, "Slutt  : parseCmdLine" + errSuffix(d.core) + " DoRun=" + word(d.DoRun));
}

bool KorComApp::harAktiveEnheter() const {
  bool any = false;
  for (int i = 0; i < d.core.deviceCount; ++i) {
    if (readTruth(d.core.devices[static_cast<std::size_t>(i)][1]).value_or(true)) any = true;
  }
  return any;
}

namespace {

// Logs a step's call and its start, each with the error the run holds.
void logCall(KorComState& s, const std::string& call, const std::string& starter) {
  skrivLogg(s, call + callErrSuffix(s));
  skrivLogg(s, starter + errSuffix(s));
}

// The label layouts, with their count in the status list. Without them
// every article would be stored and sent with its raw layout number and no
// storage or date text, and the answer would read clean: the run ends
// before the import, whatever the output, and the store's file stays for
// the next run. No box: nobody is there to close it.
bool readLabelLayouts(KorComState& s) {
  if (!lesTrykkbilder_ADO(s)) {
    std::fprintf(stderr, "korcom: trykkbildene i tblTrykkbilder kunne ikke leses (%s), kjøringen avbrytes\n",
                 s.err.description.c_str());
    s.err.clear();
    return false;
  }
  s.statusList.push_back("Antall trykkbilder er: " + std::to_string(s.labelLayoutCount));
  return true;
}

}  // namespace

// The single-instance test comes before anything is read or written: a
// second start must not clear the new-device flag the first run relies on.
bool KorComApp::claimInstance() {
  KorComState& s = d.core;
  std::error_code ec;
  fs::create_directories(s.programFolder, ec);
  lock_ = std::make_unique<QLockFile>(QString::fromStdString((s.programFolder / "korcom.lock").string()));
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  readLoggingSwitch(d);
  skrivLogg(s, "KORCOM.EXE STARTER" + errSuffix(s));
  skrivLogg(s, std::string(42, '-'));
  skrivLogg(s, " ********* KORCOM.EXE KJØRER ALLEREDE LUKKER APPLIKASJONEN! *********");
  skrivLogg(s, " ********* " + std::string(48, '-') + " *********");
  // Whoever started it by hand sees why nothing happened.
  std::fprintf(stderr, "korcom: KORCOM.EXE KJØRER ALLEREDE, LUKKER APPLIKASJONEN (låsfil %s)\n",
               (s.programFolder / "korcom.lock").c_str());
  return false;
}

// The status window (debug or normal), or the tray icon without one.
void KorComApp::showRunWindow() {
  KorComState& s = d.core;
  if (d.ini.hasgui) {
    if (d.ini.debugmode) {
      form_->setWindowTitle("KorCom *** DEBUG MODUS ***");
      form_->setDebugLayout();
      skrivLogg(s, "Starter: sCenterForm" + errSuffix(s));
      sCenterForm(d, *form_);
    } else {
      form_->setWindowTitle("KorCom");
      form_->setNormalLayout();
      skrivLogg(s, "Starter: formNedeHoyre" + errSuffix(s));
      formNedeHoyre(d, *form_);
    }
    form_->show();
    form_->applyRunLook();
  } else {
    skrivLogg(s, "Starter: initSysTray" + errSuffix(s));
    tray_.initSysTray(d, *form_);
    skrivLogg(s, "Starter: visBalongTips" + errSuffix(s));
    tray_.visBalongTips(d, "KorCom (" + d.versionText + ")", "Korvell vektoverføring har startet");
  }
  if (d.pumpEvents) d.pumpEvents(std::chrono::milliseconds(0));
}

// The import. A delivery file that cannot be read or is malformed ends the
// run before anything is stored or written.
bool KorComApp::readDelivery() {
  KorComState& s = d.core;
  if (d.phaseMark) d.phaseMark("import");
  d.statusMsg = "Leser inn XML data";
  const fs::path input = korvell::paths::resolve(d.inputFile);
  logCall(s, "Call lesXMLKilde ", "#05 Starter: lesXMLKilde");
  if (!lesXMLKilde(s, input)) return false;
  logCall(s, "Call lastProduktNoder ", "#06 Starter: lastProduktNoder");
  lastProduktNoder(s);
  d.statusMsg = "Genererer produktdata";
  logCall(s, "Call parseXMLTree ", "#07 Starter: parseXMLTree");
  return parseXMLTree(s, input);
}

// Stores the delivery and reads the articles due for sending. False ends a
// run whose delivery cannot go on: the store's file stays for the next run,
// the marks stay, and nothing is sent or answered.
bool KorComApp::storeDelivery() {
  KorComState& s = d.core;
  if (s.essEnable == 0) s.statusList.push_back("ESS er Deaktivert");
  if (s.essEnable == 1) s.statusList.push_back("ESS er Aktivert");
  auto endKeepingDelivery = [&](const std::string& why) {
    skrivLogg(s, "Logg   : " + why + ", " + d.inputFile + " blir liggende til neste kjøring" + errSuffix(s));
    return false;
  };
  // The failure memory says "due" before anything can clear a send mark: a
  // run cut off at any point from here on (a power cut, the process killed)
  // leaves the next run sending the whole delivery again. Only the
  // transfers' reported success sets it back, after the marks are cleared.
  const bool transfers = d.ini.outputtype == "txt";
  if (transfers) {
    skrivLogg(s, "Starter: switchESS_ADO(True)" + errSuffix(s));
    if (!switchESS_ADO(s, true)) return endKeepingDelivery("ESS-flagget kunne ikke lagres");
  }
  logCall(s, "Call lagreProdukter_ADO ", "#08 Starter: lagreProduktdata_ADO");
  if (!lagreProduktdata_ADO(s)) {
    // The delivery is not in the database (it is as it was): a run on would
    // send only older marks, answer for them and delete the store's file,
    // and this delivery's articles would be lost.
    return endKeepingDelivery("varene ble ikke lagret");
  }
  skrivLogg(s, "#09 Starter: hentProdukter_ADO" + errSuffix(s));
  d.dopush = hentProdukter_ADO(s, d.everyArticle);
  if (!d.dopush && s.err.number != 0) {
    // The marked articles could not be read. Answering "nothing to send"
    // would tell the store that the delivery went through, and its file
    // would be archived and deleted.
    return endKeepingDelivery("varene som skal sendes kunne ikke leses");
  }
  s.articleCountCaption = std::to_string(s.exportCount);
  return true;
}

// The progress bar of the transfers: one step per device and three more
// (two for a single device).
void KorComApp::prepareProgress() {
  KorComState& s = d.core;
  if (d.ini.hasgui) {
    form_->showProgress.DrawObject(form_->picProgress);
    form_->showProgress.Min(0);
    form_->showProgress.Value(0);
    form_->showProgress.BackColor(static_cast<std::int32_t>(0x8000000F));
    form_->showProgress.BarColor(static_cast<std::int32_t>(0x8000000D));
    form_->showProgress.ShowText(true);
    form_->showProgress.XpStyle(false);
  }
  s.progressValue = 0;
  s.progressMax = d.ini.activeDeviceCount == 1 ? 2 : d.ini.activeDeviceCount + 3;
}

// No article was due: the answer says so, and the run ends (a debug window
// waits for its button). Without the answer the store system must not take
// the run for a success: the exit code says so.
void KorComApp::finishWithoutArticles() {
  KorComState& s = d.core;
  s.statusList.push_back("INGEN OPPDATERTE PRODUKTER");
  s.statusList.push_back("Ingen oppdatering kjøres mot enheter");
  skrivLogg(s, "#16 Starter: ess_Svarfil" + errSuffix(s));
  if (!ess_svarfil(d)) exitCode_ = 1;
  // Nothing was due and nothing was sent: the flag is as the run found it.
  skrivLogg(s, std::string("Starter: switchESS_ADO(") + word(s.globals.ESSdisable) + ")" + errSuffix(s));
  switchESS_ADO(s, s.globals.ESSdisable);
  if (d.ini.debugmode && d.ini.hasgui) {
    d.closeButtonEnabled = true;
  } else {
    skrivLogg(s, "Logg   : Venter 5 sekunder slik at overføringer skal avslutte" + errSuffix(s));
    vent(d, 5);
    unloadFrmMain();
  }
}

MainResult KorComApp::Main() {
  KorComState& s = d.core;
  if (!claimInstance()) {
    exitCode_ = 1;
    return MainResult::EndedAtOnce;
  }
  // Only the instance that runs moves the logs aside, before its own first
  // entry and before any transfer program appends to korcom_ZQ.log.
  rotateLogs(s);

  // 1. and 2.
  if (!lesIni(d)) {
    exitCode_ = 1;
    return MainResult::EndedAtOnce;
  }
  logCall(s, "Call lesIni ", "#02 Starter: lesIni");
  // 3. and 4.
  d.versionText = makeVersionText();
  skrivLogg(s, "KORCOM.EXE STARTER" + errSuffix(s));
  skrivLogg(s, std::string(42, '-'));
  checkTransferLog(s);

  // 7. to 9.
  d.dopush = false;
  d.overforingFeilet = false;
  logCall(s, "Call parseCmdLine ", "#01 Starter: parseCmdLine");
  parseCmdLine();
  logCall(s, "Call initServer ", "#03 Starter: initServer");
  initServer();
  // 10.
  if (d.ini.debugmode) {
    s.statusList.push_back(
        "SJEKK QDC_BAT FIL(ENE) I ENHETSMAPP(ENE) FOR STATUS PÅ OVERFØRING  TIL VEKT(ENE)!");
  }
  // 11. The usage road.
  if (!d.DoRun) {
    messageBox(
        "Mangler inndatafil!\r\n\r\nsyntax: korcom.exe c:\\vekt\\korvell\\FILNAVN.XML\r\nELLER\r\n"
        "syntax: korcom.exe \"c:\\vekt\\korvell\\FILNAVN.XML\"");
    unloadFrmMain();
    return MainResult::Ended;
  }
  // 12. and 13.
  d.archivePath = d.inputPath;
  logCall(s, "Call lesTrykkbilder_ADO ", "#04 Starter: lesTrykkbilder_ADO");
  if (!readLabelLayouts(s)) {
    exitCode_ = 1;
    return MainResult::EndedAtOnce;
  }
  // 14.
  skrivLogg(s, "Oppretter StringBuilder" + callErrSuffix(s));
  d.builders = std::make_unique<OutputBuilders>();
  // 15.
  if (!harAktiveEnheter()) {
    messageBox("Ingen aktive enheter, avslutter...");
    exitCode_ = 1;
    return MainResult::EndedAtOnce;
  }
  // 16.
  showRunWindow();
  // 17. to 20.
  if (!readDelivery() || !storeDelivery()) {
    exitCode_ = 1;
    return MainResult::EndedAtOnce;
  }
  // 21.
  if (d.phaseMark) d.phaseMark("generation");
  if (d.dopush) {
    s.statusList.push_back("Genererer data for overføring");
    logCall(s, "Call genererData ", "#10 Starter: genererData");
    // Each row goes to its file as it is made: a large delivery's tables are
    // never held whole.
    streamTables(d);
    genererData(d);
  }
  // 22.
  s.statusList.push_back("Oppretter filer for overføring");
  d.statusMsg = "Lagrer data...";
  logCall(s, "Call lagredata ", "#11 Starter: lagreData");
  lagreData(d);

  // 23.
  if (d.phaseMark) d.phaseMark("transfers");
  if (d.ini.outputtype != "txt") {
    skrivLogg(s, "Sub main er ferdig " + callErrSuffix(s) + "- dopush=" + word(d.dopush));
    // The XML output is written; nothing else happens in this run. The
    // program ends (a debug window waits for its button), so that it does
    // not keep the port and the instance lock for good.
    if (d.ini.debugmode && d.ini.hasgui) {
      d.closeButtonEnabled = true;
      return MainResult::Running;
    }
    unloadFrmMain();
    return MainResult::Ended;
  }
  // 24. and 25.
  prepareProgress();
  d.statusMsg = "Data overføres til enheter";

  if (d.dopush) {
    // 26. The marks are cleared and the deleted articles removed only once
    // the transfers have reported success (completeRun).
    logCall(s, "Call pushTilEnheter ", "#12 Starter: pushTilEnheter");
    pushTilEnheter(d);
    transfersStarted_ = true;
    if (readTruth(s.AktiverDBkomp).value_or(true)) s.statusList.push_back("Nå skal klientene starte!");
    // The run goes on in the server's events; the timer completes it even
    // when a program never connects.
    completionTimer_.start();
  } else {
    // 27.
    finishWithoutArticles();
  }
  // 28.
  skrivLogg(s, "Sub main er ferdig " + callErrSuffix(s) + "- dopush=" + word(d.dopush));
  return loaded_ ? MainResult::Running : MainResult::Ended;
}

void KorComApp::unloadFrmMain() {
  if (!loaded_) return;
  loaded_ = false;
  skrivLogg(d.core, "Starter: endProgram" + errSuffix(d.core));
  endProgram();
  form_->allowClose = true;
  form_->hide();
  completionTimer_.stop();
  if (onUnloaded) onUnloaded();
}

void KorComApp::endProgram() {
  KorComState& s = d.core;
  skrivLogg(s, "Starter: removeSysTray" + errSuffix(s));
  tray_.removeSysTray(d);
  d.builders.reset();
  const fs::path script = s.programFolder / "services.bat";
  if (korvell::shared::filFinnes(script.string())) {
    skrivLogg(s, "Logg  :   Services.bat eksisterer, scriptet starter " + errSuffix(s));
    // A shell script here; started minimized (its output where ours goes),
    // not waited for. It is reaped only when the driver ends.
    const auto r =
        korvell::process::start("/bin/sh \"" + script.string() + "\"", korvell::process::kMinimizedFocus);
    if (!r.ok()) setError(s, 53, "services.bat kunne ikke startes", "korcom");
  } else {
    skrivLogg(s,
              "Logg  :   C:\\Programfiler\\Korvell\\KorApp\\services.bat er ikke opprettet, service scriptet "
              "starter "
              "ikke.");
  }
  skrivLogg(s, "Logg   : Venter 5 sekunder" + errSuffix(s));
  vent(d, 5);
  skrivLogg(s, "Slutt  : endProgram" + errSuffix(s));
}

}  // namespace korcom
