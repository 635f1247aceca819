#include "enhetsmapper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>

#include "process.h"
#include "ziparchive.h"

namespace korvell::korapp {

namespace {

const char* const kMal = "ressurs/enhet.zip";
const char* const kTemp = "TEMP";
const char* const kTabeller[] = {"ATST.QD", "PLST.QD"};
// The template unpacks to about 1.7 MB in some twenty files, and is copied
// into every device folder: an archive far past that (a bomb of zeros that
// fills the disk) is refused before anything is written.
constexpr zip::Limits kMalGrenser{.totalBytes = 64ull << 20, .entryBytes = 64ull << 20, .entries = 1000};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isTransferProgram(const std::string& name) {
  std::string n = lower(name);
  if (n.size() > 4 && n.ends_with(".exe")) n.resize(n.size() - 4);
  return n == "zq_transfer" || n == "pv_transfer";
}

fs::path readLink(const fs::path& link) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0) return {};
  buf.resize(static_cast<std::size_t>(n));
  // A program file replaced while it runs still counts where it was.
  if (buf.ends_with(" (deleted)")) buf.resize(buf.size() - 10);
  return buf;
}

// The device folder `p` lies in directly (p itself, or a file in it), or empty.
std::string deviceFolderOf(const fs::path& root, const fs::path& p, bool isFile) {
  const fs::path folder = isFile ? p.parent_path() : p;
  if (folder.parent_path() != root) return {};
  const std::string name = folder.filename().string();
  return deviceFolderPosition(name) > 0 ? name : std::string();
}

// Deletes the files of a folder (not its sub-folders), then the folder when
// that left it empty. A folder that keeps sub-folders stays.
void emptyAndRemove(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (!it->is_directory(e2) || it->is_symlink(e2)) fs::remove(it->path(), e2);
  }
  fs::remove(folder, ec);
}

// Copies what `from` holds into the existing folder `to`, replacing files
// of the same name; `from` stays whole until the caller removes it, so that
// an interrupted copy can be made again.
bool copyInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return !ec;
}

const char* const kJournal = "enheter.lst";
const char* const kStaging = "staging";
const char* const kReady = "ready";

// TEMP's note: its state, then one device key a line.
struct Journal {
  std::string state;
  std::vector<std::string> keys;
};

bool writeJournal(const fs::path& temp, const Journal& j) {
  const fs::path part = temp / (std::string(kJournal) + ".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << j.state << '\n';
    for (const std::string& k : j.keys) out << k << '\n';
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(part, temp / kJournal, ec);
  return !ec;
}

std::optional<Journal> readJournal(const fs::path& temp) {
  std::ifstream in(temp / kJournal, std::ios::binary);
  if (!in) return std::nullopt;
  Journal j;
  if (!std::getline(in, j.state)) return std::nullopt;
  for (std::string line; std::getline(in, line);) j.keys.push_back(line);
  return j;
}

// The noted keys are the stored ones: the change was stored.
bool sameList(const std::vector<std::string>& noted, const std::vector<std::string>& stored) {
  if (noted.size() != stored.size()) return false;
  for (std::size_t i = 0; i < noted.size(); ++i) {
    if (!noted[i].empty() && noted[i] != stored[i]) return false;
  }
  return true;
}

// The program's device folders by position.
std::map<int, fs::path> deviceFolders(const fs::path& programFolder) {
  std::map<int, fs::path> folders;
  for (const std::string& name : listUndermapper(programFolder)) {
    if (const int pos = deviceFolderPosition(name)) folders[pos] = programFolder / name;
  }
  return folders;
}

// The template archive's files, or a failure in the user's words.
bool unpackTemplate(const fs::path& programFolder, const fs::path& target, std::string& melding) {
  std::string malFeil;
  zip::Failure why = zip::Failure::None;
  if (zip::unpack(programFolder / kMal, target, malFeil, kMalGrenser, &why)) return true;
  if (why == zip::Failure::TooLarge) {
    melding = "Malen for enhetsmappene " + (programFolder / kMal).string() +
              " er avvist: den pakker ut til mer enn " + std::to_string(kMalGrenser.totalBytes >> 20) +
              " MB eller holder flere enn " + std::to_string(kMalGrenser.entries) +
              " filer, mens en mal er på noen få MB (" + malFeil + "). Enhetsmappene er ikke endret.";
  } else {
    melding = "Malen for enhetsmappene " + (programFolder / kMal).string() + " kunne ikke pakkes ut (" +
              malFeil + "). Enhetsmappene er ikke endret.";
  }
  return false;
}

}  // namespace

