// The document structure: objects, cross-reference table, pages, boxes, the
// file name, form objects and the guards against calls out of order.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <regex>

#include "pdf_test_util.h"

using namespace pdftest;

namespace {

// Offsets of "N 0 obj" lines found in the bytes, by object number.
std::map<int, size_t> ObjectOffsets(const std::string& pdf) {
  std::map<int, size_t> found;
  std::regex obj("(^|\n)(\\d+) 0 obj\r\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), obj); it != std::sregex_iterator(); ++it)
    found[std::stoi((*it)[2])] = static_cast<size_t>(it->position(2));
  return found;
}

// Checks the cross-reference table against the bytes: 20-byte lines, offsets
// of the objects, startxref at "xref", the size in the trailer, the file end.
void ExpectConsistentXref(const std::string& pdf, int objects) {
  const size_t xref = pdf.rfind("xref\r\n0 ");
  ASSERT_NE(xref, std::string::npos);
  const size_t sx = pdf.find("startxref\r");
  ASSERT_NE(sx, std::string::npos);
  EXPECT_EQ(std::stoul(pdf.substr(sx + 10)), xref);
  const size_t table = pdf.find("\r\n", xref + 6) + 2;
  EXPECT_EQ(pdf.substr(xref, table - xref), "xref\r\n0 " + std::to_string(objects + 1) + "\r\n");
  EXPECT_EQ(pdf.substr(table, 20), "0000000000 65535 f\r\n");
  auto offsets = ObjectOffsets(pdf);
  ASSERT_EQ(static_cast<int>(offsets.size()), objects);
  for (int i = 1; i <= objects; ++i) {
    const std::string line = pdf.substr(table + 20 * i, 20);
    EXPECT_EQ(line.substr(10), " 00000 n\r\n") << "object " << i;
    EXPECT_EQ(std::stoul(line.substr(0, 10)), offsets[i]) << "object " << i;
  }
  EXPECT_NE(pdf.find("/Size " + std::to_string(objects + 1) + "\r"), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 8), "%%EOF\r\r\n");
}

}  // namespace

class Document : public PdfTest {};

