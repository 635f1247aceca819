// Bitmap files, image objects, ASCII85 streams and drawing images.
#include <regex>

#include "bmp_fixture.h"
#include "bmp_reader.h"
#include "pdf_test_util.h"

using namespace pdftest;
using namespace korvell::pdf;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::array<std::uint8_t, 3>> GrayRamp(int entries) {
  std::vector<std::array<std::uint8_t, 3>> p;
  for (int i = 0; i < entries; ++i) {
    auto v = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    p.push_back({v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(i)});
  }
  return p;
}

}  // namespace

class Images : public PdfTest {};

TEST_F(Images, RowsLoseTheirPaddingAndKeepBottomFirstOrder) {
  struct Case {
    std::uint16_t bpp;
    int width;
    size_t fileRow;
    size_t bufferRow;
  } cases[] = {{24, 3, 12, 9}, {1, 33, 8, 5}, {1, 8, 4, 1}, {4, 7, 4, 4}, {8, 5, 8, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpp) + " bits, width " + std::to_string(c.width));
    BmpSpec spec;
    spec.width = c.width;
    spec.height = 3;
    spec.bpp = c.bpp;
    if (c.bpp <= 8) spec.palette = GrayRamp(1 << c.bpp);
    spec.pixel = [&](int x, int y) -> std::uint32_t {
      if (c.bpp == 24) return 0x010203u * static_cast<std::uint32_t>(y + 1) + static_cast<std::uint32_t>(x);
      return static_cast<std::uint32_t>(x + y) % (1u << c.bpp);
    };
    const std::string file = MakeBmp(spec);
    const size_t paletteBytes = c.bpp <= 8 ? 4u << c.bpp : 0;
    ASSERT_EQ(file.size(), 54 + paletteBytes + 3 * c.fileRow);
    auto img = ReadBMPData(Bytes(file), 0);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width, c.width);
    EXPECT_EQ(img->Height, 3);
    EXPECT_EQ(img->BPP, c.bpp);
    ASSERT_EQ(img->ImgBuf.size(), 3 * c.bufferRow);
    for (int y = 0; y < 3; ++y) {
      // The buffer row y equals the file row y without its padding (24 bits: turned to red, green, blue).
      const std::uint8_t* in = Bytes(file).data() + 54 + paletteBytes + y * c.fileRow;
      const std::uint8_t* out = img->ImgBuf.data() + y * c.bufferRow;
      if (c.bpp == 24) {
        for (int x = 0; x < c.width; ++x) {
          EXPECT_EQ(out[3 * x], in[3 * x + 2]);
          EXPECT_EQ(out[3 * x + 2], in[3 * x]);
        }
      } else {
        EXPECT_TRUE(std::equal(out, out + c.bufferRow, in));
      }
    }
    if (c.bpp <= 8) {
      EXPECT_EQ(img->ImgColor.size(), 3u << c.bpp);
      EXPECT_EQ(ReadBMPData(Bytes(file), 1)->ImgColor.size(), 1u << c.bpp);
    }
  }
}

TEST_F(Images, GrayValuesAndTopDownAndLongerHeaders) {
  EXPECT_EQ(GrayOf(255, 255, 255), 255);  // 263 before the limit
  EXPECT_EQ(GrayOf(255, 0, 0), 84);
  EXPECT_EQ(GrayOf(0, 0, 0), 0);

  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.pixel = [](int x, int y) -> std::uint32_t { return y == 1 ? 0xFF0000u : (x ? 0xFFFFFFu : 0x000000u); };
  auto bottomUp = ReadBMPData(Bytes(MakeBmp(spec)), 1);
  ASSERT_TRUE(bottomUp);
  EXPECT_EQ(bottomUp->ImgBuf, (std::vector<std::uint8_t>{0, 255, 84, 84}));
  spec.height = -2;
  spec.headerSize = 124;  // a version 5 header
  auto topDown = ReadBMPData(Bytes(MakeBmp(spec)), 1);
  ASSERT_TRUE(topDown);
  EXPECT_EQ(topDown->Height, 2);
  EXPECT_EQ(topDown->ImgBuf, bottomUp->ImgBuf);
}

