// korcom.ini as korapp writes and reads it: the exact bytes, the drivers'
// own readers on what it writes, the hand edits it keeps, and the old file
// left whole when a write fails.
#include "korcomini.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <csignal>
#include <future>

#include "KorcomIni.h"
#include "ZqTransfer.h"
#include "runstate.h"
#include "schema.h"
#include "settings.h"
#include "support/files.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

namespace fs = std::filesystem;

using test::readBytes;
using test::writeBytes;

std::vector<std::string> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t end; (end = bytes.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    lines.push_back(bytes.substr(pos, end - pos));
  EXPECT_EQ(pos, bytes.size()) << "bytes after the last CR LF";
  return lines;
}

// The fields the golden file was written from.
KorcomIni goldenFields() {
  KorcomIni f;
  f.serverport = "2500";
  f.essEnable = 1;
  f.hasgui = 1;
  f.visvinduer = 0;
  f.debugmode = 2;
  f.allergtxt = "Kan inneholde spor av nøtter, bløtdyr og skalldyr";
  f.naeringstegnfett = "g";
  f.naeringstegnkarbo = "g";
  f.naeringstegnenergi = "kJ/kcal";
  f.naeringstegnprotein = "g";
  f.outputtype = "txt";
  f.pvTextFelt1 = "100";
  f.pvCodeStrukturFelt1 = "20";
  f.pvCodeSubstring1 = "8085";
  f.pvCountry = "21";
  f.nesteetiketttxt = "Fortsettelse på neste etikett – se også baksiden";
  return f;
}

const std::string kGolden =
    std::string(KORVELL_SOURCE_DIR) + "/configurator/core/tests/data/korcom.golden.ini";
const QDateTime kMoment(QDate(2024, 3, 1), QTime(12, 0, 0));

class KorcomIniFile : public ::testing::Test {
 protected:
  fs::path folder() const { return dir.path(); }
  fs::path file() const { return folder() / "korcom.ini"; }
  test::TempDir dir;
};