std::string deviceFolderName(int posisjon) {
  return "ENHET_" + std::string(posisjon >= 1 && posisjon <= 9 ? "0" : "") + std::to_string(posisjon);
}

int deviceFolderPosition(const std::string& navn) {
  const std::string prefix = "ENHET_";
  if (!navn.starts_with(prefix) || navn.size() == prefix.size() || navn.size() > prefix.size() + 6) return 0;
  const std::string digits = navn.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const int n = std::stoi(digits);
  return n >= 1 && deviceFolderName(n) == navn ? n : 0;
}

std::vector<std::string> listUndermapper(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2) && !it->is_symlink(e2)) names.push_back(it->path().filename().string());
  }
  return names;
}

std::vector<std::string> runningTransfers(const fs::path& programFolder) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(programFolder, ec);
  std::vector<std::string> busy;
  for (const process::ProcessInfo& p : process::listProcesses()) {
    const fs::path proc = "/proc/" + std::to_string(p.pid);
    std::string folder = deviceFolderOf(root, readLink(proc / "exe"), true);
    if (folder.empty() && (isTransferProgram(p.name) || isTransferProgram(p.comm))) {
      folder = deviceFolderOf(root, readLink(proc / "cwd"), false);
    }
    if (!folder.empty() && std::find(busy.begin(), busy.end(), folder) == busy.end()) busy.push_back(folder);
  }
  std::sort(busy.begin(), busy.end());
  return busy;
}

TableSources sourcesAfterNewDevice(int antEnheter) {
  TableSources k;
  for (int i = 1; i <= antEnheter; ++i) k.push_back(i < antEnheter ? i : 0);
  return k;
}

TableSources sourcesAfterDeletion(int antEnheter, int slettet) {
  TableSources k;
  for (int i = 1; i <= antEnheter; ++i) k.push_back(i < slettet ? i : i + 1);
  return k;
}

RebuildLock::RebuildLock(const fs::path& programFolder) {
  const fs::path file = programFolder / "enhetsmapper.lock";
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RebuildLock::~RebuildLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool stageDeviceFolders(const fs::path& programFolder, const TableSources& kilder,
                        const std::vector<std::string>& keys, std::string& melding,
                        const std::function<void()>& pump) {
  const auto events = [&] {
    if (pump) pump();
  };
  melding.clear();
  const std::vector<std::string> busy = runningTransfers(programFolder);
  if (!busy.empty()) {
    std::string names;
    for (const std::string& b : busy) names += (names.empty() ? "" : ", ") + b;
    melding = "Enhetsmappene kan ikke bygges opp på nytt mens et overføringsprogram kjører i " + names +
              ". Prøv igjen når overføringen er ferdig.";
    return false;
  }
  const fs::path temp = programFolder / kTemp;
  std::error_code ec;
  if (fs::exists(temp, ec)) {
    melding = "Mappen " + temp.string() +
              " er igjen fra en ombygging av enhetsmappene som ble avbrutt, og kan holde tabellfiler. "
              "Enhetsmappene bygges ikke opp på nytt før den er fjernet.";
    return false;
  }
  const std::map<int, fs::path> old = deviceFolders(programFolder);
  // Everything new is put together in TEMP: the template once, then one
  // folder per device with the template's files and its own tables.
  const auto giveUp = [&](const std::string& why) {
    melding = why;
    fs::remove_all(temp, ec);
    return false;
  };
  if (!fs::create_directories(temp, ec))
    return giveUp("Kan ikke lage " + temp.string() + ": " + ec.message());
  if (!writeJournal(temp, {kStaging, keys})) return giveUp("Kan ikke skrive i " + temp.string());
  events();
  // The template is unpacked whole, every entry read to its end and its
  // checksum tested, before any old folder is touched: folders rebuilt
  // without their programs would fail every later transfer.
  const fs::path mal = temp / "mal";
  std::string malFeil;
  if (!unpackTemplate(programFolder, mal, malFeil)) return giveUp(malFeil);
  for (std::size_t i = 0; i < kilder.size(); ++i) {
    const std::string name = deviceFolderName(static_cast<int>(i) + 1);
    const fs::path staged = temp / name;
    fs::create_directories(staged, ec);
    if (!ec) fs::copy(mal, staged, fs::copy_options::recursive, ec);
    if (ec) return giveUp("Kan ikke lage " + staged.string() + ": " + ec.message());
    const auto source = old.find(kilder[i]);
    if (kilder[i] > 0 && source != old.end()) {
      for (const char* table : kTabeller) {
        if (!fs::exists(source->second / table, ec)) continue;
        fs::copy_file(source->second / table, staged / table, fs::copy_options::overwrite_existing, ec);
        if (ec)
          return giveUp("Kan ikke ta vare på " + (source->second / table).string() + ": " + ec.message());
      }
    }
    events();
  }
  if (!writeJournal(temp, {kReady, keys})) return giveUp("Kan ikke skrive i " + temp.string());
  events();
  return true;
}

void dropStagedFolders(const fs::path& programFolder) {
  std::error_code ec;
  fs::remove_all(programFolder / kTemp, ec);
}

bool swapInDeviceFolders(const fs::path& programFolder, std::string& melding,
                         const std::function<void()>& pump) {
  const auto events = [&] {
    if (pump) pump();
  };
  melding.clear();
  const fs::path temp = programFolder / kTemp;
  const auto journal = readJournal(temp);
  const std::size_t count = journal ? journal->keys.size() : 0;
  std::error_code ec;
  // Folder by folder: the old one goes, the staged one takes its place. A
  // staged folder still in TEMP was not moved yet, so its place holds the
  // old folder or nothing, and the step can be made again.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = deviceFolderName(static_cast<int>(i) + 1);
    const fs::path staged = temp / name, dest = programFolder / name;
    if (!fs::exists(staged, ec)) continue;
    if (fs::exists(dest, ec)) {
      emptyAndRemove(dest);
      events();
    }
    bool moved = false;
    if (fs::exists(dest, ec)) {
      // An old folder that kept sub-folders is used again.
      moved = copyInto(staged, dest);
      if (moved) fs::remove_all(staged, ec);
    } else {
      fs::rename(staged, dest, ec);
      moved = !ec;
    }
    if (!moved) {
      // The tables are safe in TEMP, which stays for the repair.
      melding = "Kan ikke flytte " + staged.string() + " til " + dest.string() +
                "; tabellfilene ligger igjen i " + temp.string() + ".";
      return false;
    }
    events();
  }
  for (const auto& [pos, folder] : deviceFolders(programFolder)) {
    if (pos > static_cast<int>(count)) emptyAndRemove(folder);
  }
  events();
  fs::remove_all(temp, ec);
  events();
  return true;
}

