// The driver's run-wide values that the import, the article store and the
// log writer share: one object, so that a test can make a fresh one.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GlobalSettings.h"
#include "InterfaceFields.h"
#include "db.h"

namespace korcom {

namespace fs = std::filesystem;

// The driver's pending error: the last failure of a step that the run went on
// past. Number 0 means nothing is pending.
struct PendingError {
  long number = 0;
  std::string description;
  std::string source;

  void clear() { *this = {}; }
  void set(long n, std::string desc, std::string src) {
    number = n;
    description = std::move(desc);
    source = std::move(src);
  }
};

// One article: the 40 text slots in the column order of tblArtikkelMaster.
using ArticleRecord = std::array<std::string, 40>;

// The article array: each article's 40 texts packed one after the other in
// one piece of memory, behind the ends of its texts, and read back as a
// record. Forty strings take some 1.3 kB before their texts; packed, an
// article takes little more than its texts, so that a large delivery's
// array stays well below the size of its file.
class ArticleArray {
 public:
  ArticleArray() = default;
  ArticleArray(std::initializer_list<ArticleRecord> records) {
    for (const ArticleRecord& r : records) push_back(r);
  }

  // The article at `i`, unpacked.
  ArticleRecord operator[](std::size_t i) const {
    ArticleRecord r;
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = slot(i, k);
    return r;
  }
  // Text `k` of the article at `i`, where it is packed.
  std::string_view slot(std::size_t i, std::size_t k) const {
    const char* p = packed_[i].get();
    const std::uint32_t begin = k == 0 ? 0 : end(p, k - 1);
    return {p + kHead + begin, end(p, k) - begin};
  }
  std::size_t size() const { return packed_.size(); }
  bool empty() const { return packed_.empty(); }
  void clear() { std::vector<std::unique_ptr<char[]>>().swap(packed_); }
  void push_back(const ArticleRecord& r) {
    std::size_t total = 0;
    for (const std::string& t : r) total += t.size();
    auto p = std::make_unique_for_overwrite<char[]>(kHead + total);
    std::uint32_t at = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      std::memcpy(p.get() + kHead + at, r[k].data(), r[k].size());
      at += static_cast<std::uint32_t>(r[k].size());
      std::memcpy(p.get() + k * sizeof at, &at, sizeof at);
    }
    packed_.push_back(std::move(p));
  }

 private:
  static constexpr std::size_t kHead = std::tuple_size_v<ArticleRecord> * sizeof(std::uint32_t);
  static std::uint32_t end(const char* p, std::size_t k) {
    std::uint32_t e;
    std::memcpy(&e, p + k * sizeof e, sizeof e);
    return e;
  }
  std::vector<std::unique_ptr<char[]>> packed_;
};

// One `command` of the delivery as loading read it, waiting for the walk:
// whether it gave an article, was refused or failed, and how many of the
// loaded log lines the walk writes for it.
struct LoadedCommand {
  enum class Kind : std::uint8_t { Article, Refused, Failed };
  Kind kind = Kind::Article;
  std::uint32_t logLines = 0;
};

// The log lines of the loaded commands, in order, waiting for the walk to
// write them: in a file without a name beside the log, so that the lines of
// a large delivery take no memory; in memory only where no such file can be
// made. A line that cannot be kept is lost, as one the log cannot take.
class LoadedLog {
 public:
  // Empties it, ready for the lines of one loading.
  void open(const fs::path& folder);
  void clear();
  // False when the line could not be kept.
  bool add(std::string_view line);
  // The next line in the order added; false when none can be read.
  bool next(std::string& line);

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
  bool reading_ = false;
  std::deque<std::string> memory_;
};

// One row of tblEnheter as the driver keeps it: EnhetsID, EnhetAktiv ("True"
// or "False"), EnhetsNavn, EnhetsType, EnhetsIP.
using DeviceRow = std::array<std::string, 5>;

// One row of tblTrykkbilder: trykkID, trykkNavn, fkOppbevaringTekst,
// fkDatotekst, OpprLayout.
using LabelLayoutRow = std::array<std::string, 5>;

using korvell::shared::GlobalSettings;

// The driver's log as its writer holds it between entries (log.cpp): the file
// found by its name in the program folder, opened once for appending.
class RunLogFile {
 public:
  RunLogFile() = default;
  RunLogFile(RunLogFile&& o) noexcept { *this = std::move(o); }
  RunLogFile& operator=(RunLogFile&& o) noexcept;
  RunLogFile(const RunLogFile&) = delete;
  RunLogFile& operator=(const RunLogFile&) = delete;
  ~RunLogFile() { close(); }