TEST_F(KorcomIniFile, TheFileHasEveryLineAndByteOfItsLayout) {
  std::string bytes;
  ASSERT_FALSE(korcomIniBytes(goldenFields(), "01.03.2024 12:00:00", {}, bytes));
  EXPECT_EQ(bytes, readBytes(kGolden));

  // Written to disk: the same bytes below the moment's line, and an outside
  // converter reads the Norwegian letters from Windows-1252.
  ASSERT_FALSE(skrivKorcomIni(folder(), goldenFields(), kMoment));
  const auto written = crlfLines(readBytes(file()));
  const auto golden = crlfLines(readBytes(kGolden));
  ASSERT_EQ(written.size(), 64u);
  EXPECT_TRUE(written[0].starts_with(";AUTOGENERERT AV KORAPP(") && written[0].ends_with(")")) << written[0];
  EXPECT_EQ(std::vector(written.begin() + 1, written.end()), std::vector(golden.begin() + 1, golden.end()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
      << "a file left behind";

  QProcess iconv;
  iconv.start("iconv", {"-f", "CP1252", "-t", "UTF-8", QString::fromStdString(file().string())});
  if (!iconv.waitForFinished(korvell::test::patienceMs(5000))) GTEST_SKIP() << "no iconv";
  const QString utf8 = QString::fromUtf8(iconv.readAllStandardOutput());
  EXPECT_TRUE(utf8.contains("; Max timeout før app killes hvis korcom ikke lever (verdi er i minutter)\r\n"));
  EXPECT_TRUE(utf8.contains(";naeringstegn - Tegn etter næringsinnhold .\r\n"));
  EXPECT_TRUE(utf8.contains(";outputdst - fornavnet på produkt filen som skal genereres\r\n"));
  EXPECT_TRUE(utf8.contains("nesteetiketttxt=Fortsettelse på neste etikett – se også baksiden\r\n"));
}

// Every key the layout writes keeps its value through korapp's read and
// save: a key the reader did not read would be saved empty (or with its
// usual value), wiping what the file held. The keys come from the layout as
// written, not from the key table, so that a key written past the table
// fails too.
TEST_F(KorcomIniFile, EveryKeyOfTheLayoutKeepsItsValueThroughAReadAndASave) {
  std::string layout;
  ASSERT_FALSE(korcomIniBytes(KorcomIni{}, "stamp", {}, layout));
  std::vector<std::pair<std::string, std::string>> keys;
  std::string file = "[initial]\r\n";
  for (const auto& line : profile::ProfileFile::parse(layout).lines()) {
    if (line.kind != profile::ProfileFile::Entry::Kind::Key) continue;
    // A number each: a switch reads as one, and every value differs.
    const std::string value = std::to_string(keys.size() + 11);
    keys.emplace_back(line.name, value);
    file += line.name + "=" + value + "\r\n";
  }
  ASSERT_EQ(keys.size(), std::size(kKorcomIniKeys));
  writeBytes(this->file(), file);

  KorcomIni f;
  ASSERT_FALSE(lesKorcomIni(folder(), f));
  ASSERT_FALSE(skrivKorcomIni(folder(), f, kMoment));
  const auto saved = profile::ProfileFile::parse(readBytes(this->file()));
  for (const auto& [key, value] : keys) EXPECT_EQ(saved.value("initial", key), value) << key;
}

TEST_F(KorcomIniFile, KorcomAndTheTransferProgramReadWhatKorappWrote) {
  ASSERT_TRUE(db::setupProgramFolder(folder()));
  // korcom's settings read ends early without a device.
  auto c = db::Connection();
  ASSERT_TRUE(c.open(db::databasePath(folder(), db::Database::KorCom)));
  ASSERT_TRUE(
      c.executeScript("INSERT INTO tblEnheter(EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv) "
                      "VALUES ('Disk', '127.0.0.1', 'ZQ', 1);"));
  c.close();
  KorcomIni f = goldenFields();
  f.hasgui = 0;
  f.outputtype = "xml";
  ASSERT_FALSE(skrivKorcomIni(folder(), f, kMoment));

  korcom::DriverState k;
  k.core.programFolder = folder();
  ASSERT_TRUE(korcom::lesIni(k));
  EXPECT_EQ(k.ini.serverport, 2500);
  EXPECT_EQ(k.ini.outputtype, "xml");
  EXPECT_EQ(k.ini.outputdst, (folder() / "PLST").string());
  EXPECT_EQ(k.core.essEnable, 1);
  EXPECT_FALSE(k.ini.hasgui);
  EXPECT_EQ(k.ini.visvinduer, 0);
  EXPECT_TRUE(k.ini.debugmode);  // 2, a greyed box: any number but 0 is true
  EXPECT_EQ(k.ini.pvTextFelt1, "100");
  EXPECT_EQ(k.ini.pvCodeStrukturFelt1, "20");
  EXPECT_EQ(k.ini.pvCodeSubstring1, "8085");
  EXPECT_EQ(k.ini.pvCountry, "21");
  EXPECT_EQ(k.core.nesteetiketttxt, f.nesteetiketttxt);
  EXPECT_EQ(k.core.AktiverLogging, "0");
  EXPECT_EQ(k.core.AktiverDBkomp, "0");

  fs::create_directory(folder() / "ENHET_01");
  zq::ZqOptions o;
  o.programFolder = folder() / "ENHET_01";
  zq::ZqTransfer zq(o);
  zq.readSettings();
  EXPECT_EQ(zq.st.g_ServerPort, 2500);
  EXPECT_EQ(zq.st.g_MaxTimeout, 30);
  EXPECT_EQ(zq.st.g_AktiverLogging, "0");

  KorcomIni back;
  EXPECT_FALSE(lesKorcomIni(folder(), back));
  // The form does not edit outputdst: the file kept its usual value.
  f.outputdst = "plst";
  EXPECT_EQ(back, f);
}

TEST_F(KorcomIniFile, ReadingFollowsTheProfileRulesAndReadsEveryKey) {
  const std::string longText(300, 'x');
  writeBytes(file(),
             "[INITIAL]\r\nOUTPUTTYPE = txt\r\nDebugMode=1\r\nvisvinduer =  1.5 \r\nessenable=2.5\r\n"
             "hasgui=1\nallergtxt=" +
                 longText + "\r\nserverport = 2501 \r\n");
  KorcomIni f;
  EXPECT_FALSE(lesKorcomIni(folder(), f));
  EXPECT_EQ(f.serverport, "2501");
  EXPECT_EQ(f.outputtype, "txt");
  EXPECT_EQ(f.debugmode, 1);
  EXPECT_EQ(f.visvinduer, 2);  // rounded half to even
  EXPECT_EQ(f.essEnable, 2);
  EXPECT_EQ(f.allergtxt, longText.substr(0, 254));

  // A switch that is no number is named and reads as 0; the keys after it
  // are read all the same.
  writeBytes(file(), "[initial]\r\nhasgui=ja\r\nvisvinduer=40000\r\nessEnable=1\r\npvCountry=19\r\n");
  f = {};
  auto e = lesKorcomIni(folder(), f);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrTypeMismatch);
  EXPECT_EQ(e->description, "Type mismatch: hasgui, debugmode, visvinduer");
  EXPECT_EQ(f.essEnable, 1);
  EXPECT_EQ(f.visvinduer, 0);
  EXPECT_EQ(f.pvCountry, "19");

  writeBytes(file(), "[initial]\r\nhasgui=1\r\nvisvinduer=1\r\nessEnable=1\r\ndebugmode=-40000\r\n");
  e = lesKorcomIni(folder(), f);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrOverflow);

  // A missing file reads empty, says so, and is not made.
  fs::remove(file());
  f = goldenFields();
  e = lesKorcomIni(folder(), f);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrTypeMismatch);
  EXPECT_EQ(f, KorcomIni{});
  EXPECT_FALSE(fs::exists(file()));
}

