// korsetup: installs a program folder, as the installation and the
// configuration program leave one for the driver and the transfer programs:
//
//   <root>/C/Programfiler/Korvell/KorApp/        korcom, korcom.ini, vektmodeller.txt;
//                                                korapp with what it runs and loads
//                                                beside it (zqascii, qdcwin, qd_zap,
//                                                UPvNet, libhoverly.so)
//        img/ pdf/                               the keyboard sheet's pictures and
//                                                the folder the sheet is written to
//        ressurs/enhet.zip                       the device folder template korapp unpacks
//        database/                               the four databases
//        ENHET_01/ ...                           one folder per device row: for a
//                                                scale zq_transfer, qdcwin, qd_zap,
//                                                zqascii, PLST.IF and ATST.IF
//        OPPBEVARING/ DISPLAY/ ...               korapp's work folders with their
//                                                interface files (arbeidsmapper.lst)
//        ETIKETTER/ZQ/COST_<chain> ...           with --sample-layouts only: sample
//                                                label layouts, one per layout table,
//                                                for the chain of kjede.ini
//   <root>/C/VEKT/KORVELL/                       the answer folder
//
// <root> is KORVELL_ROOT (see platform/paths).
//
//   korsetup [--programs DIR]... [--device "NAME|ADDRESS|TYPE[|ACTIVE]"]...
//            [--user NAME:PASSWORD:LEVEL]... [--set KEY=VALUE]... [--force-ini]
//            [--sample-layouts]
//
//   --programs DIR  a folder (a build tree, an install folder) in which the
//                   programs and interface files are looked for, two levels deep
//   --device ...    a device (TYPE "ZQ" or "PV"; ACTIVE 1 or 0, default 1).
//                   A device of the same name and address that is already
//                   there keeps its row and its folder; a new one gets a row
//                   and sets the new-device flag, so the next run sends every
//                   article
//   --user ...      a user of korapp's login (LEVEL 2 opens the start window);
//                   a user of that name already there gets the password and
//                   level given. The password may hold ":", the name not
//   --set KEY=VALUE a key of section "initial" of korcom.ini
//   --force-ini     write korcom.ini anew even when it exists
//   --sample-layouts  put placeholder label layouts where korapp's layout send
//                   takes them (for tests and the demonstration: on a real
//                   scale they would replace the chain's layouts)
//
// Programs are installed without their debug information (objcopy
// --strip-debug): a device folder holds a copy of each, and there may be
// hundreds of devices. The build keeps its own copies whole for debugging.
//
// Running it again with the same arguments changes nothing: existing databases
// and rows are kept, a program is copied only when it differs from the copy in
// place, and device folders keep their table files. It mends only what an
// earlier run or installation left wrong: database files readable by others
// get mode 0600, and work files of an interrupted run beside
// ressurs/enhet.zip are removed. Exit code 0; 1 on a
// failure or when the installation cannot work (a program or interface file
// that was found nowhere, a --programs folder that does not exist), with what
// is missing on standard error; 2 on a wrong command line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KorcomIni.h"
#include "codepage.h"
#include "db.h"
#include "paths.h"
#include "profile.h"
#include "schema.h"
#include "ziparchive.h"
#include "zqascii.h"

namespace fs = std::filesystem;
namespace db = korvell::db;

