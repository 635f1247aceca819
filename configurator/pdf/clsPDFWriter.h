// clsPDFWriter writes one PDF 1.3 document into one file, front to back, in a
// single pass: the caller sets the properties, opens the file, loads fonts,
// images and form objects, writes each page between BeginPage and EndPage, and
// finishes with ClosePDFFile. Every indirect object goes to the file as soon as
// it is complete; the Resources and Pages objects come last so that they can
// name everything loaded before.
//
// Text parameters are UTF-8; the file holds them as Windows-1252 bytes (a
// character that code page lacks becomes "?"). Positions and sizes are in the
// user unit chosen by ScaleMode. The writer catches no error: file errors,
// overflows and refused input reach the caller as exceptions. It refuses calls
// out of order (std::logic_error) instead of writing a corrupt file, and writes
// under a temporary name that becomes the requested one only when the document
// is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font_metrics.h"

namespace korvell::pdf {

class clsPDFWriter {
 public:
  // Where an automatic file name comes from; tests replace it.
  struct Environment {
    std::function<std::tm()> localTime;  // the local time, tm_gmtoff included
    std::function<int()> randomDigit;    // 0 to 9
    std::string programFolder;           // the folder of the running program
  };

  clsPDFWriter();
  ~clsPDFWriter();  // a document that was not closed is discarded
  clsPDFWriter(const clsPDFWriter&) = delete;
  clsPDFWriter& operator=(const clsPDFWriter&) = delete;

  // --- Document properties; set them before InitPDFFile.
  void EncodeASCII85(bool vData);
  void Margin(float vData);       // user units, stored in points
  void PaperWidth(float vData);   // user units, stored in points
  void PaperHeight(float vData);  // user units, stored in points
  std::int16_t Pages() const;
  void ScaleMode(std::int32_t New_ScaleMode);     // 0 point, 1 inch, 2 mm, 3 cm
  void PaperSize(std::int32_t New_PaperSize);     // 0 A4, 1 A3, 2 Letter, 3 612 x 864 pt
  void Orientation(std::int32_t NewOrientation);  // 1 turns every page by 90 degrees
  void Title(std::string_view New_Title);

  // --- Document and pages.
  // An empty name is replaced by "~<hex>.pdf" in the program's folder and handed back.
  void InitPDFFile(std::string& strFileName);
  void ClosePDFFile();
  std::int16_t BeginPage();
  void EndPage();

  // --- Text and graphics state (inside a page or form object).
  void SetWordSpacing(float W);
  void SetCharSpacing(float W);
  void SetTextHorizontalScaling(float W);
  void SetTextRenderingMode(float W);
  // Align 1: X is the right end of the text, 2: its centre, else its left end.
  // The left end is written back into X.
  void DrawText(float& X, float Y, std::string_view strTemp, std::string_view FontName, float Fontsize,
                std::int32_t Align = 0, float Rotate = 0);
  // For an X the caller does not want back (a constant or a copy).
  void DrawText(const float& X, float Y, std::string_view strTemp, std::string_view FontName, float Fontsize,
                std::int32_t Align = 0, float Rotate = 0) {
    float x = X;
    DrawText(x, Y, strTemp, FontName, Fontsize, Align, Rotate);
  }
  // RGB: 0 to -255 a gray level (black to white), else red + 256 green + 65536 blue.
  void SetColorStroke(std::int32_t RGB);
  void SetColorFill(std::int32_t RGB);
  void SetDash(float dash_on, float dash_off = 0);
  void SetLineWidth(float W);
  void SetLineCap(std::int16_t W);
  void SetLineJoin(std::int16_t W);
  void SetMiterLimit(float W);

  // --- Paths and shapes. Options: 1 stroke, 2 close, 4 fill.
  void MoveTo(float X, float Y);
  void LineTo(float X, float Y, std::int32_t Options = 1);
  // A rounded rectangle when Ray > 0; the radius, clamped to half the width and
  // height, is written back into Ray.
  void Rectangle(float X, float Y, float xdim, float ydim, std::int32_t Options = 1) {
    float ray = 0;
    Rectangle(X, Y, xdim, ydim, Options, ray);
  }
  void Rectangle(float X, float Y, float xdim, float ydim, std::int32_t Options, float& Ray);
  void Rectangle(float X, float Y, float xdim, float ydim, std::int32_t Options, const float& Ray) {
    float ray = Ray;
    Rectangle(X, Y, xdim, ydim, Options, ray);
  }
  void Curve(float X1, float Y1, float X2, float Y2, float X3, float Y3, std::int32_t Options = 1);
  void DrawCircle(float X, float Y, float Ray, std::int32_t Options = 1);
  // A filled arc is always a pie: the fill flag writes true into Pie. An arc
  // whose Quality (step in degrees) never reaches EndAngle is refused with
  // std::invalid_argument, one of more than a million points with
  // std::length_error, before anything is written.
  void Arc(float X, float Y, float Ray, float StartAngle = 0, float EndAngle = 360, float Ratio = 1) {
    bool pie = false;
    Arc(X, Y, Ray, StartAngle, EndAngle, Ratio, pie);
  }
  void Arc(float X, float Y, float Ray, float StartAngle, float EndAngle, float Ratio, bool& Pie,
           float Rotate = 0, std::int16_t Quality = 1, std::int32_t Options = 1);
  void Arc(float X, float Y, float Ray, float StartAngle, float EndAngle, float Ratio, const bool& Pie,
           float Rotate = 0, std::int16_t Quality = 1, std::int32_t Options = 1) {
    bool pie = Pie;
    Arc(X, Y, Ray, StartAngle, EndAngle, Ratio, pie, Rotate, Quality, Options);
  }