TEST(KorcomIniNumbers, WholeNumbersAreReadAsTheFormsConvertThem) {
  const struct {
    const char* text;
    std::int64_t value;
    std::int16_t error;
  } cases[] = {{"0", 0, 0},     {" 7 ", 7, 0},    {"-3", -3, 0},  {"0.5", 0, 0},
               {"1,5", 2, 0},   {"2.5", 2, 0},    {"2.51", 3, 0}, {"32767", 32767, 0},
               {"32768", 0, 6}, {"-32769", 0, 6}, {"", 0, 13},    {"ja", 0, 13},
               {"1 2", 0, 13},  {"-", 0, 13},     {".", 0, 13},   {"99999999999999999999", 0, 6}};
  for (const auto& c : cases) {
    const WholeNumber n = toWholeNumber(c.text, -32768, 32767);
    EXPECT_EQ(n.error, c.error) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }
}

TEST_F(KorcomIniFile, HandEditsAndOtherSectionsSurviveASave) {
  writeBytes(
      file(),
      ";mine\r\n[initial]\r\nserverport=2500\r\nmaxtimeout=45\r\noutputdst=varer\r\nAktiverLogging=1\r\n"
      "naeringstegnSugar=gr\r\n; min egen nøkkel\r\nekstraTekst=Sm\xF8r\r\nSERVERPORT=9\r\nekstratekst=2\r\n"
      "\r\n[logg]\r\n; behold\r\nnivaa=3\r\n");
  ASSERT_FALSE(skrivKorcomIni(folder(), goldenFields(), kMoment));
  const std::string first = readBytes(file());
  const auto lines = crlfLines(first);
  ASSERT_EQ(lines.size(), 64u + 5u);
  EXPECT_EQ(lines[6], "maxtimeout=45");
  EXPECT_EQ(lines[9], "outputdst=varer");
  EXPECT_EQ(lines[32], "naeringstegnSugar=gr");
  EXPECT_EQ(lines[61], "AktiverLogging = 1");
  EXPECT_EQ(lines[3], "serverport=2500");
  const std::vector<std::string> after(lines.begin() + 64, lines.end());
  EXPECT_EQ(after, (std::vector<std::string>{"ekstraTekst=Sm\xF8r", "", "[logg]", "; behold", "nivaa=3"}));

  zq::ZqOptions o;
  fs::create_directory(folder() / "ENHET_01");
  o.programFolder = folder() / "ENHET_01";
  zq::ZqTransfer zq(o);
  zq.readSettings();
  EXPECT_EQ(zq.st.g_MaxTimeout, 45);
  EXPECT_EQ(zq.st.g_AktiverLogging, "1");

  // A second save with the same fields differs only in its first line.
  ASSERT_FALSE(skrivKorcomIni(folder(), goldenFields(), kMoment.addSecs(61)));
  auto again = crlfLines(readBytes(file()));
  auto before = crlfLines(first);
  again.erase(again.begin());
  before.erase(before.begin());
  EXPECT_EQ(again, before);
}