namespace {

struct Device {
  std::string name, address, type;
  bool active = true;
};

struct User {
  std::string name, password, level;
};

struct Options {
  std::vector<fs::path> dirs;
  std::vector<Device> devices;
  std::vector<User> users;
  std::map<std::string, std::string> ini;
  bool forceIni = false;
  bool sampleLayouts = false;
};

// One device row as installed, by position.
struct InstalledDevice {
  std::string name, type;
  fs::path folder;
};

namespace keys = korvell::shared::korcomini;

// The keys a fresh korcom.ini holds, in the order korsetup writes them, with
// the usual values; an installation logs from its first run.
const std::vector<std::pair<keys::Key, std::string>> kIniDefaults = {
    {keys::serverport, keys::serverport.usual},
    {keys::maxtimeout, keys::maxtimeout.usual},
    {keys::outputdst, keys::outputdst.usual},
    {keys::essEnable, keys::essEnable.usual},
    {keys::hasgui, keys::hasgui.usual},
    {keys::visvinduer, keys::visvinduer.usual},
    {keys::debugmode, keys::debugmode.usual},
    {keys::outputtype, keys::outputtype.usual},
    {keys::pvTextFelt1, keys::pvTextFelt1.usual},
    {keys::pvCodeStrukturFelt1, keys::pvCodeStrukturFelt1.usual},
    {keys::pvCodeSubstring1, keys::pvCodeSubstring1.usual},
    {keys::pvCountry, keys::pvCountry.usual},
    {keys::nesteetiketttxt, keys::nesteetiketttxt.usual},
    {keys::allergtxt, keys::allergtxt.usual},
    {keys::AktiverLogging, "1"},
    {keys::AktiverDBkomp, keys::AktiverDBkomp.usual},
    {keys::AktiverPause, keys::AktiverPause.usual},
};

// What a scale's device folder needs to run a transfer.
const std::vector<std::string> kScalePrograms = {"zq_transfer", "qdcwin",  "qd_zap",
                                                 "zqascii",     "PLST.IF", "ATST.IF"};
// The labeller transfer program is an outside program: without it the
// labeller's rows are written and nothing sends them, as before.
const std::string kLabellerProgram = "pv_transfer";

// What korapp loads or runs from its own folder, and the keyboard sheet's
// pictures it reads from img/ there.
const std::vector<std::string> kKorappCompanions = {"zqascii", "qdcwin", "qd_zap", "UPvNet", "libhoverly.so"};
const std::vector<std::string> kSheetPictures = {"tastatur.bmp", "qa_logo_pdf.bmp", "kor_logo_pdf.bmp"};

const char* const kUsage =
    "usage: korsetup [--programs DIR]... [--device \"NAME|ADDRESS|TYPE[|ACTIVE]\"]... "
    "[--user NAME:PASSWORD:LEVEL]... [--set KEY=VALUE]... [--force-ini] [--sample-layouts]\n";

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

std::optional<std::string> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool sameContent(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  const auto x = readAll(a), y = readAll(b);
  return x && y && *x == *y;
}

bool isElf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic,
                                          "\x7f"
                                          "ELF",
                                          4) == 0;
}

