#include "tastaturark.h"

#include <exception>
#include <filesystem>

#include "clsPDFWriter.h"
#include "sheetgeometry.h"

namespace korvell::korapp {

namespace {

using pdf::clsPDFWriter;

using namespace artwork;  // the places of the boxes and texts

// The two lines of a function key's name, by column of the last row.
struct FunctionKeyName {
  int kolonne;
  const char* linje1;
  const char* linje2;
};
// Keys 47 to 49, printed only while the key is still unfilled.
constexpr std::array<FunctionKeyName, 3> kFunctionKeyNames = {{
    {2, "PRIS-", "SKILT PÅ"},
    {3, "PRIS-", "SKILT AV"},
    {4, "OPPRINN.", "MERKING"},
}};
// Columns 5 to 8, always printed.
constexpr std::array<FunctionKeyName, 4> kFixedKeyNames = {{
    {5, "HOLD-", "BARHET"},
    {6, "SØK ETTER", "ARTIKKEL"},
    {7, "PRIS-", "MERKING"},
    {8, "PAPIR", ""},
}};

constexpr float kTekstStorrelse = 5.5f;
constexpr float kPluStorrelse = 8.0f;

void tegnKnappFelt(clsPDFWriter& w, float x, float y, float wd, float h, std::uint32_t farge) {
  w.SetColorFill(static_cast<std::int32_t>(farge & 0xFFFFFF));
  w.Rectangle(x, y, wd, h, 4, 0.0f);
  // The texts that follow are black.
  w.SetColorFill(0);
}

void drawFunctionKey(clsPDFWriter& w, const FunctionKeyName& f) {
  const SheetRow& r = kSheetRows[5];
  const float x = kTekstMidt[static_cast<std::size_t>(f.kolonne)];
  w.DrawText(x, r.linje2, f.linje1, "Fnt2", kTekstStorrelse, 2, 0);
  if (*f.linje2) w.DrawText(x, r.linje3, f.linje2, "Fnt2", kTekstStorrelse, 2, 0);
}

void drawKey(clsPDFWriter& w, int i, const SheetKey& t) {
  const auto rad = static_cast<std::size_t>(i / 9);
  const auto kol = static_cast<std::size_t>(i % 9);
  const SheetRow& r = kSheetRows[rad];
  tegnKnappFelt(w, kBoksVenstre[kol], r.boksBunn, kBoksBredde[rad][kol], kBoksHoyde, t.farge);
  QString tekst = t.tekst;
  const KeyLines l = delTekstLinjer(tekst);
  const float x = kTekstMidt[kol];
  // DrawText moves a centred text's X to its left end: each call gets the
  // column's centre afresh.
  w.DrawText(x, r.linje1, l.linje1.toStdString(), "Fnt2", kTekstStorrelse, 2, 0);
  w.DrawText(x, r.linje2, l.linje2.toStdString(), "Fnt2", kTekstStorrelse, 2, 0);
  w.DrawText(x, r.linje3, l.linje3.toStdString(), "Fnt2", kTekstStorrelse, 2, 0);
  w.DrawText(x, r.plu, t.plu.toStdString(), "Fnt2", kPluStorrelse, 2, 0);
}

struct SheetImage {
  const char* navn;
  const char* fil;
  float x, y, bredde, hoyde;
};
constexpr std::array<SheetImage, 3> kSheetImages = {{
    {"Img1", "tastatur.bmp", kTastaturX, kTastaturY, kTastaturSide, kTastaturSide},
    {"Img2", "qa_logo_pdf.bmp", 13.65f, 10.6f, 4.5f, 1.2f},
    {"Img3", "kor_logo_pdf.bmp", 2.9f, 10.5f, 4.0f, 1.0f},
}};

}  // namespace

QString keyboardSheetFile(const QString& programFolder) {
  return programFolder + QStringLiteral("/pdf/Korvell_Tastatur_54.pdf");
}

bool lagTastaturPdf(const QString& programFolder, const QString& enhetsNavn,
                    const std::array<SheetKey, kArkTaster>& taster, QString* feil) {
  const std::string fil = keyboardSheetFile(programFolder).toStdString();
  if (!std::filesystem::is_directory(std::filesystem::path(fil).parent_path())) {
    // Places are told below the program folder: short enough for the
    // editor's status line, and what a person finds in the folder.
    if (feil) *feil = QStringLiteral("mappen pdf mangler");
    return false;
  }
  try {
    clsPDFWriter w;
    w.Title("Tastatur Utskrift");
    w.ScaleMode(3);
    w.PaperSize(0);
    w.Margin(0);
    w.Orientation(0);
    std::string navn = fil;
    w.InitPDFFile(navn);
    w.LoadFont("Fnt1", "Arial", 1);
    w.LoadFont("Fnt2", "Arial", 0);
    std::array<bool, kSheetImages.size()> lastet{};
    for (std::size_t b = 0; b < kSheetImages.size(); ++b) {
      const std::string bmp = programFolder.toStdString() + "/img/" + kSheetImages[b].fil;
      try {
        lastet[b] = w.LoadImgFromBMPFile(kSheetImages[b].navn, bmp, 0);
      } catch (const std::exception&) {
        // A damaged picture is left off; the keys matter more than the pictures.
        lastet[b] = false;
      }
    }
    w.BeginPage();
    w.DrawObject("Footers");
    w.DrawText(10.5f, 27.0f, enhetsNavn.toStdString(), "Fnt1", 48, 2, 0);
    // The keyboard first, then the logos, the left one before the right one.
    for (std::size_t b : {0, 2, 1}) {
      if (lastet[b])
        w.DrawImg(kSheetImages[b].navn, kSheetImages[b].x, kSheetImages[b].y, kSheetImages[b].bredde,
                  kSheetImages[b].hoyde);
    }
    for (int i = 0; i < kArkTaster; ++i) {
      const SheetKey& t = taster[static_cast<std::size_t>(i)];
      if (i >= 47 && t.tekst == kKnappDesign) {
        drawFunctionKey(w, kFunctionKeyNames[static_cast<std::size_t>(i - 47)]);
        continue;
      }
      drawKey(w, i, t);
    }
    for (const FunctionKeyName& f : kFixedKeyNames) drawFunctionKey(w, f);
    w.EndPage();
    // "Footers" stays an empty form object, as every page names it.
    w.StartObject("Footers", 7);
    w.EndObject();
    w.ClosePDFFile();
  } catch (const std::exception& e) {
    if (feil) *feil = QString::fromStdString(e.what()).replace(programFolder + QLatin1Char('/'), QString());
    return false;
  }
  return true;
}

}  // namespace korvell::korapp
