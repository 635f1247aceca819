// korsetup: installs a program folder, as the installation and the
// configuration program leave one for the driver and the transfer programs:
//
//   <root>/C/Programfiler/Korvell/KorApp/        korcom, korapp, korcom.ini, vektmodeller.txt
//        database/                               the four databases
//        ENHET_01/ ...                           one folder per device row: for a
//                                                scale zq_transfer, qdcwin, qd_zap,
//                                                zqascii, PLST.IF and ATST.IF
//   <root>/C/VEKT/KORVELL/                       the answer folder
//
// <root> is KORVELL_ROOT (see platform/paths).
//
//   korsetup [--programs DIR]... [--device "NAME|ADDRESS|TYPE[|ACTIVE]"]...
//            [--set KEY=VALUE]... [--force-ini]
//
//   --programs DIR  a folder (a build tree, an install folder) in which the
//                   programs and interface files are looked for, two levels deep
//   --device ...    adds a device row (TYPE "ZQ" or "PV"; ACTIVE 1 or 0,
//                   default 1); adding one sets the new-device flag, so the
//                   next run sends every article
//   --set KEY=VALUE a key of section "initial" of korcom.ini
//   --force-ini     write korcom.ini anew even when it exists
//
// Existing databases and rows are kept; device folders get fresh copies of
// the programs and keep their table files. Exit code 0, 1 on a failure, 2 on
// a wrong command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "db.h"
#include "paths.h"
#include "schema.h"

namespace fs = std::filesystem;
namespace db = korvell::db;

namespace {

struct Device {
  std::string name, address, type;
  bool active = true;
};

const std::vector<std::pair<std::string, std::string>> kIniDefaults = {
    {"serverport", "47000"},
    {"maxtimeout", "30"},
    {"outputdst", "plst"},
    {"essEnable", "1"},
    {"hasgui", "0"},
    {"visvinduer", "0"},
    {"debugmode", "0"},
    {"outputtype", "txt"},
    {"pvTextFelt1", "100"},
    {"pvCodeStrukturFelt1", "20"},
    {"pvCodeSubstring1", "8085"},
    {"pvCountry", "21"},
    {"nesteetiketttxt", "Forts. neste etikett"},
    {"allergtxt", ""},
    {"AktiverLogging", "1"},
    {"AktiverDBkomp", "0"},
    {"AktiverPause", "0"},
};

int fail(const std::string& text) {
  std::fprintf(stderr, "korsetup: %s\n", text.c_str());
  return 1;
}

std::optional<fs::path> findIn(const std::vector<fs::path>& dirs, const std::string& name) {
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (fs::is_regular_file(dir / name, ec)) return dir / name;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() >= 3 || it->path().filename() == "CMakeFiles") {
        it.disable_recursion_pending();
      }
      if (it->path().filename() == name && it->is_regular_file(ec)) return it->path();
    }
  }
  return std::nullopt;
}

bool copyFile(const fs::path& from, const fs::path& to, std::string& err) {
  std::error_code ec;
  // A copy, never a link: a transfer program finds its folder through its
  // own file.
  fs::remove(to, ec);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    err = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool writeIni(const fs::path& file, const std::map<std::string, std::string>& overrides, std::string& err) {
  std::string t = ";AUTOGENERERT AV KORAPP(korsetup)\r\n[initial]\r\n";
  std::map<std::string, std::string> left = overrides;
  for (const auto& [k, v] : kIniDefaults) {
    auto it = left.find(k);
    const std::string value = it != left.end() ? it->second : v;
    if (it != left.end()) left.erase(it);
    if (k == "AktiverLogging" || k == "AktiverDBkomp" || k == "AktiverPause") {
      t += k + " = " + value + "\r\n";
    } else {
      t += k + "=" + value + "\r\n";
    }
  }
  for (const auto& [k, v] : left) t += k + "=" + v + "\r\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::string bytes = korvell::codepage::utf8ToCp1252(t);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    err = "cannot write " + file.string();
    return false;
  }
  return true;
}

