// Image XObjects from bitmap files and pixel arrays.
#include <stdexcept>

#include "bmp_reader.h"
#include "clsPDFWriter.h"
#include "codepage.h"
#include "pdf_format.h"

namespace korvell::pdf {

bool clsPDFWriter::LoadImgFromBMPFile(std::string_view Name, const std::string& FileName,
                                      std::int32_t ColorSpace) {
  RequireOutsideContent("loading an image");
  std::optional<BmpImage> img = ReadBMPFile(FileName, ColorSpace);
  if (!img) return false;
  LoadImgFromArray(Name, img->ImgBuf, img->ImgColor, img->Width, img->Height, img->BPP, ColorSpace);
  return true;
}

void clsPDFWriter::LoadImgFromArray(std::string_view Name, std::span<const std::uint8_t> ImgBuf,
                                    std::span<const std::uint8_t> ImgColor, std::int32_t imgWidth,
                                    std::int32_t imgHeight, std::uint8_t ImgBPP, std::int32_t ColorSpace) {
  RequireOutsideContent("loading an image");
  if (ImgBPP != 1 && ImgBPP != 4 && ImgBPP != 8 && ImgBPP != 24)
    throw std::invalid_argument("image with " + std::to_string(ImgBPP) + " bits per pixel (1, 4, 8 or 24)");
  if (imgWidth <= 0 || imgHeight <= 0)
    throw std::invalid_argument("image size " + std::to_string(imgWidth) + " x " + std::to_string(imgHeight));
  const bool colour = ColorSpace == 0;
  const std::uint64_t w = static_cast<std::uint64_t>(imgWidth), h = static_cast<std::uint64_t>(imgHeight);
  const std::uint64_t row = ImgBPP == 24 ? w * (colour ? 3 : 1) : (w * ImgBPP + 7) / 8;
  if (ImgBuf.size() < row * h)
    throw std::invalid_argument("image buffer of " + std::to_string(ImgBuf.size()) +
                                " bytes, the picture needs " + std::to_string(row * h));
  const std::uint32_t entries = ImgBPP <= 8 ? 1u << ImgBPP : 0;
  const size_t paletteBytes = entries * (colour ? 3u : 1u);
  if (ImgColor.size() < paletteBytes)
    throw std::invalid_argument("palette of " + std::to_string(ImgColor.size()) +
                                " bytes, the picture needs " + std::to_string(paletteBytes));

  const std::string name = PdfName(codepage::utf8ToCp1252(Name));
  const std::string space = colour ? "DeviceRGB" : "DeviceGray";
  const auto pixels = ImgBuf.first(static_cast<size_t>(row * h));

  const std::int16_t d = BeginObj();
  WriteLine("<<\r/Type /XObject\r/Subtype /Image\r/Name /" + name + "\r/Width " + std::to_string(imgWidth) +
            "\r/Height " + std::to_string(imgHeight) + (ascii85_ ? "\r/Filter /ASCII85Decode" : ""));
  if (ImgBPP == 24) {
    WriteLine("/BitsPerComponent 8\r/ColorSpace /" + space + "\r/Length " + std::to_string(d + 1) + " 0 R");
  } else {
    WriteLine("/BitsPerComponent " + std::to_string(ImgBPP) + "\r/ColorSpace [/Indexed /" + space + " " +
              std::to_string(entries - 1) + " " + std::to_string(d + 2) + " 0 R]\r/Length " +
              std::to_string(d + 1) + " 0 R");
  }
  // /Length counts every byte of the stream data, the closing "~>" of ASCII85 included.
  std::uint64_t length;
  WriteRaw(">>\rstream\r\n");
  if (ascii85_) {
    const std::string text = ToASCII85(pixels);
    WriteRaw(text);
    length = text.size();
  } else {
    WriteRaw(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
    length = pixels.size();
  }
  WriteLine("\rendstream");
  EndObj();
  imageList_ += "/" + name + " " + std::to_string(d) + " 0 R \r";

  BeginObj();
  WriteLine(std::to_string(length));
  EndObj();

  if (ImgBPP <= 8) {
    const auto palette = ImgColor.first(paletteBytes);
    const std::string text = ascii85_
                                 ? ToASCII85(palette)
                                 : std::string(reinterpret_cast<const char*>(palette.data()), palette.size());
    BeginObj();
    WriteLine(std::string("<<") + (ascii85_ ? "/Filter /ASCII85Decode\r" : "") + "/Length " +
              std::to_string(text.size()) + " >>\rstream\r\n" + text + "\rendstream");
    EndObj();
  }
}

void clsPDFWriter::DrawImg(std::string_view Name, float DestX, float DestY, float imgWidth, float imgHeight) {
  RequireContent();
  // The matrix w 0 0 -h x y turns the bottom-first rows the right way up; -h is
  // formatted as one number so that a negative height stays a PDF number.
  WriteLine("q\r" + Pt(imgWidth) + "  0 0 " + FormatNum(-ToPoints(imgHeight)) + " " + Pt(DestX) + " " +
            Pt(DestY) + " cm\r/" + PdfName(codepage::utf8ToCp1252(Name)) + " Do\rQ");
}

}  // namespace korvell::pdf
