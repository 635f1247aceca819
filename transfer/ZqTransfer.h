// zq_transfer: one transfer run for one scale. It turns the text tables PLST
// and ATST of its device folder into table files through the converter
// zqascii, sends them to the scale with the engine qdcwin, fetches the scale's
// device table DEVT once, judges the run from the engine's error messages
// files, leaves the answer fragment SVAR_TMP.TXT, stores the scale's model and
// program version, and reports every step to the driver korcom over a local
// TCP connection. It has no window: the hidden form frmZQ is this QObject
// with its socket WinsockZq and its watchdog timer TimerSrvChk.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConverterResult.h"
#include "StringBuilder.h"
#include "db.h"
#include "schema.h"

namespace korvell::zq {

namespace fs = std::filesystem;

// Socket states as the driver link reports them in its log lines (the numbers
// of the Winsock control the program was written against).
inline constexpr int kSckClosed = 0;
inline constexpr int kSckConnecting = 6;
inline constexpr int kSckConnected = 7;
inline constexpr int kSckClosing = 8;  // the peer has closed
inline constexpr int kSckError = 9;

// Error number of a send on a socket that is not connected.
inline constexpr int kErrWrongState = 40006;

// The tables judged at the end of a run, in this order (their numbers).
enum Table : int { kPLST = 0, kATST = 1, kHKST = 2, kHPST = 3 };
inline constexpr std::array<std::string_view, 4> kTableNames = {"PLST", "ATST", "HKST", "HPST"};

// The one pending error of the program: a failing operation records itself
// here and the procedure carries on with its next step.
struct PendingError {
  int number = 0;
  std::string description;
  void clear() {
    number = 0;
    description.clear();
  }
  void set(int n, std::string d) {
    number = n;
    description = std::move(d);
  }
  explicit operator bool() const { return number != 0; }
};

// The run state of the program (one per process; a test makes a fresh one).
// Texts are UTF-8 inside; files and the driver link get Windows-1252.
struct ZqState {
  std::string g_Host;            // device address, /h
  std::string g_Enhet;           // device position, /e (padded to two digits by the transfer)
  std::string g_EnhetNavn;       // device name, /n with "~" turned into blanks
  std::string g_IdentAuth;       // identifier of the delivery document, /i
  std::int16_t g_VinduStil = 0;  // window style of the child programs, /v
  std::int32_t g_ServerPort = 0;
  std::int32_t g_MaxTimeout = 0;  // minutes between two liveness probes
  std::string g_AktiverLogging;
  bool g_KommandolinjeOK = true;
  bool g_OverforingFeilet = false;
  shared::StringBuilder g_Svar;  // the answer fragment being built
  std::string g_FeiledeTabeller;
  std::string g_TypeNr;
  std::string g_ProgramVersjon;
  std::string g_Modell;
  PendingError err;

  // Why a table could not be carried at all (a child program missing,
  // crashed, or refusing its input): such a table has failed even when the
  // engine left no error messages file. Empty when nothing stopped it.
  std::array<std::string, 4> notCarried;

  // The records the converter left out of a table that was made all the
  // same, named by the table's text file ("PLST.TXT") and line: the driver
  // names their articles as failed products of this scale, while the table
  // itself counts as sent.
  std::array<std::vector<converter::RefusedRow>, 4> refusedRows;
  // The converter left records out of the table and which ones could not be
  // read: the store system must learn that not every article arrived.
  std::array<bool, 4> refusalsUnknown{};

