// The keyboard template sheet, read back by qpdf and poppler.
#include "tastaturark.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include "artwork.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

struct ToolRun {
  int status;
  QString out;
};
ToolRun run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(korvell::test::patienceMs(60000))) return {-1, {}};
  return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// The pictures an installation has: the program's own artwork, a grey
// keyboard with 9 x 6 key wells and two logos.
void installPictures(const QString& folder) {
  QString error;
  ASSERT_TRUE(artwork::writeSheetPictures(folder + "/img", &error)) << error.toStdString();
}

// A device with fish marking: 47 PLU keys, keys 47 to 49 left unfilled.
std::array<SheetKey, kArkTaster> fixture47() {
  std::array<SheetKey, kArkTaster> k;
  const std::array<std::uint32_t, 4> colours = {kFargeHvit, 0x0000FF, 0x00FF00, 0xFFFF00};
  for (int i = 0; i < 47; ++i) {
    auto& t = k[static_cast<std::size_t>(i)];
    t.tekst = QString::number(i + 1);
    t.plu.clear();
    t.farge = colours[static_cast<std::size_t>(i % 4)];
  }
  k[0] = {QStringLiteral("Kjøttdeig\r\nKarbonade\r\n400 g"), 0x0000FF, QStringLiteral("1201")};
  k[10] = {QStringLiteral("Laks\r\nFilet\r\nRøkt\r\nSkivet"), 0x00FF00, QStringLiteral("2002")};
  k[20] = {QStringLiteral("Brød#Grovt"), kFargeHvit, QStringLiteral("3003")};
  k[30] = {kKnappDesign, kFargeHvit, QStringLiteral("4004")};
  return k;
}

class TastaturArk : public ::testing::Test {
 protected:
  void SetUp() override {
    installPictures(root.path());
    QDir().mkpath(root.path() + "/pdf");
  }
  QString sheet() const { return keyboardSheetFile(root.path()); }
  korvell::testing::TempProgramRoot root;
};

TEST_F(TastaturArk, AFortySevenKeySheetReadsBackWithItsTitleTextsAndColours) {
  QString feil;
  ASSERT_TRUE(lagTastaturPdf(root.path(), "Vekt 1", fixture47(), &feil)) << feil.toStdString();

  const ToolRun check = run("qpdf", {"--check", sheet()});
  EXPECT_EQ(check.status, 0) << check.out.toStdString();
  EXPECT_TRUE(check.out.contains("No syntax or stream encoding errors found")) << check.out.toStdString();

  const ToolRun info = run("pdfinfo", {"-enc", "UTF-8", sheet()});
  EXPECT_TRUE(info.out.contains(QRegularExpression("Title:\\s+Tastatur Utskrift\n")))
      << info.out.toStdString();
  EXPECT_TRUE(info.out.contains(QRegularExpression("Page size:\\s+595.2 x 842 pts \\(A4\\)\n")))
      << info.out.toStdString();
  EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+1\n")));

  const ToolRun text = run("pdftotext", {"-layout", "-enc", "UTF-8", sheet(), "-"});
  for (const char* want :
       {"Vekt 1",   "Kjøttdeig", "Karbonade", "400 g",  "1201",      "Laks",     "Filet",    "Røkt#Skivet",
        "Brød",     "Grovt",     "Knapp 02",  "4004",   "47",        "PRIS-",    "SKILT PÅ", "SKILT AV",
        "OPPRINN.", "MERKING",   "HOLD-",     "BARHET", "SØK ETTER", "ARTIKKEL", "PAPIR"}) {
    EXPECT_TRUE(text.out.contains(QString::fromUtf8(want))) << want;
  }

  const ToolRun images = run("pdfimages", {"-list", sheet()});
  EXPECT_EQ(images.out.count(" rgb "), 3) << images.out.toStdString();
  korvell::testing::keepPdfBesideGrabs(sheet(), "keyboard-sheet-47.pdf", 3);

  // The first page at 72 dpi: one pixel a point, y counted from the top.
  const QString png = korvell::testing::grabFolder() + "/keyboard-sheet-47";
  QDir().mkpath(korvell::testing::grabFolder());
  ASSERT_EQ(run("pdftoppm", {"-r", "72", "-png", "-singlefile", sheet(), png}).status, 0);
  QImage page(png + ".png");
  ASSERT_FALSE(page.isNull());
  // Box centres: key 0 red, key 2 green, key 3 turquoise, key 4 white over the keyboard.
  auto at = [&](double xCm, double yCm) {
    return page.pixelColor(int(xCm * 72 / 2.54), int(842 - yCm * 72 / 2.54));
  };
  EXPECT_EQ(at(3.15, 22.3), QColor(255, 0, 0));
  EXPECT_EQ(at(6.48, 22.3), QColor(0, 255, 0));
  EXPECT_EQ(at(8.16, 22.3), QColor(0, 255, 255));
  EXPECT_EQ(at(9.84, 22.3), QColor(255, 255, 255));
  // Key 47's place has no box: the keyboard picture shows there.
  EXPECT_NE(at(6.48, 12.3), QColor(255, 255, 255));
}

TEST_F(TastaturArk, AFiftyKeySheetPrintsKeyFortyNineAsAKeyAndTheFixedNamesOnly) {
  auto keys = fixture47();
  for (int i = 47; i < 50; ++i)
    keys[static_cast<std::size_t>(i)] = {"Ost " + QString::number(i), 0xFF00FF, "77" + QString::number(i)};
  keys[47].tekst = "knapp 02";  // not the unfilled label: an ordinary key
  ASSERT_TRUE(lagTastaturPdf(root.path(), "", keys));
  const ToolRun text = run("pdftotext", {"-layout", "-enc", "UTF-8", sheet(), "-"});
  for (const char* gone : {"SKILT PÅ", "SKILT AV", "OPPRINN."})
    EXPECT_FALSE(text.out.contains(QString::fromUtf8(gone))) << gone;
  for (const char* want : {"knapp 02", "Ost 48", "7749", "SØK ETTER", "PAPIR"})
    EXPECT_TRUE(text.out.contains(QString::fromUtf8(want))) << want;
}

TEST_F(TastaturArk, WithoutThePdfFolderNoFileIsWrittenAndAnEarlierOneStays) {
  QDir(root.path() + "/pdf").removeRecursively();
  QString feil;
  EXPECT_FALSE(lagTastaturPdf(root.path(), "Vekt 1", fixture47(), &feil));
  EXPECT_FALSE(feil.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(sheet()));

  // An earlier sheet is replaced only by a complete one.
  QDir().mkpath(root.path() + "/pdf");
  root.write("pdf/Korvell_Tastatur_54.pdf", "earlier");
  QFile::remove(root.path() + "/img/tastatur.bmp");
  root.write("img/qa_logo_pdf.bmp", "BMgarbage");
  ASSERT_TRUE(lagTastaturPdf(root.path(), "Vekt 2", fixture47(), &feil)) << feil.toStdString();
  const ToolRun check = run("qpdf", {"--check", sheet()});
  EXPECT_EQ(check.status, 0) << check.out.toStdString();
  const ToolRun images = run("pdfimages", {"-list", sheet()});
  EXPECT_EQ(images.out.count(" rgb "), 1) << "pictures that cannot be read are left off";
}

}  // namespace
}  // namespace korvell::korapp