bool repairDeviceFolders(const fs::path& programFolder, const std::vector<std::string>& storedKeys,
                         std::string& melding) {
  melding.clear();
  const fs::path temp = programFolder / kTemp;
  std::error_code ec;
  if (!fs::exists(temp, ec)) return true;
  const auto journal = readJournal(temp);
  if (journal && journal->state == kReady && sameList(journal->keys, storedKeys))
    return swapInDeviceFolders(programFolder, melding);
  // The change was not stored, or TEMP was left by a rebuild that noted
  // nothing: every stored device gets a folder, with its tables where TEMP
  // kept them, before TEMP goes.
  const std::map<int, fs::path> folders = deviceFolders(programFolder);
  for (std::size_t i = 0; i < storedKeys.size(); ++i) {
    const int pos = static_cast<int>(i) + 1;
    if (folders.count(pos)) continue;
    const std::string name = deviceFolderName(pos);
    const fs::path made = temp / (name + ".ny");
    fs::remove_all(made, ec);
    if (!unpackTemplate(programFolder, made, melding)) {
      melding += " " + temp.string() + " er beholdt.";
      return false;
    }
    for (const char* table : kTabeller) {
      if (!fs::exists(temp / name / table, ec)) continue;
      fs::copy_file(temp / name / table, made / table, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        melding = "Kan ikke ta vare på " + (temp / name / table).string() + ": " + ec.message();
        return false;
      }
    }
    fs::rename(made, programFolder / name, ec);
    if (ec) {
      melding = "Kan ikke lage " + (programFolder / name).string() + ": " + ec.message();
      return false;
    }
  }
  fs::remove_all(temp, ec);
  return true;
}

bool rebuildLeftOver(const fs::path& programFolder) {
  std::error_code ec;
  return fs::exists(programFolder / kTemp, ec);
}

bool regenererEnhetKataloger(const fs::path& programFolder, const TableSources& kilder, std::string& melding,
                             const std::function<void()>& pump) {
  RebuildLock lock(programFolder);
  if (!lock.held()) {
    melding = "Enhetsmappene bygges opp av et annet program akkurat nå. Prøv igjen om litt.";
    return false;
  }
  return stageDeviceFolders(programFolder, kilder, std::vector<std::string>(kilder.size()), melding, pump) &&
         swapInDeviceFolders(programFolder, melding, pump);
}

}  // namespace korvell::korapp