// The configuration program lives in the program folder, which it takes as
// its own; an installation without it (a build of the driver only) is kept.
bool installKorapp(const std::vector<fs::path>& dirs, const fs::path& folder, std::string& err) {
  const auto korapp = findIn(dirs, "korapp");
  return !korapp || copyFile(*korapp, folder / "korapp", err);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> dirs;
  std::vector<Device> devices;
  std::map<std::string, std::string> ini;
  bool forceIni = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--programs" && v) {
      dirs.emplace_back(v);
      ++i;
    } else if (a == "--device" && v) {
      std::vector<std::string> f(1);
      for (const char* p = v; *p; ++p) {
        if (*p == '|') {
          f.emplace_back();
        } else {
          f.back() += *p;
        }
      }
      if (f.size() < 3 || f.size() > 4 || (f.size() == 4 && f[3] != "0" && f[3] != "1")) {
        std::fprintf(stderr, "korsetup: --device needs NAME|ADDRESS|TYPE[|0 or 1]\n");
        return 2;
      }
      devices.push_back({f[0], f[1], f[2], f.size() < 4 || f[3] == "1"});
      ++i;
    } else if (a == "--set" && v) {
      const std::string kv = v;
      const auto eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "korsetup: --set needs KEY=VALUE\n");
        return 2;
      }
      ini[kv.substr(0, eq)] = kv.substr(eq + 1);
      ++i;
    } else if (a == "--force-ini") {
      forceIni = true;
    } else {
      std::fprintf(stderr,
                   "usage: korsetup [--programs DIR]... [--device \"NAME|ADDRESS|TYPE[|ACTIVE]\"]... "
                   "[--set KEY=VALUE]... [--force-ini]\n");
      return 2;
    }
  }

  const fs::path folder = db::defaultProgramFolder();
  std::string err;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  if (!db::setupProgramFolder(folder, &err)) return fail(err);

  // Label layouts and devices.
  db::Connection conn;
  if (!conn.open(db::databasePath(folder, db::Database::KorCom))) return fail(conn.lastError().message);
  auto layouts = conn.query("SELECT count(*) FROM tblTrykkbilder");
  if (!layouts) return fail(conn.lastError().message);
  if (layouts->field(0).value_or("0") == "0") {
    // The sixteen layouts an installation starts with: odd numbers for short
    // declarations, the even one after each for long ones.
    if (!conn.execute(
            "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<16) "
            "INSERT INTO tblTrykkbilder(trykkID,trykkNavn,fkOppbevaringTekst,fkDatotekst,OpprLayout) "
            "SELECT k,'Layout '||k,k,1,0 FROM n")) {
      return fail(conn.lastError().message);
    }
  }
  for (const Device& dv : devices) {
    if (!conn.execute("INSERT INTO tblEnheter(EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv,EnhetIdent,"
                      "EnhetsTypeBetegnelse,EnhetsProgramversjon) VALUES(?,?,?,?,"
                      "(SELECT count(*)+1 FROM tblEnheter),'Null','Null')",
                      {dv.name, dv.address, dv.type, dv.active})) {
      return fail(conn.lastError().message);
    }
  }
  auto rows = conn.query("SELECT EnhetsType, EnhetsNavn FROM tblEnheter ORDER BY rowid");
  if (!rows) return fail(conn.lastError().message);
  conn.close();
  if (!devices.empty()) {
    db::Connection g;
    if (!g.open(db::databasePath(folder, db::Database::Globinst)) ||
        !g.execute("UPDATE tblGlobaleInstillinger SET EnhetNy=1")) {
      return fail(g.lastError().message);
    }
  }

  // The device folders, by position.
  const std::vector<std::string> scalePrograms = {"zq_transfer", "qdcwin",  "qd_zap",
                                                  "zqascii",     "PLST.IF", "ATST.IF"};
  std::map<std::string, fs::path> found;
  for (const std::string& name : scalePrograms) {
    if (auto p = findIn(dirs, name)) found[name] = *p;
  }
  if (auto p = findIn(dirs, "pv_transfer")) found["pv_transfer"] = *p;
  int position = 0;
  for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
    ++position;
    char nn[16];
    std::snprintf(nn, sizeof nn, "%02d", position);
    const fs::path dev = folder / (std::string("ENHET_") + nn);
    fs::create_directories(dev, ec);
    if (ec) return fail("cannot create " + dev.string() + ": " + ec.message());
    const bool scale = rows->text("EnhetsType") == "ZQ";
    const std::vector<std::string> wanted = scale ? scalePrograms : std::vector<std::string>{"pv_transfer"};
    std::string missing;
    for (const std::string& name : wanted) {
      auto it = found.find(name);
      if (it == found.end()) {
        missing += " " + name;
        continue;
      }
      if (!copyFile(it->second, dev / name, err)) return fail(err);
    }
    std::printf("%s: %s (%s)%s%s\n", dev.filename().c_str(), rows->text("EnhetsNavn").c_str(),
                rows->text("EnhetsType").c_str(), missing.empty() ? "" : ", not found:", missing.c_str());
  }

  // The driver itself, the transfer programs' model table, and the settings.
  if (auto p = findIn(dirs, "korcom")) {
    if (!copyFile(*p, folder / "korcom", err)) return fail(err);
  }
  if (!installKorapp(dirs, folder, err)) return fail(err);
  if (!fs::exists(folder / "vektmodeller.txt")) {
    if (auto p = findIn(dirs, "vektmodeller.txt")) {
      if (!copyFile(*p, folder / "vektmodeller.txt", err)) return fail(err);
    }
  }
  const fs::path iniFile = folder / "korcom.ini";
  if (forceIni || !ini.empty() || !fs::exists(iniFile)) {
    // Keys set earlier stay unless given again.
    if (!forceIni && fs::exists(iniFile)) {
      std::ifstream in(iniFile, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
        auto trim = [](std::string s) {
          const auto b = s.find_first_not_of(' ');
          return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
        };
        const std::string k = trim(line.substr(0, eq));
        if (!ini.count(k)) ini[k] = korvell::codepage::cp1252ToUtf8(trim(line.substr(eq + 1)));
      }
    }
    if (!writeIni(iniFile, ini, err)) return fail(err);
  }
  const fs::path answers = korvell::paths::resolve("C:\\VEKT\\KORVELL\\");
  fs::create_directories(answers, ec);
  if (ec) return fail("cannot create " + answers.string() + ": " + ec.message());
  std::printf("program folder %s\nanswer folder %s\n", folder.c_str(), answers.c_str());
  return 0;
}
