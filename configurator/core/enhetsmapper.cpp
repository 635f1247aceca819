#include "enhetsmapper.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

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
  return enhetMappePosisjon(name) > 0 ? name : std::string();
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

// Moves what `from` holds into the existing folder `to`, replacing files of
// the same name.
bool moveInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path dest = to / it->path().filename();
    std::error_code e2;
    if (it->is_directory(e2)) {
      fs::copy(it->path(), dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing, e2);
    } else {
      fs::rename(it->path(), dest, e2);
    }
    if (e2) return false;
  }
  return !ec;
}

}  // namespace

std::string enhetMappeNavn(int posisjon) {
  return "ENHET_" + std::string(posisjon >= 1 && posisjon <= 9 ? "0" : "") + std::to_string(posisjon);
}

int enhetMappePosisjon(const std::string& navn) {
  const std::string prefix = "ENHET_";
  if (!navn.starts_with(prefix) || navn.size() == prefix.size() || navn.size() > prefix.size() + 6) return 0;
  const std::string digits = navn.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const int n = std::stoi(digits);
  return n >= 1 && enhetMappeNavn(n) == navn ? n : 0;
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

TabellKilder sourcesAfterNewDevice(int antEnheter) {
  TabellKilder k;
  for (int i = 1; i <= antEnheter; ++i) k.push_back(i < antEnheter ? i : 0);
  return k;
}

TabellKilder sourcesAfterDeletion(int antEnheter, int slettet) {
  TabellKilder k;
  for (int i = 1; i <= antEnheter; ++i) k.push_back(i < slettet ? i : i + 1);
  return k;
}

bool regenererEnhetKataloger(const fs::path& programFolder, const TabellKilder& kilder, std::string& melding,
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

  // The old device folders by position, as the program named them.
  std::map<int, fs::path> old;
  for (const std::string& name : listUndermapper(programFolder)) {
    if (const int pos = enhetMappePosisjon(name)) old[pos] = programFolder / name;
  }
  events();

  // Everything new is put together in TEMP: the template once, then one
  // folder per device with the template's files and its own tables.
  const auto giveUp = [&](const std::string& why) {
    melding = why;
    fs::remove_all(temp, ec);
    return false;
  };
  if (!fs::create_directories(temp, ec))
    return giveUp("Kan ikke lage " + temp.string() + ": " + ec.message());
  // The template is unpacked whole, every entry read to its end and its
  // checksum tested, before any old folder is touched: folders rebuilt
  // without their programs would fail every later transfer.
  const fs::path mal = temp / "mal";
  std::string malFeil;
  zip::Failure why = zip::Failure::None;
  if (!zip::unpack(programFolder / kMal, mal, malFeil, kMalGrenser, &why)) {
    if (why == zip::Failure::TooLarge) {
      return giveUp("Malen for enhetsmappene " + (programFolder / kMal).string() +
                    " er avvist: den pakker ut til mer enn " + std::to_string(kMalGrenser.totalBytes >> 20) +
                    " MB eller holder flere enn " + std::to_string(kMalGrenser.entries) +
                    " filer, mens en mal er på noen få MB (" + malFeil + "). Enhetsmappene er ikke endret.");
    }
    return giveUp("Malen for enhetsmappene " + (programFolder / kMal).string() + " kunne ikke pakkes ut (" +
                  malFeil + "). Enhetsmappene er ikke endret.");
  }
  for (std::size_t i = 0; i < kilder.size(); ++i) {
    const std::string name = enhetMappeNavn(static_cast<int>(i) + 1);
    const fs::path staged = temp / name;
    fs::create_directories(staged, ec);
    if (!ec) fs::copy(mal, staged, fs::copy_options::recursive, ec);
    if (ec) return giveUp("Kan ikke lage " + staged.string() + ": " + ec.message());
    const auto source = old.find(kilder[i]);
    if (kilder[i] <= 0 || source == old.end()) continue;
    for (const char* table : kTabeller) {
      if (!fs::exists(source->second / table, ec)) continue;
      fs::copy_file(source->second / table, staged / table, fs::copy_options::overwrite_existing, ec);
      if (ec) return giveUp("Kan ikke ta vare på " + (source->second / table).string() + ": " + ec.message());
    }
  }
  events();

  for (const auto& [pos, folder] : old) emptyAndRemove(folder);
  events();

  for (std::size_t i = 0; i < kilder.size(); ++i) {
    const std::string name = enhetMappeNavn(static_cast<int>(i) + 1);
    const fs::path dest = programFolder / name;
    bool moved = false;
    if (fs::exists(dest, ec)) {
      // An old folder that kept sub-folders is used again.
      moved = moveInto(temp / name, dest);
    } else {
      fs::rename(temp / name, dest, ec);
      moved = !ec;
    }
    if (!moved) {
      // The tables are safe in TEMP, which stays for a person to look at.
      melding = "Kan ikke flytte " + (temp / name).string() + " til " + dest.string() +
                "; tabellfilene ligger igjen i " + temp.string() + ".";
      return false;
    }
  }
  fs::remove_all(temp, ec);
  events();
  return true;
}

}  // namespace korvell::korapp
