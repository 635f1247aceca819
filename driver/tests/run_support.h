// An installed program folder on a temporary drive root for the driver's run
// tests: databases, devices, korcom.ini, device folders with a stand-in or a
// real transfer program, and a way to run one delivery to its end.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KorcomIni.h"
#include "codepage.h"
#include "delivery_generator.h"
#include "helpers.h"
#include "run.h"
#include "schema.h"
#include "support/files.h"
#include "support/waits.h"

namespace testing_korcom {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "korcom_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

struct StubDevice {
  std::string name, address, type = "ZQ";
  bool active = true;
  std::string stubJson = "{}";  // the stand-in's behaviour (see tools/standins/pv_transfer)
};

class Installation {
 public:
  explicit Installation(std::vector<StubDevice> devices, int port) : devices_(std::move(devices)) {
    root_ = korvell::test::makeTempDir("korcom_run.");
    ::setenv("KORVELL_ROOT", root_.c_str(), 1);
    folder_ = korvell::db::defaultProgramFolder();
    answers_ = root_ / "C" / "VEKT" / "KORVELL";
    fs::create_directories(answers_);
    std::string err;
    if (!korvell::db::setupProgramFolder(folder_, &err)) throw std::runtime_error(err);
    sql(korcom(),
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<16) INSERT INTO "
        "tblTrykkbilder(trykkID,trykkNavn,fkOppbevaringTekst,fkDatotekst,OpprLayout) SELECT k,'Layout "
        "'||k,k,1,0 "
        "FROM n;");
    int n = 0;
    for (const StubDevice& d : devices_) {
      ++n;
      sql(korcom(), "INSERT INTO tblEnheter(EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv) VALUES('" + d.name +
                        "','" + d.address + "','" + d.type + "'," + (d.active ? "1" : "0") + ");");
      const fs::path dev = device(n);
      fs::create_directories(dev);
      writeFile(dev / "stub.json", d.stubJson);
      const fs::path program = dev / (d.type == "PV" ? "pv_transfer" : "zq_transfer");
      fs::copy_file(fs::path(KORVELL_SOURCE_DIR) / "tools" / "standins" / "pv_transfer", program);
      fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    }
    namespace keys = korvell::shared::korcomini;
    ini_ = {{keys::serverport.name, std::to_string(port)},
            {keys::maxtimeout.name, "1"},
            {keys::outputdst.name, keys::outputdst.usual},
            {keys::essEnable.name, "1"},
            {keys::hasgui.name, "0"},
            {keys::visvinduer.name, "0"},
            {keys::debugmode.name, "0"},
            {keys::outputtype.name, "txt"},
            {keys::nesteetiketttxt.name, "Forts."},
            {keys::AktiverLogging.name, "1"},
            {keys::AktiverDBkomp.name, "0"}};
    writeIni();
  }
  ~Installation() { korvell::test::removeTree(root_); }

  void set(const std::string& key, const std::string& value) {
    for (auto& kv : ini_) {
      if (kv.first == key) {
        kv.second = value;
        writeIni();
        return;
      }
    }
    ini_.emplace_back(key, value);
    writeIni();
  }
  void writeIni() {
    namespace keys = korvell::shared::korcomini;
    std::string t = ";AUTOGENERERT AV KORAPP(test)\r\n[" + std::string(keys::kSection) + "]\r\n";
    for (const auto& [k, v] : ini_) t += k + "=" + v + "\r\n";
    writeFile(folder_ / keys::kFileName, t);
  }

  // A delivery of `articles` generated articles under the store's name form.
  fs::path delivery(long long articles, long long changeEvery = 0, const std::string& id = "DOC-4711") {
    const fs::path f = root_ / "ordre_20240101_120000.xml";
    gendelivery::Options o;
    o.articles = articles;
    o.changeEvery = changeEvery;
    o.identifier = id;
    if (!gendelivery::writeDelivery(f, o)) throw std::runtime_error("delivery");
    return f;
  }

  const fs::path& root() const { return root_; }
  const fs::path& folder() const { return folder_; }
  fs::path device(int n) const {
    char nn[12];  // any int, sign and NUL included
    std::snprintf(nn, sizeof nn, "%02d", n);
    return folder_ / (std::string("ENHET_") + nn);
  }
  fs::path answer() const { return answers_ / "SVAR_0240101_120000.xml"; }
  fs::path korcom() const { return korvell::db::databasePath(folder_, korvell::db::Database::KorCom); }
  fs::path globinst() const { return korvell::db::databasePath(folder_, korvell::db::Database::Globinst); }
  std::string log() const { return korvell::codepage::cp1252ToUtf8(readFile(folder_ / "korcom_always.log")); }

 private:
  fs::path root_, folder_, answers_;
  std::vector<StubDevice> devices_;
  std::vector<std::pair<std::string, std::string>> ini_;
};

struct RunOutcome {
  korcom::MainResult result = korcom::MainResult::Running;
  bool unloaded = false;
  bool timedOut = false;
  int exitCode = 0;
};

// Runs one delivery in this process, as the program's main does, until the
// window is unloaded (or `limitMs` passes). `during` runs on every event-loop
// turn of the run, `atEnd` once the run is over.
inline RunOutcome runDriver(const std::string& commandLine, int limitMs = 30000,
                            const std::function<void(korcom::KorComApp&)>& during = {},
                            const std::function<void(korcom::KorComApp&)>& atEnd = {}) {
  qtApp();
  // The loop and the outcome outlive the run: a run that timed out may still
  // unload (and report) while it is taken down.
  RunOutcome out;
  QEventLoop loop;
  korcom::KorComApp app;
  app.commandLine = commandLine;
  app.d.waitFactor = 0.01;
  app.onUnloaded = [&] {
    out.unloaded = true;
    loop.quit();
  };
  out.result = app.Main();
  if (out.result == korcom::MainResult::Running && !out.unloaded) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
      out.timedOut = true;
      loop.quit();
    });
    limit.start(korvell::test::patienceMs(limitMs));
    QTimer tick;
    if (during) {
      QObject::connect(&tick, &QTimer::timeout, &loop, [&] { during(app); });
      tick.start(10);
    }
    loop.exec();
  }
  out.exitCode = app.exitCode();
  if (atEnd) atEnd(app);
  return out;
}

}  // namespace testing_korcom
