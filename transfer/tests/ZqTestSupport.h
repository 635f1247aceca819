// Test support: a program folder with one device folder in a temporary
// place, its databases, the fake driver, and runs of zq_transfer as a real
// process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codepage.h"
#include "db.h"
#include "schema.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/waits.h"

extern char** environ;

namespace zqtest {

namespace fs = std::filesystem;
namespace codepage = korvell::codepage;

// The shared helpers under the names the transfer program's tests use.
inline std::string les(const fs::path& p) {
  return korvell::test::readBytes(p);
}
inline void skriv(const fs::path& p, const std::string& bytes) {
  korvell::test::writeBytes(p, bytes);
}
inline fs::path kilde(const std::string& rel) {
  return korvell::test::sourceFile(rel);
}

// One QCoreApplication for the in-process tests.
inline void sikreApp() {
  static int argc = 1;
  static char name[] = "transfer_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A process started with extra environment values; output to a file.
struct Prosess {
  pid_t pid = -1;
  static Prosess start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const fs::path& cwd, const fs::path& output) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const fs::path old = fs::current_path();
    fs::current_path(cwd);
    Prosess p;
    if (posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    fs::current_path(old);
    posix_spawn_file_actions_destroy(&fa);
    return p;
  }
  // The exit code (128 + signal), or -1 when it did not end in time (killed).
  // The exit status, or -1 when it has not ended within `frist` (times the
  // wait scale): it is killed then.
  int vent(std::chrono::seconds frist) {
    const auto slutt = std::chrono::steady_clock::now() + korvell::test::patience(frist);
    int status = 0;
    while (true) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (r < 0) return -1;
      if (std::chrono::steady_clock::now() > slutt) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void stopp() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      vent(std::chrono::seconds(20));
    }
  }
};

// The fake driver (a Python listener that records what it receives).
struct FakeDriver {
  fs::path ut, portfil;
  Prosess p;
  int port = 0;
  void start(const fs::path& mappe, const std::vector<std::string>& ekstra = {}) {
    ut = mappe / "driver.bin";
    portfil = mappe / "driver.port";
    std::vector<std::string> args = {KORVELL_PYTHON, kilde("transfer/tests/fake_driver.py").string(), "--out",
                                     ut.string()};
    args.insert(args.end(), ekstra.begin(), ekstra.end());
    p = Prosess::start(args, {}, mappe, portfil);
    korvell::test::waitFor(
        [&] {
          const std::string s = les(portfil);
          if (s.rfind("PORT ", 0) == 0 && s.find('\n') != std::string::npos) port = std::atoi(s.c_str() + 5);
          return port != 0;
        },
        std::chrono::milliseconds(60000));
  }
  ~FakeDriver() { p.stopp(); }
  // The texts received, each without its "#", in UTF-8.
  std::vector<std::string> meldinger() const {
    std::vector<std::string> out;
    const std::string all = codepage::cp1252ToUtf8(les(ut));
    std::size_t start = 0;
    for (std::size_t h = all.find('#'); h != std::string::npos; h = all.find('#', start)) {
      out.push_back(all.substr(start, h - start));
      start = h + 1;
    }
    return out;
  }
  std::string bytes() const { return les(ut); }
};

// Text tables as the driver writes them (Windows-1252, "¤" between fields);
// the last article is a deleted one with an empty tare.
// clang-format off
inline const std::string kPlstTxt =
    "0\xA4" "0123\xA4" "008990\xA4" "007192\xA4" "000005\xA4" "012\xA4" "0\xA4" "1\xA4" "2\xA4" "000003\xA4"
    "001123000014003123004123005123006123007123008123009123010123\xA4" "024\xA4"
    "^02;Kyllingfilet<LF>^04;Norsk\r\n"
    "0\xA4" "0007\xA4" "001990\xA4" "001592\xA4" "000000\xA4" "003\xA4" "1\xA4" "0\xA4" "0\xA4" "000001\xA4"
    "000017000001000037000047000057000067000077000087000000000107\xA4" "000\xA4"
    "^02;Gr\xF8nnsaker<LF>^04;Norsk\r\n"
    "1\xA4" "12345\xA4" "000100\xA4" "000080\xA4" "\xA4" "001\xA4" "1\xA4" "0\xA4" "0\xA4" "000001\xA4"
    "0000001012345\xA4" "000\xA4" "Slettet vare\r\n";
inline const std::string kAtstTxt =
    "0\xA4" "001123\xA4" "^Al;Kyllingfilet, salt\r\n"
    "0\xA4" "002123\xA4" "^04;\r\n"
    "0\xA4" "004123\xA4" "^02;Energi<LF>Fett\r\n";
