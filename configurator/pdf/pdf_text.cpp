// Text and graphics state operators of the content streams.
#include <cmath>
#include <stdexcept>

#include "clsPDFWriter.h"
#include "codepage.h"
#include "pdf_format.h"

namespace korvell::pdf {

namespace {
// Degrees to radians with pi taken as 3.141592, in single precision.
const float kDegree = static_cast<float>(3.141592 / 180);
}  // namespace

void clsPDFWriter::SetWordSpacing(float W) {
  RequireContent();
  wordSpacing_ = W;
  WriteLine(FormatNum(wordSpacing_) + " Tw");
}

void clsPDFWriter::SetCharSpacing(float W) {
  RequireContent();
  charSpacing_ = W;
  WriteLine(FormatNum(charSpacing_) + " Tc");
}

void clsPDFWriter::SetTextHorizontalScaling(float W) {
  RequireContent();
  horizontalScaling_ = W;
  WriteLine(FormatNum(horizontalScaling_) + " Tz");
}

void clsPDFWriter::SetTextRenderingMode(float W) {
  RequireContent();
  if (W >= 0 && W <= 2) WriteLine(FormatNum(W) + " Tr");
}

void clsPDFWriter::DrawText(float& X, float Y, std::string_view strTemp, std::string_view FontName,
                            float Fontsize, std::int32_t Align, float Rotate) {
  RequireContent();
  float x = X;
  if (Align == 1) {
    x = X - Length(strTemp, FontName, Fontsize);
  } else if (Align == 2) {
    x = X - Length(strTemp, FontName, Fontsize) / 2;
  }
  // Every line is made before the first is written, so a failure leaves no half text object.
  const std::string font = PdfName(codepage::utf8ToCp1252(FontName));
  std::string fontLine = "/" + font + " " + FormatNum(Fontsize) + " Tf";
  std::string position;
  if (Rotate == 0) {
    position = Pt(x) + " " + Pt(Y) + " Td";
  } else {
    const float angle = kDegree * Rotate;
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    position = FormatNum(c) + " " + FormatNum(s) + " " + FormatNum(-s) + " " + FormatNum(c) + " " + Pt(x) +
               " " + Pt(Y) + " Tm";
  }
  std::string text = "(" + EscapeText(codepage::utf8ToCp1252(strTemp)) + ") Tj";
  X = x;
  WriteLine("BT");
  WriteLine(fontLine);
  WriteLine(position);
  WriteLine(text);
  WriteLine("ET");
}

void clsPDFWriter::SetColor(std::int32_t RGB, const char* grayOp, const char* rgbOp) {
  RequireContent();
  if (RGB >= -255 && RGB <= 0) {
    WriteLine(FormatNum(-static_cast<double>(RGB) / 255) + grayOp);
    return;
  }
  // Truncating division and a remainder with the dividend's sign, as the colour
  // value's bytes were always taken apart.
  const std::int32_t red = RGB % 256, green = (RGB / 256) % 256, blue = (RGB / 65536) % 256;
  if (red < 0 || green < 0 || blue < 0)
    throw std::overflow_error("colour value " + std::to_string(RGB) + " has a negative component");
  WriteLine(FormatNum(red / 255.0) + " " + FormatNum(green / 255.0) + " " + FormatNum(blue / 255.0) + rgbOp);
}

void clsPDFWriter::SetColorStroke(std::int32_t RGB) {
  SetColor(RGB, " G", " RG");
}
void clsPDFWriter::SetColorFill(std::int32_t RGB) {
  SetColor(RGB, " g", " rg");
}

void clsPDFWriter::SetDash(float dash_on, float dash_off) {
  RequireContent();
  if (dash_on == 0 && dash_off == 0) {
    WriteLine("[ ] 0 d");
  } else {
    WriteLine("[" + Pt(dash_on) + " " + Pt(dash_off) + "] 0 d");
  }
}

void clsPDFWriter::SetLineWidth(float W) {
  RequireContent();
  WriteLine(Pt(W) + " w");
}

void clsPDFWriter::SetLineCap(std::int16_t W) {
  RequireContent();
  if (W >= 0 && W <= 2) WriteLine(std::to_string(W) + " J");
}

void clsPDFWriter::SetLineJoin(std::int16_t W) {
  RequireContent();
  if (W >= 0 && W <= 2) WriteLine(std::to_string(W) + " j");
}

void clsPDFWriter::SetMiterLimit(float W) {
  RequireContent();
  if (W >= 1) WriteLine(FormatNum(W) + " M");
}

}  // namespace korvell::pdf