// Runs objcopy --strip-debug from -> to; false when it could not run or failed.
bool stripDebug(const fs::path& from, const fs::path& to) {
  const std::string a0 = "objcopy", a1 = "--strip-debug", a2 = from.string(), a3 = to.string();
  char* argv[] = {const_cast<char*>(a0.c_str()), const_cast<char*>(a1.c_str()), const_cast<char*>(a2.c_str()),
                  const_cast<char*>(a3.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "objcopy", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files installed from the --programs folders, each found once; programs
// stripped of their debug information in a staging folder. A staged copy
// keeps its source's modification time, so that the device template packed
// from it is the same archive on every run.
class Staging {
 public:
  explicit Staging(std::vector<fs::path> dirs) : dirs_(std::move(dirs)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // The file to install under `name`, or nothing when it was found nowhere.
  std::optional<fs::path> file(const std::string& name) {
    if (auto it = files_.find(name); it != files_.end()) return it->second;
    std::optional<fs::path> found = findIn(dirs_, name);
    if (found && isElf(*found)) {
      if (const fs::path staged = stagingDir() / name;
          !staged.parent_path().empty() && stripDebug(*found, staged)) {
        std::error_code ec;
        fs::permissions(staged, fs::status(*found, ec).permissions(), ec);
        fs::last_write_time(staged, fs::last_write_time(*found, ec), ec);
        found = staged;
      } else {
        std::printf("%s: installed with its debug information (objcopy --strip-debug failed)\n",
                    name.c_str());
      }
    }
    files_[name] = found;
    return found;
  }

 private:
  fs::path stagingDir() {
    if (dir_.empty()) {
      std::string tmpl = (fs::temp_directory_path() / "korsetup.XXXXXX").string();
      if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    return dir_;
  }
  std::vector<fs::path> dirs_;
  fs::path dir_;
  std::map<std::string, std::optional<fs::path>> files_;
};

// Copies a file into place unless the copy there is the same already, so
// that a second set-up leaves an installed folder untouched.
bool installFile(const fs::path& from, const fs::path& to, std::string& err) {
  if (sameContent(from, to)) return true;
  std::error_code ec;
  // A copy, never a link: a transfer program finds its folder through its
  // own file. Removing first lets a running program keep its old file.
  fs::remove(to, ec);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    err = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// ---- the steps, in the order main runs them

// Returns 0 with `o` filled, or the exit code.
int parseCommandLine(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--programs" && v) {
      o.dirs.emplace_back(v);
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
      o.devices.push_back({f[0], f[1], f[2], f.size() < 4 || f[3] == "1"});
      ++i;
    } else if (a == "--user" && v) {
      // NAME:PASSWORD:LEVEL; the password is everything between the first
      // and the last colon.
      const std::string u = v;
      const auto first = u.find(':'), last = u.rfind(':');
      const std::string level = last == std::string::npos ? "" : u.substr(last + 1);
      if (first == std::string::npos || first == last || first == 0 || level.empty() || level.size() > 4 ||
          level.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(
            stderr,
            "korsetup: --user needs NAME:PASSWORD:LEVEL (LEVEL a number, 2 opens the start window)\n");
        return 2;
      }
      o.users.push_back({u.substr(0, first), u.substr(first + 1, last - first - 1), level});
      ++i;
    } else if (a == "--sample-layouts") {
      o.sampleLayouts = true;
    } else if (a == "--set" && v) {
      const std::string kv = v;
      const auto eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "korsetup: --set needs KEY=VALUE\n");
        return 2;
      }
      o.ini[kv.substr(0, eq)] = kv.substr(eq + 1);
      ++i;
    } else if (a == "--force-ini") {
      o.forceIni = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  return 0;
}

// A folder named by --programs that is not there is a typing error, not an
// empty search: nothing is installed from a wrong command.
bool checkProgramsFolders(const Options& o, std::string& err) {
  for (const fs::path& dir : o.dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      err = "--programs folder " + dir.string() + " does not exist";
      return false;
    }
  }
  return true;
}

bool installDatabases(const fs::path& folder, std::string& err) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    err = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  return db::setupProgramFolder(folder, &err);
}

bool addLabelLayouts(db::Connection& conn, std::string& err) {
  auto layouts = conn.query("SELECT count(*) FROM tblTrykkbilder");
  if (!layouts) {
    err = conn.lastError().message;
    return false;
  }
  if (layouts->field(0).value_or("0") != "0") return true;
  // The sixteen layouts an installation starts with: odd numbers for short
  // declarations, the even one after each for long ones.
  if (!conn.execute("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<16) "
                    "INSERT INTO tblTrykkbilder(trykkID,trykkNavn,fkOppbevaringTekst,fkDatotekst,OpprLayout) "
                    "SELECT k,'Layout '||k,k,1,0 FROM n")) {
    err = conn.lastError().message;
    return false;
  }
  return true;
}

// The users of korapp's login: a new name is added, a name already there
// (letter case ignored, as the login does for A to Z) gets the password and
// level given, and the same values again change nothing.
bool addUsers(db::Connection& conn, const std::vector<User>& users, std::string& err) {
  for (const User& u : users) {
    auto same = conn.query(
        "SELECT passord, secLevel FROM tblBrukere WHERE brukernavn=? ORDER BY rowid LIMIT 1", {u.name});
    if (!same) {
      err = conn.lastError().message;
      return false;
    }
    const char* what = "added";
    bool ok = true;
    if (same->empty()) {
      ok = conn.execute("INSERT INTO tblBrukere(brukernavn,passord,secLevel) VALUES(?,?,?)",
                        {u.name, u.password, std::stoi(u.level)});
    } else if (same->field(0).value_or("") == u.password &&
               same->field(1).value_or("") == std::to_string(std::stoi(u.level))) {
      what = "kept";
    } else {
      what = "changed";
      ok = conn.execute("UPDATE tblBrukere SET passord=?, secLevel=? WHERE brukernavn=?",
                        {u.password, std::stoi(u.level), u.name});
    }
    if (!ok) {
      err = conn.lastError().message;
      return false;
    }
    std::printf("user %s: %s\n", u.name.c_str(), what);
  }
  return true;
}

// Adds the devices that are not there yet (same name and address); returns
// how many were added, or -1.
int addDevices(db::Connection& conn, const std::vector<Device>& devices, std::string& err) {
  int added = 0;
  for (const Device& dv : devices) {
    auto same = conn.query("SELECT count(*) FROM tblEnheter WHERE EnhetsNavn=? AND EnhetsIP=?",
                           {dv.name, dv.address});
    if (!same) {
      err = conn.lastError().message;
      return -1;
    }
    if (same->field(0).value_or("0") != "0") {
      std::printf("kept: %s (%s)\n", dv.name.c_str(), dv.address.c_str());
      continue;
    }
    if (!conn.execute("INSERT INTO tblEnheter(EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv,EnhetIdent,"
                      "EnhetsTypeBetegnelse,EnhetsProgramversjon) VALUES(?,?,?,?,"
                      "(SELECT count(*)+1 FROM tblEnheter),'Null','Null')",
                      {dv.name, dv.address, dv.type, dv.active})) {
      err = conn.lastError().message;
      return -1;
    }
    ++added;
  }
  return added;
}

// A new device makes the next delivery send every article.
bool markNewDevices(const fs::path& folder, std::string& err) {
  db::Connection g;
  if (!g.open(db::databasePath(folder, db::Database::Globinst)) ||
      !g.execute("UPDATE tblGlobaleInstillinger SET EnhetNy=1")) {
    err = g.lastError().message;
    return false;
  }
  return true;
}

std::optional<std::vector<InstalledDevice>> readDevices(db::Connection& conn, const fs::path& folder,
                                                        std::string& err) {
  auto rows = conn.query("SELECT EnhetsType, EnhetsNavn FROM tblEnheter ORDER BY rowid");
  if (!rows) {
    err = conn.lastError().message;
    return std::nullopt;
  }
  std::vector<InstalledDevice> out;
  for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
    char nn[16];
    std::snprintf(nn, sizeof nn, "%02d", static_cast<int>(out.size()) + 1);
    out.push_back(
        {rows->text("EnhetsNavn"), rows->text("EnhetsType"), folder / (std::string("ENHET_") + nn)});
  }
  return out;
}

// The device folders, by position, with the programs each kind of device
// runs; table files already there stay.
bool fillDeviceFolders(const std::vector<InstalledDevice>& devices, Staging& files, std::string& err) {
  for (const InstalledDevice& dv : devices) {
    std::error_code ec;
    fs::create_directories(dv.folder, ec);
    if (ec) {
      err = "cannot create " + dv.folder.string() + ": " + ec.message();
      return false;
    }
    const std::vector<std::string> wanted = dv.type == "ZQ" ? kScalePrograms : std::vector{kLabellerProgram};
    for (const std::string& name : wanted) {
      const auto from = files.file(name);
      if (from && !installFile(*from, dv.folder / name, err)) return false;
    }
    std::printf("%s: %s (%s)\n", dv.folder.filename().c_str(), dv.name.c_str(), dv.type.c_str());
  }
  return true;
}

// A run killed while it packed the template leaves its work files beside the
// archive (enhet.zip.new, and the packer's enhet.zip.new.part and
// enhet.zip.new.part.XXXXXX); nothing reads them, and nothing else would
// ever remove them.
void removeTemplateLeftovers(const fs::path& folder) {
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder / "ressurs", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "enhet.zip.new" || name == "enhet.zip.new.part" || name.starts_with("enhet.zip.new.part."))
      leftovers.push_back(it->path());
  }
  for (const fs::path& f : leftovers) fs::remove(f, ec);
}