  // --- Images (loaded outside pages and form objects). ColorSpace 0 colour, else gray.
  // False when the file does not start with "BM" or does not exist in an
  // existing folder (nothing is written then); BmpError for a file that starts
  // with "BM" but is not a bitmap this reader takes.
  bool LoadImgFromBMPFile(std::string_view Name, const std::string& FileName, std::int32_t ColorSpace);
  // ImgBPP 1, 4, 8 (palette pictures) or 24; rows bottom first. Buffers shorter
  // than the picture needs are refused with std::invalid_argument.
  void LoadImgFromArray(std::string_view Name, std::span<const std::uint8_t> ImgBuf,
                        std::span<const std::uint8_t> ImgColor, std::int32_t imgWidth, std::int32_t imgHeight,
                        std::uint8_t ImgBPP, std::int32_t ColorSpace);
  // Top-left corner at (DestX, DestY).
  void DrawImg(std::string_view Name, float DestX, float DestY, float imgWidth, float imgHeight);

  // --- Fonts (loaded outside pages and form objects). Options 0 regular, 1 bold,
  // 2 italic, 3 bold italic.
  void LoadFontStandard(std::string_view Name, std::string_view BaseFont, std::int32_t Options = 0);
  void LoadFont(std::string_view Name, std::string_view BaseFont, std::int32_t Options = 0);
  // Width of the phrase in a font loaded by LoadFont, in user units; 0 for other names.
  float Length(std::string_view Phrase, std::string_view FontName, float Fontsize) const;

  // --- Form objects. Options select the pages that draw the object at their start:
  // 7 every page, bit 2 even pages, bit 4 odd pages, with bit 8 not page 1.
  void StartObject(std::string_view Name, std::int32_t Options);
  void EndObject();
  void DrawObject(std::string_view Name);

  // --- For tests and callers that need them.
  void SetEnvironment(Environment env) { env_ = std::move(env); }
  const std::string& FontIndex() const { return fontIndex_; }
  float ToPoints(float value) const;
  float FromPoints(float value) const;

 private:
  enum class Stream { None, Page, Form };

  void RequireFile() const;
  void RequireOutsideContent(const char* what) const;
  void RequireContent() const;
  void ResetDocument();
  void Discard() noexcept;
  void WriteRaw(std::string_view bytes);
  void WriteLine(std::string_view text);
  std::int16_t BeginObj(std::int32_t& number);
  std::int16_t BeginObj() {
    std::int32_t n = 0;
    return BeginObj(n);
  }
  void EndObj();
  void EndStream();
  void DrawPageObjects();
  void PaintPath(std::int32_t Options);
  void SetColor(std::int32_t RGB, const char* grayOp, const char* rgbOp);
  std::string Pt(float value) const;  // converted to points and formatted

  // Properties.
  std::string title_;  // UTF-8
  float pageWidth_ = 595.2f;
  float pageHeight_ = 842.0f;
  std::int32_t scaleMode_ = 0;
  std::int32_t orientation_ = 0;
  float margin_ = 0;
  bool ascii85_ = false;

  // The open document.
  std::FILE* file_ = nullptr;
  std::string fileName_;
  std::string tempName_;
  std::uint64_t offset_ = 0;  // bytes written so far
  Stream stream_ = Stream::None;
  std::uint64_t streamMark_ = 0;
  std::int16_t pageCount_ = 0;
  std::string pageList_;
  std::string fontList_, imageList_, formList_;
  std::int32_t highestObject_ = 0;
  std::vector<std::uint64_t> xref_;  // offset by object number; index 0 unused

  struct FormEntry {
    std::string name;
    std::int32_t flags;
  };
  std::vector<FormEntry> forms_;

  struct LoadedFont {
    std::string name;  // as given, Windows-1252
    FontRecord record;
  };
  std::vector<LoadedFont> fonts_;
  std::string fontIndex_;

  // Text state. Horizontal scaling starts at 100, PDF's own start value, so that
  // text measured before the first page is measured right.
  float wordSpacing_ = 0;
  float charSpacing_ = 0;
  float horizontalScaling_ = 100;

  Environment env_;
};

}  // namespace korvell::pdf