TEST_F(Document, EmptyDocumentIsCompleteAndValid) {
  fs::path p = Write("empty.pdf", [](clsPDFWriter&) {});
  const std::string pdf = ReadFile(p);
  ExpectGolden(p, "empty.pdf");
  EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.3\r\n");
  // Info, Catalog, then Resources (4) before Pages (3).
  auto off = ObjectOffsets(pdf);
  EXPECT_TRUE(off[1] < off[2] && off[2] < off[4] && off[4] < off[3]);
  EXPECT_NE(pdf.find("4 0 obj\r\n<<\r/ProcSet [/PDF /Text ]\r>>\r\nendobj"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 0\r"), std::string::npos);
  EXPECT_NE(pdf.find("/Kids [ ]\r"), std::string::npos);
  EXPECT_NE(pdf.find("/Title (\\(uten tittel\\))\r"), std::string::npos);
  EXPECT_NE(pdf.find("/Creator  (clsPDFWriter)\r"), std::string::npos);
  EXPECT_NE(pdf.find("/CreationDate (D:20261205143326+01'00')\r"), std::string::npos);
  ExpectConsistentXref(pdf, 4);
  // pdfinfo refuses documents without pages; qpdf checks them.
  EXPECT_EQ(QpdfProblems(p), "");
}

TEST_F(Document, OnePageWithStandardFont) {
  fs::path p = Write("onepage.pdf", [](clsPDFWriter& w) {
    w.LoadFontStandard("F1", "Helvetica", 1);
    EXPECT_EQ(w.BeginPage(), 1);
    w.EndPage();
  });
  ExpectGolden(p, "onepage.pdf");
  const std::string pdf = ReadFile(p);
  ExpectConsistentXref(pdf, 8);  // font 5, page 6, content 7, length 8
  EXPECT_NE(pdf.find("5 0 obj\r\n<< /Type /Font /Subtype /Type1 /Name /F1 /BaseFont /Helvetica,Bold "
                     "/Encoding /WinAnsiEncoding >>\r\nendobj"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Kids [6 0 R  ]\r"), std::string::npos);
  EXPECT_NE(
      pdf.find("7 0 obj\r\n<< /Length 8 0 R >>\rstream\r\nendstream\r\nendobj\r\n8 0 obj\r\n0\r\nendobj"),
      std::string::npos);
  EXPECT_EQ(QpdfProblems(p), "");

  // qpdf's own reading of the cross-reference table agrees with ours.
  Result xref = Shell("qpdf --show-xref " + Quote(p));
  ASSERT_EQ(xref.status, 0) << xref.out;
  auto offsets = ObjectOffsets(pdf);
  for (auto [obj, off] : offsets)
    EXPECT_NE(xref.out.find(std::to_string(obj) + "/0: uncompressed; offset = " + std::to_string(off)),
              std::string::npos)
        << xref.out;

  auto info = PdfInfo(p);
  EXPECT_EQ(info["error"], "");
  EXPECT_EQ(info["PDF version"], "1.3");
  EXPECT_EQ(info["Page size"], "595.2 x 842 pts (A4)");
  EXPECT_EQ(info["Title"], "(uten tittel)");
  EXPECT_EQ(info["Pages"], "1");
}

TEST_F(Document, BoxesSizesAndOrientation) {
  struct Case {
    const char* name;
    std::function<void(clsPDFWriter&)> properties;
    const char* mediaBox;
    const char* cropBox;
    const char* rotate;       // text between the CropBox line and /Kids
    const char* pdfinfoSize;  // poppler gives the size of the crop box
    const char* pdfinfoRot;
  } cases[] = {
      {"a4", {}, "[0 0 595.2 842]", "[0 0 595.2 842]", "\r", "595.2 x 842 pts (A4)", "0"},
      {"cm margin",
       [](clsPDFWriter& w) {
         w.ScaleMode(3);
         w.Margin(1);
       },
       "[0 0 595.2 842]", "[28.346 28.346 566.854 813.654]", "\r", "538.508 x 785.308 pts", "0"},
      {"margin before scale mode",
       [](clsPDFWriter& w) {
         w.Margin(1);
         w.ScaleMode(3);
       },
       "[0 0 595.2 842]", "[1 1 594.2 841]", "\r", "593.2 x 840 pts", "0"},
      {"A3 turned",
       [](clsPDFWriter& w) {
         w.PaperSize(1);
         w.Orientation(1);
       },
       "[0 0 842 1190.5]", "[0 0 842 1190.5]", "/Rotate 90\r", "842 x 1190.5 pts (A3)", "90"},
      {"letter, unknown size kept, orientation 2",
       [](clsPDFWriter& w) {
         w.PaperSize(2);
         w.PaperSize(7);
         w.Orientation(2);
       },
       "[0 0 612 792]", "[0 0 612 792]", "\r", "612 x 792 pts (letter)", "0"},
      {"inches",
       [](clsPDFWriter& w) {
         w.ScaleMode(1);
         w.PaperWidth(8);
         w.PaperHeight(12);
       },
       "[0 0 576 864]", "[0 0 576 864]", "\r", "576 x 864 pts", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = Write(
        "boxes.pdf",
        [](clsPDFWriter& w) {
          w.BeginPage();
          w.EndPage();
        },
        c.properties);
    const std::string pdf = ReadFile(p);
    EXPECT_NE(pdf.find(std::string("/MediaBox ") + c.mediaBox + "\r/CropBox " + c.cropBox + "\r" + c.rotate +
                       "/Kids"),
              std::string::npos)
        << pdf.substr(pdf.find("/MediaBox"), 120);
    auto info = PdfInfo(p);
    EXPECT_EQ(info["PDF version"], "1.3");
    EXPECT_EQ(info["Page size"], c.pdfinfoSize);
    EXPECT_EQ(info["Page rot"], c.pdfinfoRot);
    EXPECT_EQ(QpdfProblems(p), "");
  }
}

TEST_F(Document, TitleIsEscapedAndReadBackUnescaped) {
  fs::path p = Write(
      "title.pdf",
      [](clsPDFWriter& w) {
        w.BeginPage();
        w.EndPage();
      },
      [](clsPDFWriter& w) { w.Title("Vekt (1) a\\b Ærø"); });
  const std::string pdf = ReadFile(p);
  EXPECT_NE(pdf.find("/Title (Vekt \\(1\\) a\\\\b \xC6r\xF8)\r"), std::string::npos);
  EXPECT_EQ(PdfInfo(p)["Title"], "Vekt (1) a\\b Ærø");
}

TEST_F(Document, EmptyNameIsChosenFromClockAndHandedBack) {
  clsPDFWriter w;
  w.SetEnvironment(FixedEnvironment(dir_));
  std::string name;
  w.InitPDFFile(name);
  w.ClosePDFFile();
  // Day 5, 14:33:26 and digit 7 read as 514332 67 -> hexadecimal.
  EXPECT_EQ(name, (dir_ / "~310CF33.pdf").string());
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(Document, WritesUnderTemporaryNameUntilComplete) {
  const fs::path target = Path("sheet.pdf");
  WriteFile(target, "old sheet");
  {
    clsPDFWriter w;
    w.SetEnvironment(FixedEnvironment(dir_));
    std::string name = target.string();
    w.InitPDFFile(name);
    w.BeginPage();
    w.EndPage();
    EXPECT_EQ(ReadFile(target), "old sheet");  // the old file stays until the new one is complete
    w.ClosePDFFile();
  }
  EXPECT_EQ(ReadFile(target).substr(0, 8), "%PDF-1.3");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // A document dropped before it is closed leaves nothing behind.
  {
    clsPDFWriter w;
    std::string name = Path("dropped.pdf").string();
    w.InitPDFFile(name);
    w.BeginPage();
  }
  EXPECT_FALSE(fs::exists(Path("dropped.pdf")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Document, FileErrorsReachTheCaller) {
  clsPDFWriter w;
  std::string name = Path("no/such/folder/x.pdf").string();
  EXPECT_THROW(w.InitPDFFile(name), std::system_error);
  EXPECT_THROW(w.BeginPage(), std::logic_error);  // nothing is open
  if (::geteuid() != 0) {
    fs::create_directory(Path("ro"));
    ::chmod(Path("ro").c_str(), 0555);
    name = Path("ro/x.pdf").string();
    EXPECT_THROW(w.InitPDFFile(name), std::system_error);
  }
}

TEST_F(Document, WriteErrorDropsTheDocument) {
  // A file size limit makes the disk "full" after 64 KiB.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  {
    clsPDFWriter w;
    std::string name = Path("full.pdf").string();
    w.InitPDFFile(name);
    std::vector<std::uint8_t> big(300 * 300 * 3, 7);
    EXPECT_THROW(w.LoadImgFromArray("Big", big, {}, 300, 300, 24, 0), std::system_error);
    EXPECT_THROW(w.ClosePDFFile(), std::logic_error);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(Document, CallsOutOfOrderAreRefused) {
  struct Case {
    const char* name;
    std::function<void(clsPDFWriter&)> misuse;
  } cases[] = {
      {"font inside a page",
       [](clsPDFWriter& w) {
         w.BeginPage();
         w.LoadFont("F", "Arial");
       }},
      {"image inside a form",
       [](clsPDFWriter& w) {
         w.StartObject("X", 0);
         std::uint8_t px[3] = {};
         w.LoadImgFromArray("I", px, {}, 1, 1, 24, 0);
       }},
      {"form inside a page",
       [](clsPDFWriter& w) {
         w.BeginPage();
         w.StartObject("X", 0);
       }},
      {"page inside a page",
       [](clsPDFWriter& w) {
         w.BeginPage();
         w.BeginPage();
       }},
      {"EndPage without page", [](clsPDFWriter& w) { w.EndPage(); }},
      {"EndObject in a page",
       [](clsPDFWriter& w) {
         w.BeginPage();
         w.EndObject();
       }},
      {"close with a page open",
       [](clsPDFWriter& w) {
         w.BeginPage();
         w.ClosePDFFile();
       }},
      {"drawing outside a page", [](clsPDFWriter& w) { w.LineTo(1, 1); }},
      {"text outside a page", [](clsPDFWriter& w) { w.DrawText(1.0f, 1, "x", "F", 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clsPDFWriter w;
    std::string name = Path("misuse.pdf").string();
    w.InitPDFFile(name);
    EXPECT_THROW(c.misuse(w), std::logic_error);
  }
  EXPECT_FALSE(fs::exists(Path("misuse.pdf")));
}

TEST_F(Document, SecondInitStartsAFreshDocument) {
  clsPDFWriter w;
  w.SetEnvironment(FixedEnvironment(dir_));
  std::string first = Path("first.pdf").string();
  w.InitPDFFile(first);
  w.LoadFont("Fnt1", "Arial", 1);
  w.StartObject("Footers", 7);
  w.EndObject();
  w.BeginPage();
  w.EndPage();
  w.ClosePDFFile();

  std::string second = Path("second.pdf").string();
  w.InitPDFFile(second);
  EXPECT_EQ(w.Pages(), 0);
  EXPECT_EQ(w.FontIndex(), "");
  EXPECT_EQ(w.Length("A", "Fnt1", 10), 0);
  w.BeginPage();
  w.EndPage();
  w.ClosePDFFile();
  const std::string pdf = ReadFile(second);
  EXPECT_NE(pdf.find("/Count 1\r"), std::string::npos);
  EXPECT_NE(pdf.find("/Kids [5 0 R  ]\r"), std::string::npos);
  EXPECT_EQ(pdf.find("Footers"), std::string::npos);
  ExpectGolden(second, "onepage_nofont.pdf");
  EXPECT_EQ(QpdfProblems(second), "");
}

// --- Form objects

TEST_F(Document, FormObjectFlagsSelectPages) {
  // Expected pages 1-8 for each of the 16 low flag values.
  const char* expected[16] = {"........", "........", ".x.x.x.x", ".x.x.x.x", "x.x.x.x.", "x.x.x.x.",
                              "xxxxxxxx", "xxxxxxxx", "........", "........", ".x.x.x.x", ".x.x.x.x",
                              "..x.x.x.", "..x.x.x.", ".xxxxxxx", "xxxxxxxx"};
  fs::path p = Write("flags.pdf", [](clsPDFWriter& w) {
    for (int f = 0; f < 16; ++f) {
      w.StartObject("F" + std::to_string(f), f);
      w.EndObject();
    }
    for (int page = 1; page <= 8; ++page) {
      EXPECT_EQ(w.BeginPage(), page);
      w.MoveTo(0, 0);  // caller content comes after the form objects
      w.EndPage();
    }
  });
  const std::string pdf = ReadFile(p);
  for (int f = 0; f < 16; ++f) {
    std::string got;
    for (int page = 1; page <= 8; ++page) {
      auto lines = StreamLines(pdf, 16 + page - 1);
      got +=
          std::find(lines.begin(), lines.end(), "/F" + std::to_string(f) + " Do") != lines.end() ? 'x' : '.';
      // Form objects are drawn first, in registration order.
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "0 0 m");
      EXPECT_TRUE(
          std::is_sorted(lines.begin(), lines.end() - 1, [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(2)) < std::stoi(b.substr(2));
          }));
    }
    EXPECT_EQ(got, expected[f]) << "flags " << f;
  }
  // An empty form object has a stream of length 0.
  EXPECT_NE(pdf.find("/Length 6 0 R >>\rstream\r\nendstream\r\nendobj\r\n6 0 obj\r\n0\r\nendobj"),
            std::string::npos);
  EXPECT_NE(pdf.find("/BBox [0 0 595.2 842]\r/Matrix [1 0 0 1 0 0]\r"), std::string::npos);
  EXPECT_EQ(QpdfProblems(p), "");
}

TEST_F(Document, SheetOrderWithFormDefinedAfterItsPage) {
  fs::path p = Write(
      "sheet_order.pdf",
      [](clsPDFWriter& w) {
        w.LoadFont("Fnt1", "Arial", 1);
        w.LoadFont("Fnt2", "Arial", 0);
        w.BeginPage();
        w.DrawObject("Footers");
        w.SetColorFill(255);
        w.Rectangle(3.12f, 21.21f, 1.34f, 1.26f, 4);
        w.SetColorFill(0);
        w.DrawText(10.5f, 27, "Vekt 1", "Fnt1", 48, 2);
        w.EndPage();
        w.StartObject("Footers", 7);
        w.DrawText(10.5f, 1, "Side 1", "Fnt2", 8, 2);
        w.EndObject();
      },
      [](clsPDFWriter& w) {
        w.Title("Tastatur");
        w.ScaleMode(3);
        w.PaperSize(0);
        w.Margin(0);
        w.Orientation(0);
      });
  ExpectGolden(p, "sheet_order.pdf");
  EXPECT_EQ(QpdfProblems(p), "");
  Result render = Shell("pdftoppm -r 72 -png " + Quote(p) + " " + Quote(Path("r")));
  EXPECT_EQ(render.status, 0);
  EXPECT_EQ(render.out, "") << "poppler complains";
  Result text = Shell("pdftotext " + Quote(p) + " -");
  EXPECT_NE(text.out.find("Vekt 1"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Side 1"), std::string::npos) << text.out;
}

// A title with characters that Windows-1252 and PDFDocEncoding place apart
// ("€", "–") reads back as given; a Norwegian one stays a plain literal.
TEST_F(Document, TitleOutsidePdfDocEncodingReadsBackAsGiven) {
  for (const std::string title : {"Pris € – «tilbud»", "Vekt ✓ 𝄞"}) {
    fs::path p = Write(
        "title_utf16.pdf",
        [](clsPDFWriter& w) {
          w.BeginPage();
          w.EndPage();
        },
        [&](clsPDFWriter& w) { w.Title(title); });
    EXPECT_NE(ReadFile(p).find("/Title <FEFF"), std::string::npos);
    EXPECT_EQ(PdfInfo(p)["Title"], title);
    EXPECT_EQ(QpdfProblems(p), "");
  }
}

// Resource names with a blank, a "/" or a "#" and coordinates of 2^63 points
// and more: the file stays readable and the text is still found.
TEST_F(Document, OddResourceNamesAndHugeCoordinatesKeepTheFileReadable) {
  fs::path p = Write(
      "odd_names.pdf",
      [](clsPDFWriter& w) {
        w.LoadFont("Fnt 1/b#", "Arial", 0);
        w.LoadFontStandard("Std (x)", "Helvetica", 0);
        w.StartObject("Bunn tekst/1", 7);
        w.DrawText(10.5f, 1, "Side 1", "Std (x)", 8, 2);
        w.EndObject();
        w.BeginPage();
        w.DrawText(10.5f, 27, "Vekt 1", "Fnt 1/b#", 48, 2);
        w.DrawObject("Bunn tekst/1");
        w.Rectangle(1e19f, 1.0f, 1e30f, 1.0f, 0);
        w.EndPage();
      },
      [](clsPDFWriter& w) { w.ScaleMode(3); });
  const std::string pdf = ReadFile(p);
  EXPECT_NE(pdf.find("/Fnt#201#2Fb#23 "), std::string::npos);
  EXPECT_EQ(QpdfProblems(p), "");
  Result text = Shell("pdftotext " + Quote(p) + " -");
  EXPECT_NE(text.out.find("Vekt 1"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Side 1"), std::string::npos) << text.out;
}
