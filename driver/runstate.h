// The driver's run-wide state beyond what the import and the article store
// share (state.h): the korcom.ini values, the run state of one delivery, the
// six output builders and the folders the run works in. One object, so that a
// test can make a fresh one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lineorigins.h"
#include "state.h"

namespace korcom {

// The values of section "initial" of korcom.ini, as the settings reader
// leaves them. essEnable, AktiverLogging, AktiverDBkomp and nesteetiketttxt
// live in the shared state, since the store, the log writer and the import
// read them there.
struct Settings {
  std::string outputdst;  // base path of the main output file
  std::string outputtype;
  bool hasgui = false;
  int visvinduer = 0;
  bool debugmode = false;
  std::int32_t serverport = 0;
  std::string pvTextFelt1, pvCodeStrukturFelt1, pvCodeSubstring1, pvCountry;
  int activeDeviceCount = 0;
};

// One output builder: the text generation adds to one output file. It holds
// the text until lagreData writes it; once told its file, it writes each
// text there as it comes, in Windows-1252, so that no table of a large
// delivery is held whole in memory. A file that cannot be written loses its
// texts, and finish() says so.
class OutputTable {
 public:
  void Add(std::string_view utf8);
  // What the builder holds: every text added, while it has no file.
  const std::string& GetContent() const { return held_; }

  // From now on the texts go to `file` (replaced), after `head`.
  void writeTo(const fs::path& file, std::string_view head);
  // From now on the texts go to a file without a name in `folder`, for
  // appendTo(); where none can be made, they are held.
  void writeAside(const fs::path& folder);
  // Whether the texts go to the file writeTo() named (or are lost with it).
  bool writesFile() const { return named_; }
  // Adds what this builder holds or wrote aside to `other`.
  void appendTo(OutputTable& other);
  // Ends the file named by writeTo() with `tail`. False, with the system's
  // error number in `error`, when any of it could not be written.
  bool finish(std::string_view tail, int& error);

 private:
  void put(std::string_view bytes);
  std::string held_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
  bool named_ = false;
  bool aside_ = false;
  int error_ = 0;  // the first failure to write, 0 when none
};

// The six output builders, created by the main run before the import.
struct OutputBuilders {
  OutputTable byggerVarer, byggerAtst, byggerPvData, byggerPvEtikett, byggerHkst, byggerHpst;
};

// One transfer program the run started: its device and process.
struct StartedTransfer {
  int position = 0;  // 1-based device position
  std::string type;  // "ZQ" or "PV"
  pid_t pid = -1;
  bool ended = false;
  int exitCode = -1;
};

// An earlier run's answer fragment that could not be moved aside before the
// transfers started: the file it was, so that the answer never takes it for
// this run's result.
struct EarlierFragment {
  int position = 0;  // 1-based device position
  dev_t device = 0;
  ino_t inode = 0;
  // Its change time: a file made later under a freed inode number differs.
  time_t changedSeconds = 0;
  long changedNanoseconds = 0;
};

struct DriverState {
  KorComState core;
  Settings ini;

  // The answer folder, C:\VEKT\KORVELL\ below the drive root.
  fs::path answerFolder;

  // Run state.
  bool DoRun = false;
  std::string inputFile;    // the command line without double quotes
  std::string inputPath;    // the command line as given; the answer file's path once written
  std::string archivePath;  // copy of inputPath for the archive
  bool dopush = false;
  bool overforingFeilet = false;
  std::string versionText;
  int numSockets = 0;
  // btn_lukkprogram of the status window.
  bool closeButtonEnabled = true;
  // The status window's label lbl_statusMsg.
  std::string statusMsg;

  std::unique_ptr<OutputBuilders> builders;

  std::vector<StartedTransfer> started;
  std::vector<EarlierFragment> earlierFragments;

  LineOrigins lineOrigins;
  // The PLUs of the articles a scale's converter refused in this run: their
  // send marks stay when the others are cleared.
  std::set<std::string> keptMarks;

  // This run sends every article the table holds (a device added or
  // switched on, or a setting every article's lines carry changed since the
  // last complete send of every article), with the settings it sends them
  // with, stored once every transfer succeeded.
  bool everyArticle = false;
  SentSettings lineSettings;

  // The declaration font code as the run sees it is kept in
  // core.globals.EnhetFontDeklarasjonZQ (textsBegun, tablerows.h).

  // The driver's waits (vent) go through this; a test makes them short.
  double waitFactor = 1.0;
  // Told when the run enters a phase ("import", "generation", "transfers",
  // "answer"); for measuring. May be empty.
  std::function<void(std::string_view)> phaseMark;
  // Runs pending events for at most the given time; empty: no events.
  std::function<void(std::chrono::milliseconds)> pumpEvents;
};

// "Versjon: major.minor.revision" of this program.
std::string makeVersionText();

// vent: waits `seconds` (scaled by the state's wait factor) while the state's
// event pump runs pending events; 0 or less returns at once.
void vent(DriverState& d, double seconds);

// The device position as folder names write it: at least two digits.
std::string positionText(int position);
// The folder ENHET_nn of a device position under the program folder.
fs::path deviceFolder(const DriverState& d, int position);

// The program folder and answer folder of an installation below the drive root.
fs::path installedAnswerFolder();

// Error suffix of most log lines: " <description> #<number>".
std::string errSuffix(const KorComState& s);
// Call error suffix: "<description> <number> <source>".
std::string callErrSuffix(const KorComState& s);
// Records a failure of a step as the pending error.
void setError(KorComState& s, long number, std::string description, std::string source = "korcom");

}  // namespace korcom
