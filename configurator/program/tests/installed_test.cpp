// A program folder as a new store gets it: korsetup installs the built
// programs into a fresh root, and korapp's login, sends and keyboard sheet
// work on that folder as it stands, against a simulated scale that holds
// every table the system sends.
#if defined(KORSETUP_PROGRAM)
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <map>
#include <optional>

#include "KorAppState.h"
#include "etikettsend.h"
#include "frmMessageBox.h"
#include "login.h"
#include "support/child.h"
#include "support/forms.h"
#include "support/loopback.h"
#include "tastaturark.h"
#include "textsends.h"

namespace korvell::korapp {
namespace {

const QString kSource = QStringLiteral(KORVELL_SOURCE_DIR);

struct SetupRun {
  int code = -1;
  QString out, err;
};

class InstalledFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = root.file("C/Programfiler/Korvell/KorApp");
    // An address of its own: the scale's port is fixed.
    lease.emplace("127.27.", ".2", 1025);
    address = lease->address();
    ASSERT_FALSE(address.empty()) << "every address 127.27.N.2 is taken";
  }

  // korsetup as the README's first start runs it, from the build.
  SetupRun korsetup(QStringList extra) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVELL_ROOT", root.path());
    p.setProcessEnvironment(env);
    p.start(KORSETUP_PROGRAM,
            QStringList{"--programs", KORVELL_BINARY_DIR, "--programs", kSource + "/tools/zqascii/install",
                        "--programs", kSource + "/transfer", "--device",
                        "Vekt 1|" + QString::fromStdString(address) + "|ZQ"} +
                extra);
    SetupRun r;
    if (!p.waitForFinished(korvell::test::patienceMs(180000))) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

