// The driver's run-wide values that the import, the article store and the
// log writer share: one object, so that a test can make a fresh one.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "GlobalSettings.h"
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

// The article array: the articles in blocks of a fixed number. The file's
// articles are read before their count is known; in blocks the array grows
// without moving an article or touching room twice, and holds no more spare
// room than one block.
class ArticleArray {
 public:
  ArticleArray() = default;
  ArticleArray(std::initializer_list<ArticleRecord> records) {
    for (const ArticleRecord& r : records) emplace_back() = r;
  }

  ArticleRecord& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const ArticleRecord& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }
  // A new empty article at the end.
  ArticleRecord& emplace_back() {
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<ArticleRecord[]>(kBlock));
    return (*this)[size_++];
  }
  void pop_back() { (*this)[--size_] = ArticleRecord{}; }

 private:
  static constexpr std::size_t kBlock = 256;
  std::vector<std::unique_ptr<ArticleRecord[]>> blocks_;
  std::size_t size_ = 0;
};

// One `command` of the delivery as loading read it, waiting for the walk:
// whether it gave an article, was refused or failed, and the log lines the
// walk writes for it.
struct LoadedCommand {
  enum class Kind { Article, Refused, Failed };
  Kind kind = Kind::Article;
  std::vector<std::string> logLines;
};

// One row of tblEnheter as the driver keeps it: EnhetsID, EnhetAktiv ("True"
// or "False"), EnhetsNavn, EnhetsType, EnhetsIP.
using DeviceRow = std::array<std::string, 5>;

// One row of tblTrykkbilder: trykkID, trykkNavn, fkOppbevaringTekst,
// fkDatotekst, OpprLayout.
using LabelLayoutRow = std::array<std::string, 5>;

using korvell::shared::GlobalSettings;

struct KorComState {
  // The program folder (C:\Programfiler\Korvell\KorApp): databases, log.
  fs::path programFolder;

  PendingError err;

  // korcom.ini values used here (read by the settings reader).
  std::string AktiverLogging;  // tested as a truth value on every log call
  std::string AktiverDBkomp;
  int essEnable = 0;  // only 1 switches the change test on

  // The driver's one database connection, opened and closed by each
  // database procedure.
  korvell::db::Connection conn;

  GlobalSettings globals;
  // True when the settings row could not be read in this run: the caller then
  // sends every article, since the new-device and failed-transfer flags are
  // unknown.
  bool globalsUnreadable = false;

  std::vector<DeviceRow> devices;  // the device array, in row order
  int deviceCount = 0;

  std::vector<LabelLayoutRow> labelLayouts;  // the label-layout table, in row order
  int labelLayoutCount = 0;

  // Import results.
  ArticleArray articles;  // the article array
  int articleCount = 0;
  std::string documentIdentifier;
  std::string xmlVersjon;
  std::int32_t declarationLengthLimit = 0;
  std::string importError;  // why the last import failed; empty after success
  // The articles the last import refused (no PLU, or one the scales cannot
  // key): they are neither stored nor sent, and the answer file names them.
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
  ArticleArray loadedArticles;
  // Why the pass stopped before the end of the file; the walk reports it
  // after the commands read before it.
  std::string loadError;

  // Articles to send.
  std::vector<ArticleRecord> exportArticles;  // the export array
  int exportCount = 0;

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

  // The log file as its folder was searched for it at the first entry: each
  // further entry costs only its open, write and close.
  fs::path logFile;
  fs::path logFileFolder;  // the program folder it was found in
};

// The program folder under the drive root, as the driver finds it.
fs::path defaultProgramFolder();

}  // namespace korcom