TEST_F(KorcomIniFile, AFieldTheFileCannotHoldIsRefusedAndTheFileLeftAsItWas) {
  writeBytes(file(), "[initial]\r\nserverport=2500\r\n");
  for (const char* bad : {"Ω-merket", "to\r\nlinjer"}) {
    KorcomIni f = goldenFields();
    f.allergtxt = bad;
    auto e = skrivKorcomIni(folder(), f, kMoment);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, kErrInvalidArgument);
    EXPECT_NE(e->description.find("allergtxt"), std::string::npos);
    EXPECT_EQ(readBytes(file()), "[initial]\r\nserverport=2500\r\n");
  }
}

// A write cut short, as on a full disk: the process may write no file
// larger than 100 bytes.
TEST_F(KorcomIniFile, AWriteCutShortLeavesTheOldFileWhole) {
  const std::string old = readBytes(kGolden);
  writeBytes(file(), old);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto e = skrivKorcomIni(folder(), goldenFields(), kMoment.addDays(1));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrFileAccess);
  EXPECT_EQ(readBytes(file()), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
      << "a file left behind";
}

// The program folder bound read-only onto itself in a mount namespace of a
// child process, where even root cannot write; skipped where the system
// allows no such namespace.
TEST_F(KorcomIniFile, AWriteIntoAReadOnlyFolderIsRefusedAndLeavesTheOldFile) {
  const std::string old = readBytes(kGolden);
  writeBytes(file(), old);
  const std::string where = folder().string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(77);
    const auto e = skrivKorcomIni(where, goldenFields(), kMoment.addDays(1));
    _exit(!e                                                                                     ? 1
          : e->number == kErrFileAccess && e->description.find("Read-only") != std::string::npos ? 0
                                                                                                 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no read-only bind mount here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: another error";
  EXPECT_EQ(readBytes(file()), old);
}

// A named pipe at korcom.ini's name, nobody writing it: reading and saving
// are refused at once with the file access error, and the pipe stays.
TEST_F(KorcomIniFile, ANamedPipeAtTheNameIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
  auto done = std::async(std::launch::async, [&] {
    KorcomIni f;
    const auto read = lesKorcomIni(folder(), f);
    const auto written = skrivKorcomIni(folder(), goldenFields(), kMoment);
    return std::make_pair(read ? read->number : 0, written ? written->number : 0);
  });
  const bool ended =
      done.wait_for(korvell::test::patience(std::chrono::milliseconds(60000))) == std::future_status::ready;
  if (!ended) {
    // The other end, opened and closed again, lets the held read end.
    const int r = ::open(file().c_str(), O_RDWR | O_NONBLOCK);
    done.wait_for(korvell::test::patience(std::chrono::milliseconds(5000)));
    if (r >= 0) ::close(r);
    done.wait();
  }
  ASSERT_TRUE(ended) << "held by the pipe";
  const auto [read, written] = done.get();
  EXPECT_EQ(read, kErrFileAccess);
  EXPECT_EQ(written, kErrFileAccess);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file())));
}

}  // namespace
}  // namespace korvell::korapp
