// Fonts: Type1 fonts by name, non-embedded TrueType fonts with built-in widths,
// and text measuring.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "clsPDFWriter.h"
#include "codepage.h"
#include "pdf_format.h"

namespace korvell::pdf {

namespace {

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

void clsPDFWriter::LoadFontStandard(std::string_view Name, std::string_view BaseFont, std::int32_t Options) {
  RequireOutsideContent("loading a font");
  const std::string name = PdfName(codepage::utf8ToCp1252(Name));
  const std::string base = WithoutBlanks(codepage::utf8ToCp1252(BaseFont));
  const char* suffix = Options == 1 ? ",Bold" : Options == 3 ? ",BoldItalic" : Options == 2 ? ",Italic" : "";
  const std::int16_t n = BeginObj();
  WriteLine("<< /Type /Font /Subtype /Type1 /Name /" + name + " /BaseFont /" + base + suffix +
            " /Encoding /WinAnsiEncoding >>");
  EndObj();
  fontList_ += "/" + name + " " + std::to_string(n) + " 0 R \r";
}

void clsPDFWriter::LoadFont(std::string_view Name, std::string_view BaseFont, std::int32_t Options) {
  RequireOutsideContent("loading a font");
  if (fonts_.size() >= 32767) throw std::overflow_error("clsPDFWriter: more than 32767 fonts");
  std::string family = WithoutBlanks(codepage::utf8ToCp1252(BaseFont));
  for (char& c : family) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  // The lookup refuses a bad style before anything is written or recorded.
  FontRecord record = family == "TIMESNEWROMAN" ? TimesNewRomanMetrics(Options)
                      : family == "COURIERNEW"  ? CourierNewMetrics(Options)
                      : family == "SYMBOL"      ? SymbolMetrics(Options)
                                                : ArialMetrics(Options);
  const std::string name = codepage::utf8ToCp1252(Name);

  const std::int16_t n = BeginObj();
  WriteLine("<< /Type /Font \r/Subtype /TrueType\r/Name /" + PdfName(name) + "\r/BaseFont /" +
            record.BaseFont + "\r/FirstChar " + std::to_string(record.FirstChar) + "\r/LastChar " +
            std::to_string(record.LastChar) + "\r/FontDescriptor " + std::to_string(n + 1) +
            " 0 R\r/Encoding /WinAnsiEncoding\r/Widths [");
  std::string line;
  int inLine = 0;
  for (int code = record.FirstChar; code <= record.LastChar; ++code) {
    line += FormatNum(record.Widths[code]);
    line += ' ';
    if (++inLine == 16 || code == record.LastChar) {
      WriteLine(line);
      line.clear();
      inLine = 0;
    }
  }
  WriteLine("] >>");
  EndObj();
  fontList_ += "/" + PdfName(name) + " " + std::to_string(n) + " 0 R \r";
  fonts_.push_back({name, record});
  char number[8];
  std::snprintf(number, sizeof number, "%04d", static_cast<int>(fonts_.size() % 10000));
  fontIndex_ += "<" + name + ">" + number + ";";

  BeginObj();
  WriteLine("<<\r/Type /FontDescriptor\r/FontName /" + record.BaseFont + "\r" + record.Descriptor + "\r>>");
  EndObj();
}

float clsPDFWriter::Length(std::string_view Phrase, std::string_view FontName, float Fontsize) const {
  const std::string phrase = codepage::utf8ToCp1252(Phrase);
  if (phrase.size() > 32767) throw std::overflow_error("clsPDFWriter: text of more than 32767 characters");
  const std::string name = codepage::utf8ToCp1252(FontName);
  // The first font loaded under the name, whatever its letter case.
  const FontRecord* record = nullptr;
  for (const LoadedFont& f : fonts_) {
    if (SameName(f.name, name)) {
      record = &f.record;
      break;
    }
  }
  if (!record) return 0;
  float sum = 0, spaces = 0;
  for (unsigned char code : phrase) {
    sum += static_cast<float>(code >= record->FirstChar && code <= record->LastChar ? record->Widths[code]
                                                                                    : record->MissingWidth);
    if (code == 32) spaces += 1;
  }
  const double n = static_cast<double>(phrase.size());
  const float width = static_cast<float>((static_cast<double>(sum) * Fontsize / 1000 +
                                          spaces * static_cast<double>(wordSpacing_) +
                                          n * static_cast<double>(charSpacing_)) *
                                         (static_cast<double>(horizontalScaling_) / 100));
  if (!std::isfinite(width)) throw std::overflow_error("clsPDFWriter: text width out of range");
  return FromPoints(width);
}

}  // namespace korvell::pdf