  // Closes the file; the next entry opens it again.
  void close();
  // Closes the file and forgets its name: the next entry searches the
  // folder for it again.
  void forget();

  fs::path path;    // the file as it was found
  fs::path folder;  // the program folder it was found in
  int fd = -1;      // open for appending, or -1
  // The file `fd` holds, to tell when the name has been given to another.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The date-and-time text of the entry that last looked at the name.
  std::string checkedAt;
};

// The widths the interface files of the active scales give the fields of one
// line of the driver's text tables, PLST.TXT and ATST.TXT: for each field the
// widest any of them takes. Empty for a table whose file no active scale has
// in a form the converter can use: its fields are held to nothing.
struct TableWidths {
  std::vector<int> plst, atst;
};

// Settings by name, each with its value as a text, sorted by name.
using SentSettings = std::vector<std::pair<std::string, std::string>>;

struct KorComState {
  // The program folder (C:\Programfiler\Korvell\KorApp): databases, log.
  fs::path programFolder;

  PendingError err;

  // korcom.ini values used here (read by the settings reader).
  std::string AktiverLogging;  // tested as a truth value on every log call
  std::string AktiverDBkomp;
  int essEnable = 0;            // only 1 switches the change test on
  std::string nesteetiketttxt;  // ends a label text whose declaration goes on

  // The driver's one database connection, opened and closed by each
  // database procedure.
  korvell::db::Connection conn;
  // How long each open waits for a database another program holds.
  int databaseWaitMs = korvell::db::kBusyTimeoutMs;

  GlobalSettings globals;

  std::vector<DeviceRow> devices;  // the device array, in row order
  int deviceCount = 0;

  std::vector<LabelLayoutRow> labelLayouts;  // the label-layout table, in row order
  int labelLayoutCount = 0;

  // Read by the import from the active scales' device folders.
  TableWidths tableWidths;
  // The scales' interface files (PLST.IF, ATST.IF of a device folder) by
  // their paths, each read and parsed once a run (scaleInterface,
  // tablewidths.h): nothing for a file the converter cannot use.
  std::map<fs::path, std::optional<korvell::shared::Interface>> scaleInterfaces;

  // Import results.
  ArticleArray articles;  // the article array
  int articleCount = 0;
  std::string documentIdentifier;
  std::string xmlVersjon;
  std::int32_t declarationLengthLimit = 0;
  std::string importError;  // why the last import failed; empty after success
  // The articles the last import refused (no PLU, or a value no active
  // scale's table can take): they are neither stored nor sent, and the
  // answer file names them.
  struct RefusedArticle {
    std::string plu;
    std::string reason;
    long long number = 0;  // the article's place in the delivery
  };
  std::vector<RefusedArticle> refusedArticles;
  // The delivery as loading read it in its one pass over the file: every
  // command in document order, and the articles they gave, which the walk
  // takes over whole as the article array.
  std::deque<LoadedCommand> loadedCommands;
  LoadedLog loadedLog;
  ArticleArray loadedArticles;
  // Why the pass stopped before the end of the file; the walk reports it
  // after the commands read before it.
  std::string loadError;

  // Articles to send.
  ArticleArray exportArticles;  // the export array
  int exportCount = 0;
  // Where the deletions of kept keys begin in the export array (at or past
  // its end when there are none): each is a PLU and a deletion status alone,
  // for the scales; a labeller gets no row of them.
  std::size_t exportKeysFrom = SIZE_MAX;

  // The status window's list and progress figures; the window shows them.
  std::vector<std::string> statusList;
  int progressMax = 0;
  int progressValue = 0;
  std::string articleCountCaption;  // lbl_showAntprod

  // Lets the window repaint between articles; may be empty.
  std::function<void()> processEvents;
  // Shows a message box to the user; may be empty (the text is logged anyway).
  std::function<void(const std::string&)> showMessage;
  // Hourglass on (true) and off during the compaction; may be empty.
  std::function<void(bool)> busyCursor;

  // The clock of the log writer's date; replaceable for tests.
  std::function<std::tm()> now;

  // The log file, found in its folder at the first entry and kept open for
  // appending while the run lasts: an entry costs one write.
  RunLogFile logFile;
  // A log found to be no regular file has been told of (once per run each).
  bool runLogRefusalTold = false;
  bool transferLogRefusalTold = false;
};

// The program folder under the drive root, as the driver finds it.
fs::path defaultProgramFolder();

}  // namespace korcom