  // Every file below the program folder with its size and modification
  // time: a file written again with the same bytes shows too.
  std::map<QString, QString> snapshot() const {
    std::map<QString, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo f(it.next());
      // A folder's own time moves with any passing file in it (a journal);
      // that it is there is what counts.
      files[f.filePath()] =
          f.isDir() ? QStringLiteral("folder")
                    : QString::number(f.size()) + "@" + QString::number(f.lastModified().toMSecsSinceEpoch());
    }
    return files;
  }

  qint64 folderBytes(const QString& dir) const {
    qint64 bytes = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) bytes += QFileInfo(it.next()).size();
    return bytes;
  }

  // A scale that holds every table: the layouts of korapp's sends, then the
  // transfer's own tables, which replace those of the same name.
  void startScale() {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     (kSource + "/tools/scalesim/scalesim.py").toStdString(),
                                     "--host",
                                     address,
                                     "--port",
                                     "1025",
                                     "--out",
                                     root.file("received.json").toStdString(),
                                     "--log",
                                     root.file("wire.log").toStdString()};
    for (const QString& dir : {kSource + "/tools/scalesim/fixtures", kSource + "/tools/zqascii/sim"}) {
      for (const QFileInfo& f : QDir(dir).entryInfoList({"*.json"}, QDir::Files, QDir::Name)) {
        argv.push_back("--table");
        argv.push_back((f.completeBaseName() + "=" + f.filePath()).toStdString());
      }
    }
    ASSERT_TRUE(scale.start(argv));
  }
  QJsonObject received() {
    scale.stop();
    QFile f(root.file("received.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }
  QByteArray wire() const {
    QFile f(root.file("wire.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  korvell::testing::TempProgramRoot root;
  QString folder;
  std::string address;
  std::optional<korvell::test::LeasedAddress> lease;  // keeps `address` this test's own
  korvell::test::Child scale;
};

TEST_F(InstalledFolder, HoldsItsUsersProgramsAndPicturesWithSmallDeviceFoldersAndASecondRunChangesNothing) {
  const QStringList users = {"--user", "admin:hemmelig:2", "--user", "kasse:k:1:x:1"};
  const SetupRun first = korsetup(users);
  ASSERT_EQ(first.code, 0) << first.err.toStdString();
  EXPECT_TRUE(first.out.contains("user admin: added")) << first.out.toStdString();

  // The users log in with the real check, at their levels; a password may
  // hold colons.
  KorAppState s = makeState(folder);
  EXPECT_EQ(sjekkBruker_ADO(s.data, "admin", "hemmelig"), kBrukerOk);
  EXPECT_EQ(s.data.g_BrukerNivaa, 2);
  s.data.g_BrukerNivaa = 0;
  EXPECT_EQ(sjekkBruker_ADO(s.data, "kasse", "k:1:x"), kBrukerOk);
  EXPECT_EQ(s.data.g_BrukerNivaa, 1);

  for (const char* name : {"korapp", "libhoverly.so", "qd_zap", "qdcwin", "zqascii", "korcom"})
    EXPECT_TRUE(QFileInfo(folder + "/" + name).isFile()) << name;
  EXPECT_TRUE(QFileInfo(folder + "/pdf").isDir());
  for (const char* picture : {"tastatur.bmp", "qa_logo_pdf.bmp", "kor_logo_pdf.bmp"})
    EXPECT_TRUE(QFile(folder + "/img/" + picture).size() > 1000) << picture;
  // Programs go in without their debug information, so that a device
  // folder takes a few MB. A sanitizer build's programs carry their
  // instrumentation's tables (about 30 MB a folder even so): the size is
  // a release build's measure.
  for (const char* program : {"ENHET_01/qdcwin", "ENHET_01/zq_transfer", "ENHET_01/qd_zap",
                              "ENHET_01/zqascii", "korapp", "libhoverly.so"}) {
    QProcess sections;
    sections.setProcessChannelMode(QProcess::MergedChannels);
    sections.start("objdump", {"-h", folder + "/" + program});
    ASSERT_TRUE(sections.waitForFinished(korvell::test::patienceMs(30000)));
    const QByteArray listed = sections.readAll();
    EXPECT_TRUE(listed.contains(".text")) << program;
    EXPECT_FALSE(listed.contains(".debug_info")) << program;
  }
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(folderBytes(folder + "/ENHET_01"), 8 * 1024 * 1024);
#endif
  // No sample layouts where the layout send takes them.
  EXPECT_TRUE(QDir(folder + "/ETIKETTER/ZQ").entryList(QDir::Files).isEmpty());

  const auto before = snapshot();
  const SetupRun again = korsetup(users);
  ASSERT_EQ(again.code, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("user admin: kept")) << again.out.toStdString();
  EXPECT_EQ(snapshot(), before);

  // A new password replaces the old one; the user stays one row.
  ASSERT_EQ(korsetup({"--user", "ADMIN:nytt:2"}).code, 0);
  EXPECT_EQ(sjekkBruker_ADO(s.data, "admin", "hemmelig"), kFeilPassord);
  EXPECT_EQ(sjekkBruker_ADO(s.data, "admin", "nytt"), kBrukerOk);

  for (const char* wrong : {"admin:2", ":x:2", "admin:x:", "admin:x:to"}) {
    const SetupRun r = korsetup({"--user", wrong});
    EXPECT_EQ(r.code, 2) << wrong;
    EXPECT_TRUE(r.err.contains("NAME:PASSWORD:LEVEL")) << wrong;
  }
}

TEST_F(InstalledFolder, TheStorageTextsTheKeyboardSheetAndTheLayoutSendWorkOnIt) {
  ASSERT_EQ(korsetup({"--user", "admin:hemmelig:2"}).code, 0);
  KorAppState s = makeState(folder);
  korvell::testing::MessageRecorder messages;
  s.messages.visMelding = messages.visMelding();
  lesKjedeIni(s.data);
  startScale();

  // The storage texts: without the zap tool the message says so and does
  // not blame the scale; installed again, the texts reach the scale.
  ASSERT_TRUE(QFile::remove(folder + "/qd_zap"));
  s.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
  s.data.g_Tekster[1] = {"Best før", "2"};
  EXPECT_FALSE(sendStorageTexts(s));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, "Overføring av tekster feilet: QD_ZAP.EXE kan ikke startes.");
  messages.messages.clear();
  ASSERT_EQ(korsetup({}).code, 0);
  ASSERT_TRUE(sendStorageTexts(s)) << (messages.messages.empty() ? ""
                                                                 : messages.messages[0].text.toStdString());

  // The layout send without the chain's layout files names every one of
  // them and sends nothing: the scale hears nothing of it.
  const QByteArray heardBefore = wire();
  EXPECT_FALSE(sendLabelLayouts(s, {"1", "Vekt 1", address, "ZQ"}));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text,
            "Overføring av Etikettlayout feilet, Sjekk at ETIKETTER/ZQ/COST_, ETIKETTER/ZQ/FTST_, "
            "ETIKETTER/ZQ/HKST_, ETIKETTER/ZQ/LWST_, ETIKETTER/ZQ/ETST_, ETIKETTER/ZQ/FOST_, "
            "ETIKETTER/ZQ/LOST_, ETIKETTER/ZQ/REST_ eksisterer\r\n\r\nEtikettlayoutene lages for kjeden og "
            "følger med installasjonen fra kjeden: legg dem i " +
                folder + "/ETIKETTER/ZQ.");
  EXPECT_EQ(wire(), heardBefore);
  // Staff see that message whole in the message box.
  {
    frmMessageBox box;
    box.prepare("Feil!", messages.messages[0].text, "OK", " ");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, korvell::test::patienceMs(5000)));
    EXPECT_EQ(box.txt_msg->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    korvell::testing::grabToPng(box, "frmMessageBox_missing_layouts");
  }

  const QJsonObject got = received();
  // Every slot goes into both tables, empty in the one its type does not name.
  EXPECT_EQ(got["ATSTZQ"].toArray().size(), 20);
  ASSERT_EQ(got["STST  "].toArray().size(), 20);
  EXPECT_EQ(got["STST  "].toArray()[0].toObject()["TEXT"].toString(), "Oppbevares kjølig");

  // The keyboard sheet with the installed pictures: a valid A4 page that
  // holds the keyboard picture and both logos.
  std::array<SheetKey, kArkTaster> keys;
  keys[0] = {QStringLiteral("Laks"), 0x00FFFFu, QStringLiteral("300")};
  keys[1] = {QStringLiteral("Hvit"), kFargeHvit, QStringLiteral("12")};
  QString why;
  ASSERT_TRUE(lagTastaturPdf(folder, "Vekt 1", keys, &why)) << why.toStdString();
  const QString sheet = keyboardSheetFile(folder);
  const auto tool = [](const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(korvell::test::patienceMs(60000));
    return std::pair{p.exitCode(), QString::fromLocal8Bit(p.readAll())};
  };
  EXPECT_EQ(tool("qpdf", {"--check", sheet}).first, 0);
  EXPECT_TRUE(tool("pdfinfo", {sheet}).second.contains("595.2 x 842 pts (A4)"));
  const QString images = tool("pdfimages", {"-list", sheet}).second;
  EXPECT_TRUE(images.contains(QRegularExpression("image\\s+480\\s+480\\s+rgb"))) << images.toStdString();
  EXPECT_EQ(images.count(" rgb "), 3) << images.toStdString();
  korvell::testing::keepPdfBesideGrabs(sheet, "installed-keyboard-sheet.pdf", 3);
  const QString png = korvell::testing::grabFolder() + "/installed-keyboard-sheet";
  EXPECT_EQ(tool("pdftoppm", {"-r", "50", "-png", "-singlefile", sheet, png}).first, 0);
}

}  // namespace
}  // namespace korvell::korapp
#endif