TEST_F(Images, MalformedBitmapsAreRefused) {
  BmpSpec good;
  good.width = 4;
  good.height = 4;
  good.bpp = 8;
  good.palette = GrayRamp(256);
  const std::string base = MakeBmp(good);
  ASSERT_TRUE(ReadBMPData(Bytes(base), 0));
  struct Case {
    const char* name;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"headers cut", [](std::string& s) { s.resize(40); }},
      {"pixel data cut", [](std::string& s) { s.resize(s.size() - 1); }},
      {"palette cut", [](std::string& s) { s.resize(54 + 100); }},
      {"core header", [](std::string& s) { Put32(s, 14, 12); }},
      {"header longer than file", [](std::string& s) { Put32(s, 14, 0x7FFFFFF0); }},
      {"16 bits", [](std::string& s) { s[28] = 16; }},
      {"0 bits", [](std::string& s) { s[28] = 0; }},
      {"run-length", [](std::string& s) { Put32(s, 30, 1); }},
      {"zero width", [](std::string& s) { Put32(s, 18, 0); }},
      {"negative width", [](std::string& s) { Put32(s, 18, static_cast<std::uint32_t>(-4)); }},
      {"zero height", [](std::string& s) { Put32(s, 22, 0); }},
      {"smallest height", [](std::string& s) { Put32(s, 22, 0x80000000u); }},
      {"huge",
       [](std::string& s) {
         Put32(s, 18, 100000);
         Put32(s, 22, 100000);
       }},
      {"data offset past the end", [](std::string& s) { Put32(s, 10, 0xFFFFFFF0u); }},
      {"data offset inside the headers", [](std::string& s) { Put32(s, 10, 20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = base;
    c.spoil(bad);
    EXPECT_THROW(ReadBMPData(Bytes(bad), 0), BmpError);
  }
  // Not a bitmap at all: no error, just no picture.
  EXPECT_FALSE(ReadBMPData(Bytes("GIF89a"), 0));
  EXPECT_FALSE(ReadBMPData(Bytes(""), 0));
  // Fewer palette entries in the file: the others are black.
  std::string few = base;
  Put32(few, 46, 2);
  auto img = ReadBMPData(Bytes(few), 0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->ImgColor[3 * 1 + 0], 1);  // entry 1 from the file (ramp: red 1)
  EXPECT_EQ(img->ImgColor[3 * 2 + 1], 0);  // entry 2 not in the file
}

TEST_F(Images, LoadingFromFiles) {
  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  WriteFile(Path("ok.bmp"), MakeBmp(spec));
  WriteFile(Path("not.bmp"), "PK\x03\x04 not a bitmap at all, but long enough to have headers..........");
  std::string bad = MakeBmp(spec);
  bad.resize(bad.size() - 3);
  WriteFile(Path("cut.bmp"), bad);

  clsPDFWriter w;
  std::string name = Path("files.pdf").string();
  w.InitPDFFile(name);
  EXPECT_FALSE(w.LoadImgFromBMPFile("A", Path("not.bmp").string(), 0));
  EXPECT_FALSE(w.LoadImgFromBMPFile("B", Path("missing.bmp").string(), 0));
  EXPECT_THROW(w.LoadImgFromBMPFile("C", Path("nofolder/x.bmp").string(), 0), std::system_error);
  EXPECT_THROW(w.LoadImgFromBMPFile("D", dir_.string(), 0), std::system_error);  // a folder
  try {
    w.LoadImgFromBMPFile("E", Path("cut.bmp").string(), 0);
    ADD_FAILURE() << "a truncated file was taken";
  } catch (const BmpError& e) {
    EXPECT_NE(std::string(e.what()).find("cut.bmp"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(w.LoadImgFromBMPFile("Ok", Path("ok.bmp").string(), 0));
  w.ClosePDFFile();
  const std::string pdf = ReadFile(name);
  // Only the good picture was written: objects 5 (image) and 6 (length).
  EXPECT_NE(pdf.find("/XObject <<\r/Ok 5 0 R \r\r>>"), std::string::npos);
  EXPECT_EQ(pdf.find("7 0 obj"), std::string::npos);
  EXPECT_EQ(QpdfProblems(name), "");
}

TEST_F(Images, ImageObjectsWithAndWithoutASCII85) {
  for (bool a85 : {false, true}) {
    SCOPED_TRACE(a85 ? "ASCII85" : "raw");
    std::vector<std::uint8_t> zeros(4, 0);
    std::vector<std::uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i / 3);
    fs::path p = Write(
        a85 ? "a85.pdf" : "raw.pdf",
        [&](clsPDFWriter& w) {
          w.LoadImgFromArray("G4", zeros, {}, 4, 1, 24, 1);                      // 4 gray bytes
          w.LoadImgFromArray("G1", std::span(zeros).first(1), {}, 1, 1, 24, 1);  // 1 gray byte
          w.LoadImgFromArray("P8", zeros, palette, 2, 2, 8, 0);  // 4 indices, 768 palette bytes
          w.BeginPage();
          w.DrawImg("G4", 10, 100, 40, 10);
          w.DrawImg("P8", 100, 100, 20, 20);
          w.EndPage();
        },
        [&](clsPDFWriter& w) { w.EncodeASCII85(a85); });
    const std::string pdf = ReadFile(p);
    if (a85) {
      // /Length counts the whole encoded text, "~>" included.
      EXPECT_NE(pdf.find("/Height 1\r/Filter /ASCII85Decode\r\n/BitsPerComponent 8\r/ColorSpace /DeviceGray\r"
                         "/Length 6 0 R\r\n>>\rstream\r\nz~>\rendstream\r\nendobj\r\n6 0 obj\r\n3\r\nendobj"),
                std::string::npos);
      EXPECT_NE(pdf.find("stream\r\n!!~>\rendstream\r\nendobj\r\n8 0 obj\r\n4\r\nendobj"), std::string::npos);
      EXPECT_NE(pdf.find("<</Filter /ASCII85Decode\r/Length 962 >>\rstream\r\n"), std::string::npos);
    } else {
      EXPECT_NE(pdf.find("/Length 6 0 R\r\n>>\rstream\r\n" + std::string(4, '\0') +
                         "\rendstream\r\nendobj\r\n6 0 obj\r\n4\r\nendobj"),
                std::string::npos);
      EXPECT_NE(pdf.find("<</Length 768 >>\rstream\r\n"), std::string::npos);
    }
    EXPECT_NE(pdf.find("/BitsPerComponent 8\r/ColorSpace [/Indexed /DeviceRGB 255 11 0 R]\r/Length 10 0 R"),
              std::string::npos);
    EXPECT_NE(pdf.find("/ProcSet [/PDF /Text /ImageB /ImageC /ImageI ]\r/XObject <<\r/G4 5 0 R \r/G1 7 0 R \r"
                       "/P8 9 0 R \r\r>>"),
              std::string::npos);
    EXPECT_EQ(QpdfProblems(p), "");
    Result render = Shell("pdftoppm -r 20 " + Quote(p) + " " + Quote(Path("r")));
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.out, "") << "poppler complains";
  }
  // Refused arrays write nothing.
  clsPDFWriter w;
  std::string name = Path("refused.pdf").string();
  w.InitPDFFile(name);
  std::vector<std::uint8_t> px(12);
  EXPECT_THROW(w.LoadImgFromArray("X", px, {}, 2, 2, 16, 0), std::invalid_argument);
  EXPECT_THROW(w.LoadImgFromArray("X", px, {}, 3, 2, 24, 0), std::invalid_argument);
  EXPECT_THROW(w.LoadImgFromArray("X", px, px, 2, 2, 4, 0),
               std::invalid_argument);  // 16 colours need 48 bytes
  EXPECT_THROW(w.LoadImgFromArray("X", px, {}, 0, 2, 24, 0), std::invalid_argument);
  w.ClosePDFFile();
  EXPECT_EQ(ReadFile(name).find("/Subtype /Image"), std::string::npos);
}

TEST_F(Images, DrawImgLine) {
  auto lines = PageLines([](clsPDFWriter& w) {
    w.ScaleMode(3);
    w.DrawImg("Img1", 2.5f, 25, 16, 16);
    w.ScaleMode(0);
    w.DrawImg("Neg", 0, 0, 10, -5);
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"q\r453.543  0 0 -453.543 70.866 708.661 cm\r/Img1 Do\rQ",
                                             "q\r10  0 0 5 0 0 cm\r/Neg Do\rQ"}));
}

TEST_F(Images, EveryDepthListedAndRenderedUpright) {
  // Each picture: top half one colour, bottom half another, so a picture turned
  // upside down shows at once.
  struct Pic {
    const char* name;
    std::uint16_t bpp;
    std::int32_t colorSpace;
    const char* color;  // pdfimages' colour column
    int bpc;
    const char* top;  // rendered colour of the top half
    const char* bottom;
  } pics[] = {
      {"Rgb24", 24, 0, "rgb", 8, "255,0,0", "0,0,255"}, {"Gray24", 24, 1, "gray", 8, "84,84,84", "28,28,28"},
      {"Pal8", 8, 0, "index", 8, "255,0,0", "0,0,255"}, {"Pal4", 4, 0, "index", 4, "255,0,0", "0,0,255"},
      {"Pal1", 1, 0, "index", 1, "255,0,0", "0,0,255"}, {"Gray1", 1, 1, "index", 1, "84,84,84", "28,28,28"},
  };
  for (bool a85 : {false, true}) {
    SCOPED_TRACE(a85 ? "ASCII85" : "raw");
    for (const Pic& pic : pics) {
      BmpSpec spec;
      spec.width = 20;
      spec.height = 10;
      spec.bpp = pic.bpp;
      if (pic.bpp <= 8) spec.palette = {{0, 0, 255}, {255, 0, 0}};
      spec.pixel = [&](int, int y) -> std::uint32_t {
        const bool top = y >= 5;
        if (pic.bpp == 24) return top ? 0xFF0000u : 0x0000FFu;
        return top ? 1u : 0u;
      };
      WriteFile(Path(std::string(pic.name) + ".bmp"), MakeBmp(spec));
    }
    fs::path p = Write(
        "depths.pdf",
        [&](clsPDFWriter& w) {
          for (const Pic& pic : pics)
            ASSERT_TRUE(w.LoadImgFromBMPFile(pic.name, Path(std::string(pic.name) + ".bmp").string(),
                                             pic.colorSpace));
          w.BeginPage();
          for (size_t i = 0; i < std::size(pics); ++i)
            w.DrawImg(pics[i].name, 50 + 80 * static_cast<float>(i), 800, 60, 30);
          w.EndPage();
        },
        [&](clsPDFWriter& w) { w.EncodeASCII85(a85); });
    EXPECT_EQ(QpdfProblems(p), "");

    Result list = Shell("pdfimages -list " + Quote(p));
    ASSERT_EQ(list.status, 0) << list.out;
    for (const Pic& pic : pics) {
      std::regex row(std::string("image\\s+20\\s+10\\s+") + pic.color + "\\s+" +
                     (pic.color == std::string("rgb") ? "3" : "1") + "\\s+" + std::to_string(pic.bpc) +
                     "\\s");
      EXPECT_TRUE(std::regex_search(list.out, row)) << pic.name << "\n" << list.out;
    }
    std::smatch m;
    std::string rest = list.out;
    int count = 0;
    while (std::regex_search(rest, m, std::regex("\n\\s+1\\s+\\d+ image"))) {
      ++count;
      rest = m.suffix();
    }
    EXPECT_EQ(count, 6);

    Result r = Shell("pdftoppm -r 72 " + Quote(p) + " " + Quote(Path("depths")));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const Rendering page(Path("depths-1.ppm"));
    ASSERT_TRUE(page.valid());
    auto pixel = [&](int x, int yDown) { return page.Pixel(x, yDown); };
    for (size_t i = 0; i < std::size(pics); ++i) {
      // Top-left corner at (50 + 80 i, 800): rows 42..72 of the rendering.
      const int x = 50 + 80 * static_cast<int>(i) + 30;
      EXPECT_EQ(pixel(x, 42 + 7), pics[i].top) << pics[i].name;
      EXPECT_EQ(pixel(x, 42 + 23), pics[i].bottom) << pics[i].name;
      EXPECT_EQ(pixel(x, 42 + 35), "255,255,255") << pics[i].name;  // below the picture
    }
  }
}