// ressurs/enhet.zip, the template korapp unpacks into every device folder it
// rebuilds: the programs and interface files a device folder holds. An
// archive with the same content is left as it is.
bool writeDeviceTemplate(const fs::path& folder, Staging& files, std::string& err) {
  std::vector<korvell::zip::Member> members;
  std::vector<std::string> names = kScalePrograms;
  names.push_back(kLabellerProgram);
  for (const std::string& name : names) {
    if (auto p = files.file(name)) members.push_back({name, *p});
  }
  if (members.empty()) return true;
  const fs::path archive = folder / "ressurs" / "enhet.zip";
  fs::path fresh = archive;
  fresh += ".new";
  if (!korvell::zip::pack(fresh, members, err)) return false;
  std::error_code ec;
  if (sameContent(fresh, archive)) {
    fs::remove(fresh, ec);
    return true;
  }
  fs::rename(fresh, archive, ec);
  if (ec) {
    err = "cannot write " + archive.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The driver itself and the transfer programs' model table.
bool installDriver(const fs::path& folder, Staging& files, std::string& err) {
  if (auto p = files.file("korcom")) {
    if (!installFile(*p, folder / "korcom", err)) return false;
  }
  if (!fs::exists(folder / "vektmodeller.txt")) {
    if (auto p = files.file("vektmodeller.txt")) {
      if (!installFile(*p, folder / "vektmodeller.txt", err)) return false;
    }
  }
  return true;
}

// The configuration program lives in the program folder, which it takes as
// its own; an installation without it (a build of the driver only) is kept.
// Its sends start the converter, the engine, the zap tool and the labeller
// tool from its work folders and look for them in its own folder first, it
// loads its tooltips from there, and its keyboard sheet reads its pictures
// from img/ and is written to pdf/: without them every send of an installed
// folder would fail. Returns what was found nowhere, one name a line.
bool installKorapp(const fs::path& folder, Staging& files, std::string& missing, std::string& err) {
  const auto korapp = files.file("korapp");
  if (!korapp) return true;
  if (!installFile(*korapp, folder / "korapp", err)) return false;
  for (const std::string& name : kKorappCompanions) {
    const auto p = files.file(name);
    // The labeller tool is an outside program, reported with the labellers.
    if (!p && name != "UPvNet") missing += "\n  " + folder.string() + ": " + name;
    if (p && !installFile(*p, folder / name, err)) return false;
  }
  std::error_code ec;
  for (const char* sub : {"img", "pdf"}) {
    fs::create_directories(folder / sub, ec);
    if (ec) {
      err = "cannot create " + (folder / sub).string() + ": " + ec.message();
      return false;
    }
  }
  for (const std::string& name : kSheetPictures) {
    const auto p = files.file(name);
    if (!p) missing += "\n  " + (folder / "img").string() + ": " + name;
    if (p && !installFile(*p, folder / "img" / name, err)) return false;
  }
  return true;
}

// The work folders of korapp's sends with the interface files that lie ready
// in them, as arbeidsmapper.lst names them. Files already there are kept:
// an installation may have its own.
bool installWorkFolders(const fs::path& folder, const std::vector<fs::path>& dirs, std::string& err) {
  const auto list = findIn(dirs, "arbeidsmapper.lst");
  if (!list) return true;
  std::ifstream in(*list);
  std::error_code ec;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const fs::path to = folder / line;
    fs::create_directories(line.back() == '/' ? to : to.parent_path(), ec);
    if (ec) {
      err = "cannot make " + to.parent_path().string() + ": " + ec.message();
      return false;
    }
    if (line.back() == '/' || fs::exists(to, ec)) continue;
    if (!installFile(list->parent_path() / "arbeidsmapper" / line, to, err)) return false;
  }
  return true;
}

// The keyboard send starts the converter by the keyboard work folder's own
// path, so that folder holds a copy of it beside its interface files.
bool installKeyboardConverter(const fs::path& folder, Staging& files, std::string& err) {
  const fs::path work = folder / "TASTATUR";
  std::error_code ec;
  if (!fs::is_directory(work, ec)) return true;
  const auto converter = files.file("zqascii");
  if (!converter) return true;  // reported with the device folders' programs
  return installFile(*converter, work / "zqascii", err);
}

// Sample label layouts ETIKETTER/ZQ/<table>_<chain> (--sample-layouts), so
// that korapp's layout send has something valid to send in a test or a
// demonstration: the converter makes one per interface file in etikettlayout/ (beside
// the work folders' list) from the text table of the same name. The chain is
// the one korapp reads from kjede.ini (empty without it). A file already
// there, whatever its letter case, is the chain's own and stays.
bool installSampleLayouts(const fs::path& folder, const std::vector<fs::path>& dirs, std::string& err) {
  const auto list = findIn(dirs, "arbeidsmapper.lst");
  if (!list) return true;
  std::vector<fs::path> interfaces;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(list->parent_path() / "etikettlayout", ec))
    if (e.path().extension() == ".if") interfaces.push_back(e.path());
  std::sort(interfaces.begin(), interfaces.end());
  const std::string chain = korvell::profile::readString(folder / "kjede.ini", "id", "kjedenavn", "", 255);
  // korapp would look for such a name in another folder: nothing sensible
  // to install, and nothing to write outside the layout folder.
  if (chain.find_first_of("/\\") != std::string::npos) {
    std::printf("sample label layouts: none, the chain name \"%s\" holds a path separator\n", chain.c_str());
    return true;
  }
  int made = 0, kept = 0;
  for (const fs::path& itf : interfaces) {
    const std::string table = itf.stem().string();
    const fs::path file = folder / "ETIKETTER" / "ZQ" / (table + "_" + chain);
    if (korvell::paths::findExisting(file)) {
      ++kept;
      continue;
    }
    korvell::zqascii::Args a;
    a.input = fs::path(itf).replace_extension(".TXT").string();
    a.interfaceFile = itf.string();
    a.output = file.string();
    std::string why, summary;
    if (korvell::zqascii::convert(a, &why, &summary) != korvell::converter::kOk) {
      err = "cannot make the sample label layout " + file.string() + ": " + why;
      return false;
    }
    ++made;
  }
  std::printf("sample label layouts for the chain \"%s\": %d made, %d kept\n", chain.c_str(), made, kept);
  return true;
}