// clang-format on

// kPlstTxt with the second article (PLU 7) priced below zero, which the
// simulated scale's template (GPR1 0 to 999999999) cannot take.
inline std::string medNegativPris() {
  std::string txt = kPlstTxt;
  const std::string from =
      "\xA4"
      "001990\xA4"
      "001592\xA4";
  txt.replace(txt.find(from), from.size(), "\xA4-01990\xA4-01592\xA4");
  return txt;
}

// A table file of 2946 header bytes with the range of the field `sym` set
// anew: the smallest and greatest value of its slot (26 bytes from offset
// 340; each value its high word, signed, then its low word).
inline std::string medGrenser(std::string qd, const std::string& sym, std::int64_t lo, std::int64_t hi) {
  const auto put = [&](std::size_t at, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(u >> 32), static_cast<std::uint32_t>(u)};
    for (int w = 0; w < 2; ++w)
      for (int b = 0; b < 4; ++b) qd[at + 4 * w + b] = static_cast<char>((words[w] >> (8 * b)) & 0xFF);
  };
  if (qd.size() < 2946 || static_cast<unsigned char>(qd[0]) + 256 * static_cast<unsigned char>(qd[1]) != 2946)
    return {};
  for (std::size_t at = 340; at + 26 <= 2940; at += 26) {
    if (qd.compare(at, 4, sym) != 0) continue;
    put(at + 6, lo);
    put(at + 14, hi);
    return qd;
  }
  return {};
}

// A program folder (korcom.ini, the log, the model table) with the device
// folder ENHET_01 and the databases below KORVELL_ROOT.
struct Installasjon {
  fs::path root, program, enhet, dbRoot;

  Installasjon() {
    root = korvell::test::makeTempDir("zqt-");
    program = root / "KorApp";
    enhet = program / "ENHET_01";
    dbRoot = root / "r";
    fs::create_directories(enhet);
    setenv("KORVELL_ROOT", dbRoot.c_str(), 1);
    std::string why;
    korvell::db::setupProgramFolder(korvell::db::defaultProgramFolder(), &why);
    fs::copy_file(kilde("transfer/vektmodeller.txt"), program / "vektmodeller.txt");
    for (const char* f : {"PLST.IF", "ATST.IF"})
      fs::copy_file(kilde(std::string("tools/zqascii/install/") + f), enhet / f);
  }
  ~Installasjon() { korvell::test::removeTree(root); }
  fs::path database(korvell::db::Database d) const {
    return korvell::db::databasePath(korvell::db::defaultProgramFolder(), d);
  }
  void ini(int port, const std::string& maxtimeout = "30", const std::string& logging = "1") {
    skriv(program / "korcom.ini",
          ";AUTOGENERERT AV KORAPP(12.12.2026 10:00:00)\r\n[initial]\r\nserverport=" + std::to_string(port) +
              "\r\nmaxtimeout=" + maxtimeout + "\r\nAktiverLogging = " + logging + "\r\n");
  }
  void enhetsrad(const std::string& navn, const std::string& ip) {
    korvell::db::Connection c;
    c.open(database(korvell::db::Database::KorCom));
    c.execute(
        "INSERT INTO tblEnheter(EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv, EnhetIdent) VALUES(?, ?, 'ZQ', "
        "1, '1')",
        {navn, ip});
  }
  std::vector<std::vector<std::string>> sql(korvell::db::Database d, const std::string& q) {
    korvell::db::Connection c;
    c.open(database(d));
    std::vector<std::vector<std::string>> rows;
    if (auto rs = c.query(q)) {
      for (const auto& r : rs->rows()) {
        std::vector<std::string> row;
        for (const auto& v : r) row.push_back(v.value_or("NULL"));
        rows.push_back(row);
      }
    }
    return rows;
  }
  // The programs of a scale's device folder (with the given engine) and the
  // text tables the driver has just copied there.
  void enhetsmappe(const fs::path& qdcwin) {
    program_(ZQ_TRANSFER_PROGRAM, "zq_transfer");
    program_(ZQASCII_PROGRAM, "zqascii");
    program_(QD_ZAP_PROGRAM, "QD_ZAP");
    program_(qdcwin, "qdcwin");
    skriv(enhet / "PLST.TXT", kPlstTxt);
    skriv(enhet / "ATST.TXT", kAtstTxt);
  }
  // Puts a program into the device folder under a name.
  void program_(const fs::path& fra, const std::string& navn) {
    fs::copy_file(fra, enhet / navn, fs::copy_options::overwrite_existing);
    fs::permissions(enhet / navn, fs::perms::owner_all, fs::perm_options::add);
  }
};

}  // namespace zqtest