  // Set once a job ended because the scale did not answer at all (nothing
  // listening, or a connection that stayed silent): the run starts no more
  // jobs on it, since each would wait as long again.
  bool scaleSilent = false;
  // The result code of the job that found the scale silent or unreachable
  // ("Q25212", "Q25069"): the tables not tried after it carry it.
  std::string stopCode;
  // The article table's template was fetched from the scale in this run:
  // only then does its header tell the scale's model and program version.
  bool scaleIdFetched = false;
};

// What differs between a run in a store and a test.
struct ZqOptions {
  fs::path programFolder;         // the device folder (the program's own folder)
  fs::path databaseFolder;        // the folder of the four databases
  int timerIntervalMs = 60000;    // one watchdog tick ("a minute")
  double startWaitSeconds = 5.0;  // the wait before connecting to the driver
  // The longest wait for the driver's connection to come up.
  std::chrono::duration<double> connectDeadline = std::chrono::seconds(10);
  // How long a database another program holds is waited for.
  int databaseWaitMs = db::kBusyTimeoutMs;
  // Ends the process at once (the watchdog found the driver gone).
  std::function<void()> endProcess;
  // Sees every status text handed to updateServer (tests).
  std::function<void(const std::string&)> statusObserver;
};

// The identification of a scale as its table header gives it.
struct ScaleId {
  std::string programName;  // the program name, upper case, without "V" and "U"
  std::string typeNumber;   // its first six characters
  std::string versjon;      // version and revision of the scale's program, "2.50"
};

// ---- Pure helpers (tested on their own) -----------------------------------

// Splits the argument text at every single blank; "" gives no token.
std::vector<std::string> splitTokens(std::string_view text);

// The number at the start of a text (blanks, sign, digits, one decimal
// point), rounded half to even; 0 when there is none. Out of range clamps.
std::int32_t leadingNumber(std::string_view text);

// A truth value read from a text: numbers (0 false, other true) and
// "True"/"False" in any case; nothing for any other text.
std::optional<bool> truthValue(std::string_view text);

// "0" put in front of a position shorter than 2 characters (once).
std::string twoDigits(std::string_view enhet);

// The 45 lines of an engine parameter interface file, joined with CR LF and
// ended by CR LF; `elog` is the full path of the engine's error messages file.
std::string devtcpIfText(std::string_view enhet, std::string_view elog);

// The result code of one line of an engine error messages file: "Q" and the
// five places behind it, taken only from an error entry's head line
// ("... #B <count> Q<code> L<level>"), never from the header block or from
// an error text. Nothing for any other line.
std::optional<std::string> entryCode(std::string_view line);

// The code of the first entry of an engine error messages file's text that
// says the device did not answer at all: the connection could not be made
// (25212) or no answer came (25069). Nothing when no entry says so.
std::optional<std::string> noAnswerCode(std::string_view errorFileText);

// A status text for the driver's link: the link's own marks ("#" ends a
// text, "@" marks a failed run) and the escape "%" itself are carried as
// "%23", "%40" and "%25", so that no name or error text can end a text or
// fail a run.
std::string statusText(std::string_view tekst);

// The device name of the command line's /n value: "~" stands for a blank,
// and "%" with two hexadecimal digits for the byte they give (the driver
// writes "~", "%", quotes and control characters of a name so).
std::string deviceNameFromArgument(std::string_view value);

// Reads the identification of a scale from the header of a table file:
// the program name PROG (offset 24, 12 bytes) and VERS/REV (offsets 16/18).
// Empty values when the file is missing or is no table file.
ScaleId readScaleId(const fs::path& qdFile);

// The number of records of a table file (the count behind its header).
// Nothing when the file is missing or is no table file.
std::optional<std::uint32_t> recordCount(const fs::path& qdFile);

// Looks a type number up in the text of the model table file (lines
// "TYPENR;Modell", Windows-1252; ";" or "#" at the start of a line makes a
// comment). Empty when no row has it.
std::string modelFromTable(std::string_view tekst, std::string_view typeNumber);

// Looks a type number up in the model table file (lines "TYPENR;Modell",
// Windows-1252; ";" or "#" at the start of a line makes a comment). Empty when
// the file or the row is missing.
std::string findModel(const fs::path& modelFile, std::string_view typeNumber);

// The whole of a regular file, read without waiting on what is none (a
// named pipe at the name would hold a plain open until someone writes to
// it). Nothing when the file is missing, no regular file or can't be read.
// At most `limit` bytes are read.
std::optional<std::string> readRegularFile(const fs::path& file,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max());

// The log text of a record the converter left out, naming it as the answer
// file does: "PLU 1005 er avvist: GPR1: ..." for an article, "PLU 14008
// (tekst 1) er avvist: ..." for a text. `nextKey` is the text number on the
// text table's next line (empty when there is none), which tells text 10
// of PLU 4008 from text 1 of PLU 04008: both are written 104008, and an
// article's text 1 is always followed by its text 2.
std::string refusedRowText(const converter::RefusedRow& row, std::string_view nextKey = {});

// One log line: "dd.MM.yyyy HH:mm:ss text" (without line end).
std::string logLine(std::string_view text);

// ---- The program -------------------------------------------------------------

class ZqTransfer : public QObject {
  Q_OBJECT
 public:
  explicit ZqTransfer(ZqOptions options, QObject* parent = nullptr);
  ~ZqTransfer() override;