std::string trimBlanks(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// korcom.ini: written when missing, when keys are given, or on --force-ini.
// Keys set earlier stay unless given again; the same keys again leave the
// file as it is.
bool writeSettings(const fs::path& file, const Options& o, std::string& err) {
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  if (!o.forceIni && o.ini.empty() && exists) return true;
  std::map<std::string, std::string> values = o.ini;
  if (!o.forceIni && exists) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto eq = line.find('=');
      if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
      const std::string k = trimBlanks(line.substr(0, eq));
      if (!values.count(k)) values[k] = korvell::codepage::cp1252ToUtf8(trimBlanks(line.substr(eq + 1)));
    }
  }
  std::string t = ";AUTOGENERERT AV KORAPP(korsetup)\r\n[" + std::string(keys::kSection) + "]\r\n";
  std::map<std::string, std::string> left = values;
  for (const auto& [k, v] : kIniDefaults) {
    auto it = left.find(k.name);
    const std::string value = it != left.end() ? it->second : v;
    if (it != left.end()) left.erase(it);
    t += keys::line(k, value) + "\r\n";
  }
  for (const auto& [k, v] : left) t += k + "=" + v + "\r\n";
  const std::string bytes = korvell::codepage::utf8ToCp1252(t);
  if (readAll(file) == bytes) return true;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    err = "cannot write " + file.string();
    return false;
  }
  return true;
}

