#include "tastaturark.h"

#include <exception>
#include <filesystem>

#include "clsPDFWriter.h"

namespace korvell::korapp {

namespace {

using pdf::clsPDFWriter;

// Places on the page in centimetres from the lower-left corner; the steps
// between columns and rows are not uniform, the printed template is.
constexpr std::array<float, 9> kBoksVenstre = {3.12f,  4.8f,   6.45f,  8.13f, 9.81f,
                                               11.49f, 13.15f, 14.82f, 16.5f};
constexpr std::array<float, 9> kTekstMidt = {3.8f, 5.47f, 7.15f, 8.83f, 10.5f, 12.15f, 13.82f, 15.52f, 17.2f};
struct RadPlass {
  float boksBunn, linje1, linje2, linje3, plu;
};
constexpr std::array<RadPlass, 6> kRader = {{{21.21f, 22.1f, 21.9f, 21.7f, 21.3f},
                                             {19.19f, 20.1f, 19.9f, 19.7f, 19.3f},
                                             {17.18f, 18.1f, 17.9f, 17.7f, 17.3f},
                                             {15.15f, 16.1f, 15.9f, 15.7f, 15.3f},
                                             {13.14f, 14.05f, 13.85f, 13.65f, 13.25f},
                                             {11.11f, 12.05f, 11.85f, 11.65f, 11.25f}}};
constexpr float kBoksHoyde = 1.26f;
constexpr std::array<std::array<float, 9>, 6> kBoksBredde = {{
    {1.34f, 1.34f, 1.40f, 1.40f, 1.39f, 1.36f, 1.37f, 1.41f, 1.39f},
    {1.34f, 1.34f, 1.39f, 1.39f, 1.38f, 1.36f, 1.37f, 1.39f, 1.39f},
    {1.35f, 1.35f, 1.39f, 1.39f, 1.39f, 1.36f, 1.37f, 1.39f, 1.39f},
    {1.37f, 1.37f, 1.41f, 1.41f, 1.40f, 1.37f, 1.38f, 1.41f, 1.39f},
    {1.37f, 1.37f, 1.41f, 1.41f, 1.40f, 1.37f, 1.38f, 1.41f, 1.39f},
    {1.37f, 1.37f, 1.41f, 1.41f, 1.40f, 0, 0, 0, 0},
}};

// The two lines of a function key's name, by column of the last row.
struct Funksjon {
  int kolonne;
  const char* linje1;
  const char* linje2;
};
// Keys 47 to 49, printed only while the key is still unfilled.
constexpr std::array<Funksjon, 3> kFunksjonsTaster = {{
    {2, "PRIS-", "SKILT PÅ"},
    {3, "PRIS-", "SKILT AV"},
    {4, "OPPRINN.", "MERKING"},
}};
// Columns 5 to 8, always printed.
constexpr std::array<Funksjon, 4> kFasteNavn = {{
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

void tegnFunksjon(clsPDFWriter& w, const Funksjon& f) {
  const RadPlass& r = kRader[5];
  const float x = kTekstMidt[static_cast<std::size_t>(f.kolonne)];
  w.DrawText(x, r.linje2, f.linje1, "Fnt2", kTekstStorrelse, 2, 0);
  if (*f.linje2) w.DrawText(x, r.linje3, f.linje2, "Fnt2", kTekstStorrelse, 2, 0);
}

void tegnTast(clsPDFWriter& w, int i, const Tast& t) {
  const auto rad = static_cast<std::size_t>(i / 9);
  const auto kol = static_cast<std::size_t>(i % 9);
  const RadPlass& r = kRader[rad];
  tegnKnappFelt(w, kBoksVenstre[kol], r.boksBunn, kBoksBredde[rad][kol], kBoksHoyde, t.farge);
  QString tekst = t.tekst;
  const TastLinjer l = delTekstLinjer(tekst);
  const float x = kTekstMidt[kol];
  // DrawText moves a centred text's X to its left end: each call gets the
  // column's centre afresh.
  w.DrawText(x, r.linje1, l.linje1.toStdString(), "Fnt2", kTekstStorrelse, 2, 0);
  w.DrawText(x, r.linje2, l.linje2.toStdString(), "Fnt2", kTekstStorrelse, 2, 0);
  w.DrawText(x, r.linje3, l.linje3.toStdString(), "Fnt2", kTekstStorrelse, 2, 0);
  w.DrawText(x, r.plu, t.plu.toStdString(), "Fnt2", kPluStorrelse, 2, 0);
}

struct Bilde {
  const char* navn;
  const char* fil;
  float x, y, bredde, hoyde;
};
constexpr std::array<Bilde, 3> kBilder = {{
    {"Img1", "tastatur.bmp", 2.5f, 25.0f, 16.0f, 16.0f},
    {"Img2", "qa_logo_pdf.bmp", 13.65f, 10.6f, 4.5f, 1.2f},
    {"Img3", "kor_logo_pdf.bmp", 2.9f, 10.5f, 4.0f, 1.0f},
}};

}  // namespace

QString tastaturArkFil(const QString& programFolder) {
  return programFolder + QStringLiteral("/pdf/Korvell_Tastatur_54.pdf");
}

bool lagTastaturPdf(const QString& programFolder, const QString& enhetsNavn,
                    const std::array<Tast, kArkTaster>& taster, QString* feil) {
  const std::string fil = tastaturArkFil(programFolder).toStdString();
  if (!std::filesystem::is_directory(std::filesystem::path(fil).parent_path())) {
    if (feil) *feil = QStringLiteral("mappen %1 finnes ikke").arg(programFolder + QStringLiteral("/pdf"));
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
    std::array<bool, kBilder.size()> lastet{};
    for (std::size_t b = 0; b < kBilder.size(); ++b) {
      const std::string bmp = programFolder.toStdString() + "/img/" + kBilder[b].fil;
      try {
        lastet[b] = w.LoadImgFromBMPFile(kBilder[b].navn, bmp, 0);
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
        w.DrawImg(kBilder[b].navn, kBilder[b].x, kBilder[b].y, kBilder[b].bredde, kBilder[b].hoyde);
    }
    for (int i = 0; i < kArkTaster; ++i) {
      const Tast& t = taster[static_cast<std::size_t>(i)];
      if (i >= 47 && t.tekst == kKnappDesign) {
        tegnFunksjon(w, kFunksjonsTaster[static_cast<std::size_t>(i - 47)]);
        continue;
      }
      tegnTast(w, i, t);
    }
    for (const Funksjon& f : kFasteNavn) tegnFunksjon(w, f);
    w.EndPage();
    // "Footers" stays an empty form object, as every page names it.
    w.StartObject("Footers", 7);
    w.EndObject();
    w.ClosePDFFile();
  } catch (const std::exception& e) {
    if (feil) *feil = QString::fromStdString(e.what());
    return false;
  }
  return true;
}

}  // namespace korvell::korapp