  ZqState st;

  // The whole run; returns when it has ended (the watchdog may end the
  // process before).
  void Main(const std::string& argumentText);
  void lesKommandolinje(const std::string& argumentText);
  void readSettings();

  // Link to the driver.
  void connectToServer();
  void updateServer(const std::string& text);
  // Reports the run failed: the name, the failure mark "@" and the text.
  void updateServerFailed(const std::string& navn, const std::string& text);
  void CloseConnection();
  bool isKorcomAlive();
  int socketState() const { return sckState_; }

  // Transfer steps.
  void overforEnhet();
  void slettFeilLogger();
  void slettKjorefiler();
  void writeDevtcpIf(int tabell, const std::string& enhet);
  void skrivDevtcpTxt(const std::string& host);

  // Run result and answer fragment.
  void startSvarXml(const std::string& navn, const std::string& host);
  void sluttSvarXml();
  void sjekkResultat(const std::string& navn);
  void lesFeilLogg(int tabell);
  void skrivSvarfil();

  // Scale model and program version.
  void lesVektInfo();
  void lagreTypeAndProgramVersion_ADO(const std::string& modell, const std::string& versjon,
                                      const std::string& host, const std::string& navn);

  // Databases.
  std::string hentStatusMelding_ADO(std::uint16_t status);
  void LoggFeil_ADO(const std::string& enhetsIP, const std::string& statusID,
                    const std::string& statusMelding, const std::string& identAuth);

  // Log and wait. An entry is one line of korcom_ZQ.log: what the
  // converter, the engine or the driver reported is written as
  // shared::visibleText shows it, so that no line break or other control
  // character it holds can break the entry or hide in it.
  void skrivLogg(const std::string& text);
  void Vent(double seconds);

  const ZqOptions& options() const { return opt_; }
  fs::path inFolder(std::string_view name) const;  // a file of the device folder

 private:
  // One child program: its outcome beyond the exit code alone.
  struct ChildRun {
    std::int32_t rc = 0;
    bool started() const { return rc >= 0; }
    bool interrupted() const { return rc >= 128; }  // ended by a signal
  };
  ChildRun runChild(const std::string& command);
  void logCommand(const std::string& navn, const std::string& command);
  std::string converterError() const;
  std::uintmax_t converterErrorSize() const;
  void noteRefusedRows(int tabell, const std::string& input, std::uintmax_t from);
  std::string runFailure(std::string_view program, const ChildRun& k) const;
  // Makes one of the engine's device files with the converter; false, and
  // the table not carried, when it could not be made or when its input
  // files could not be written this run (`inputUnwritten` says why).
  bool makeDeviceFile(int tabell, const std::string& P, const std::string& navn,
                      const std::string& inputUnwritten);
  void transferTable(int tabell, const std::string& P, const std::string& navn, bool deviceFileOk);
  // Fetches a table's template from the scale and empties it; false, with
  // the reason handed to `notSent`, when there is none to use.
  bool fetchTemplate(int tabell, const std::string& P, const std::string& navn,
                     const std::function<void(const std::string&)>& notSent);
  void hentDEVT(const std::string& P, const std::string& navn, bool deviceFileOk);
  void checkScaleAnswered(int tabell);
  void addProduct(std::string_view tabell, std::string_view kode, std::string_view tekst);
  void sendStatus(const std::string& wire, const std::string& text);
  // Opens one of the databases with the run's wait for another program's lock.
  bool openDatabase(db::Connection& c, db::Database which) const;
  void onTimer();

  ZqOptions opt_;
  QTcpSocket WinsockZq;
  QTimer TimerSrvChk;
  int sckState_ = kSckClosed;
  bool g_SendFerdig = false;
  std::int32_t minutes_ = 0;
};

}  // namespace korvell::zq