bool makeAnswerFolder(const fs::path& answers, std::string& err) {
  std::error_code ec;
  fs::create_directories(answers, ec);
  if (ec) {
    err = "cannot create " + answers.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// What the installed folder lacks to deliver to its scales; empty when it can
// work. A labeller's outside program is only reported.
std::string checkInstallation(const fs::path& folder, const std::vector<InstalledDevice>& devices) {
  std::string missing;
  std::error_code ec;
  if (!fs::is_regular_file(folder / "korcom", ec)) missing += "\n  " + folder.string() + ": korcom";
  for (const InstalledDevice& dv : devices) {
    if (dv.type != "ZQ") {
      if (!fs::is_regular_file(dv.folder / kLabellerProgram, ec)) {
        std::printf(
            "%s: %s not found (an outside program: the labeller's rows are written, nothing sends them)\n",
            dv.folder.filename().c_str(), kLabellerProgram.c_str());
      }
      continue;
    }
    std::string lacks;
    for (const std::string& name : kScalePrograms) {
      if (!fs::is_regular_file(dv.folder / name, ec)) lacks += " " + name;
    }
    if (!lacks.empty()) missing += "\n  " + dv.folder.string() + ":" + lacks;
  }
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int rc = parseCommandLine(argc, argv, o); rc != 0) return rc;
  std::string err;
  if (!checkProgramsFolders(o, err)) return fail(err);

  const fs::path folder = db::defaultProgramFolder();
  removeTemplateLeftovers(folder);
  if (!installDatabases(folder, err)) return fail(err);

  db::Connection conn;
  if (!conn.open(db::databasePath(folder, db::Database::KorCom))) return fail(conn.lastError().message);
  if (!addLabelLayouts(conn, err)) return fail(err);
  if (!addUsers(conn, o.users, err)) return fail(err);
  const int added = addDevices(conn, o.devices, err);
  if (added < 0) return fail(err);
  auto devices = readDevices(conn, folder, err);
  if (!devices) return fail(err);
  conn.close();
  if (added > 0 && !markNewDevices(folder, err)) return fail(err);

  Staging files(o.dirs);
  std::string korappLacks;
  if (!fillDeviceFolders(*devices, files, err)) return fail(err);
  if (!installDriver(folder, files, err)) return fail(err);
  if (!installKorapp(folder, files, korappLacks, err)) return fail(err);
  if (!writeDeviceTemplate(folder, files, err)) return fail(err);
  if (!installWorkFolders(folder, o.dirs, err)) return fail(err);
  if (!installKeyboardConverter(folder, files, err)) return fail(err);
  if (!writeSettings(folder / keys::kFileName, o, err)) return fail(err);
  const fs::path answers = korvell::paths::resolve("C:\\VEKT\\KORVELL\\");
  if (!makeAnswerFolder(answers, err)) return fail(err);
  std::printf("program folder %s\nanswer folder %s\n", folder.c_str(), answers.c_str());
  // Last: samples that cannot be made leave the rest of the folder in place.
  if (o.sampleLayouts && !installSampleLayouts(folder, o.dirs, err)) return fail(err);

  if (const std::string missing = checkInstallation(folder, *devices) + korappLacks; !missing.empty()) {
    std::string looked;
    for (const fs::path& d : o.dirs) looked += " " + d.string();
    return fail("the installation cannot work, not found:" + missing +
                (looked.empty() ? "\n(no --programs folder given)" : "\n(looked in:" + looked + ")"));
  }
  return 0;
}
