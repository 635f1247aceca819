// Document structure: properties, objects and the cross-reference table, pages,
// form objects, and the file written under a temporary name.
#include "clsPDFWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "codepage.h"
#include "pdf_format.h"

namespace korvell::pdf {

namespace {

constexpr std::int32_t kMaxNumber = 32767;  // object numbers, pages and form objects are 16-bit

std::string ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

clsPDFWriter::Environment DefaultEnvironment() {
  clsPDFWriter::Environment env;
  env.localTime = [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
  };
  env.randomDigit = [] {
    std::random_device rd;
    return static_cast<int>(rd() % 10);
  };
  env.programFolder = ProgramFolder();
  return env;
}

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// D:YYYYMMDDHHmmSS and the local time's real offset from UTC as +HH'mm'.
std::string CreationDate(const std::tm& tm) {
  long offset = tm.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return "D:" + std::to_string(tm.tm_year + 1900) + TwoDigits(tm.tm_mon + 1) + TwoDigits(tm.tm_mday) +
         TwoDigits(tm.tm_hour) + TwoDigits(tm.tm_min) + TwoDigits(tm.tm_sec) + sign +
         TwoDigits(static_cast<int>(offset / 3600)) + "'" + TwoDigits(static_cast<int>(offset % 3600 / 60)) +
         "'";
}

std::string ResourceEntry(std::string_view name, std::int32_t object) {
  std::string e = "/";
  e += name;
  e += ' ';
  e += std::to_string(object);
  e += " 0 R \r";
  return e;
}

}  // namespace

clsPDFWriter::clsPDFWriter() : title_("(uten tittel)"), env_(DefaultEnvironment()) {}

clsPDFWriter::~clsPDFWriter() {
  Discard();
}

// --- Properties

void clsPDFWriter::EncodeASCII85(bool vData) {
  ascii85_ = vData;
}
void clsPDFWriter::Margin(float vData) {
  margin_ = ToPoints(vData);
}
void clsPDFWriter::PaperWidth(float vData) {
  pageWidth_ = ToPoints(vData);
}
void clsPDFWriter::PaperHeight(float vData) {
  pageHeight_ = ToPoints(vData);
}
std::int16_t clsPDFWriter::Pages() const {
  return pageCount_;
}
void clsPDFWriter::ScaleMode(std::int32_t New_ScaleMode) {
  scaleMode_ = New_ScaleMode;
}
void clsPDFWriter::Orientation(std::int32_t NewOrientation) {
  orientation_ = NewOrientation;
}
void clsPDFWriter::Title(std::string_view New_Title) {
  title_ = std::string(New_Title);
}

void clsPDFWriter::PaperSize(std::int32_t New_PaperSize) {
  switch (New_PaperSize) {
    case 0:
      pageWidth_ = 595.2f, pageHeight_ = 842.0f;
      break;
    case 1:
      pageWidth_ = 842.0f, pageHeight_ = 1190.5f;
      break;
    case 2:
      pageWidth_ = 612.0f, pageHeight_ = 792.0f;
      break;
    case 3:
      pageWidth_ = 612.0f, pageHeight_ = 864.0f;
      break;
    default:
      break;  // the size stays as it is
  }
}

float clsPDFWriter::ToPoints(float value) const {
  const double v = value;
  switch (scaleMode_) {
    case 0:
      return value;
    case 1:
      return static_cast<float>(v * 72);
    case 2:
      return static_cast<float>(v * 72 / 25.4);
    case 3:
      return static_cast<float>(v * 72 / 2.54);
    default:
      return 0;
  }
}

float clsPDFWriter::FromPoints(float value) const {
  const double v = value;
  switch (scaleMode_) {
    case 0:
      return value;
    case 1:
      return static_cast<float>(v / 72);
    case 2:
      return static_cast<float>(v / 72 * 25.4);
    case 3:
      return static_cast<float>(v / 72 * 2.54);
    default:
      return 0;
  }
}

std::string clsPDFWriter::Pt(float value) const {
  return FormatNum(ToPoints(value));
}

// --- State guards: out-of-order calls would otherwise give a corrupt file.

void clsPDFWriter::RequireFile() const {
  if (!file_) throw std::logic_error("clsPDFWriter: no PDF file is open (InitPDFFile first)");
}

void clsPDFWriter::RequireOutsideContent(const char* what) const {
  RequireFile();
  if (stream_ == Stream::Page)
    throw std::logic_error(std::string("clsPDFWriter: ") + what + " while a page is open");
  if (stream_ == Stream::Form)
    throw std::logic_error(std::string("clsPDFWriter: ") + what + " while a form object is open");
}

void clsPDFWriter::RequireContent() const {
  RequireFile();
  if (stream_ == Stream::None) throw std::logic_error("clsPDFWriter: drawing outside a page or form object");
}

// --- Output

void clsPDFWriter::WriteRaw(std::string_view bytes) {
  RequireFile();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    // A document with a hole in it is of no use: drop it, so that nothing is
    // ever renamed to the requested name and later calls are refused.
    const int err = errno ? errno : EIO;
    const std::string what = "cannot write " + fileName_;
    Discard();
    throw std::system_error(err, std::generic_category(), what);
  }
  offset_ += bytes.size();
}

void clsPDFWriter::WriteLine(std::string_view text) {
  // One write per line keeps the buffered stream cheap; CR LF ends every text.
  RequireFile();
  WriteRaw(text);
  WriteRaw("\r\n");
}

std::int16_t clsPDFWriter::BeginObj(std::int32_t& number) {
  RequireFile();
  std::int32_t n = number == 0 ? highestObject_ + 1 : number;
  if (n > kMaxNumber || n < 0) throw std::overflow_error("clsPDFWriter: more than 32767 objects");
  if (n > highestObject_) highestObject_ = n;
  if (xref_.size() < static_cast<size_t>(highestObject_) + 1) xref_.resize(highestObject_ + 1, 0);
  xref_[n] = offset_;
  WriteLine(std::to_string(n) + " 0 obj");
  number = n;
  return static_cast<std::int16_t>(n);
}

void clsPDFWriter::EndObj() {
  WriteLine("endobj");
}

void clsPDFWriter::ResetDocument() {
  // One document per InitPDFFile: nothing of an earlier document may leak into
  // the next one's page tree or resources.
  offset_ = 0;
  stream_ = Stream::None;
  streamMark_ = 0;
  pageCount_ = 0;
  pageList_.clear();
  fontList_.clear();
  imageList_.clear();
  formList_.clear();
  highestObject_ = 0;
  xref_.assign(1, 0);
  forms_.clear();
  fonts_.clear();
  fontIndex_.clear();
  wordSpacing_ = 0;
  charSpacing_ = 0;
  horizontalScaling_ = 100;
}

void clsPDFWriter::Discard() noexcept {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(tempName_.c_str());
  }
  stream_ = Stream::None;
}

// --- Document

void clsPDFWriter::InitPDFFile(std::string& strFileName) {
  Discard();  // an open document is dropped unfinished
  if (strFileName.empty()) {
    const std::tm tm = env_.localTime();
    const std::string digits = std::to_string(tm.tm_mday) + TwoDigits(tm.tm_hour) + TwoDigits(tm.tm_min) +
                               TwoDigits(tm.tm_sec) + std::to_string(env_.randomDigit() % 10);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llX", std::stoull(digits));
    strFileName = (std::filesystem::path(env_.programFolder) / ("~" + std::string(hex) + ".pdf")).string();
  }
  ResetDocument();

  // The document is written under a temporary name in the same folder and gets
  // its own name only when it is complete, so no half-written file ever stands
  // under the name a viewer opens.
  const std::filesystem::path target(strFileName);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    tempName_ = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                           std::to_string(attempt) + ".tmp"))
                    .string();
    fd = ::open(tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100))
      throw std::system_error(errno, std::generic_category(), "cannot create " + strFileName);
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const int err = errno;
    ::close(fd);
    ::unlink(tempName_.c_str());
    throw std::system_error(err, std::generic_category(), "cannot create " + strFileName);
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  fileName_ = strFileName;

  WriteLine("%PDF-1.3");
  std::int32_t n = 1;
  BeginObj(n);
  WriteLine("<<\r/Title " + InfoString(title_) + "\r/Author (" + EscapeText("Korvell") + ")\r/Creator  (" +
            EscapeText("clsPDFWriter") + ")\r/Producer (" + EscapeText("Korvell KorApp") +
            ")\r/CreationDate (" + CreationDate(env_.localTime()) + ")\r>>");
  EndObj();
  n = 2;
  BeginObj(n);
  WriteLine(
      "<<\r/Type /Catalog\r/Pages 3 0 R\r/PageLayout /OneColumn\r/PageMode /UseNone\r/Lang (no) \r"
      "/ViewerPreferences << /HideToolbar false /DisplayDocTitle true /HideWindowUI false >>\r>>");
  EndObj();
  highestObject_ = 4;  // 3 (Pages) and 4 (Resources) are written at the end
  xref_.resize(5, 0);
}

void clsPDFWriter::ClosePDFFile() {
  RequireOutsideContent("ClosePDFFile");
  try {
    std::int32_t n = 4;
    BeginObj(n);
    std::string res = "<<\r";
    if (!fontList_.empty()) res += "/Font <<\r" + fontList_ + ">>\r";
    res += "/ProcSet [/PDF /Text";
    if (!imageList_.empty()) res += " /ImageB /ImageC /ImageI";
    res += " ]\r";
    if (!imageList_.empty() || !formList_.empty())
      res += "/XObject <<\r" + imageList_ + "\r" + formList_ + ">>\r";
    res += ">>";
    WriteLine(res);
    EndObj();

    n = 3;
    BeginObj(n);
    const float w = pageWidth_, h = pageHeight_, m = margin_;
    WriteLine("<<\r/Type /Pages\r/Count " + std::to_string(pageCount_) + "\r/MediaBox [0 0 " + FormatNum(w) +
              " " + FormatNum(h) + "]\r/CropBox [" + FormatNum(m) + " " + FormatNum(m) + " " +
              FormatNum(w - m) + " " + FormatNum(h - m) + "]\r" + (orientation_ == 1 ? "/Rotate 90" : "") +
              "\r/Kids [" + pageList_ + " ]\r/Resources 4 0 R\r>>");
    EndObj();

    const std::uint64_t xrefAt = offset_;
    WriteLine("xref");
    WriteLine("0 " + std::to_string(highestObject_ + 1));
    WriteLine("0000000000 65535 f");
    char entry[32];
    for (std::int32_t i = 1; i <= highestObject_; ++i) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n", static_cast<unsigned long long>(xref_[i]));
      WriteLine(entry);
    }
    WriteLine("trailer\r<<\r/Size " + std::to_string(highestObject_ + 1) + "\r/Info 1 0 R\r/Root 2 0 R\r>>");
    WriteLine("startxref\r" + std::to_string(xrefAt));
    WriteLine("%%EOF\r");

    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot write " + fileName_);
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) {
      const int err = errno;
      ::unlink(tempName_.c_str());
      throw std::system_error(err, std::generic_category(), "cannot write " + fileName_);
    }
    if (std::rename(tempName_.c_str(), fileName_.c_str()) != 0) {
      const int err = errno;
      ::unlink(tempName_.c_str());
      throw std::system_error(err, std::generic_category(), "cannot create " + fileName_);
    }
  } catch (...) {
    Discard();
    throw;
  }
}

std::int16_t clsPDFWriter::BeginPage() {
  RequireOutsideContent("BeginPage");
  if (pageCount_ >= kMaxNumber) throw std::overflow_error("clsPDFWriter: more than 32767 pages");
  ++pageCount_;
  std::int32_t n = 0;
  BeginObj(n);
  WriteLine("<<\r/Type /Page\r/Parent 3 0 R\r/Contents " + std::to_string(n + 1) + " 0 R\r>>");
  EndObj();
  pageList_ += std::to_string(n) + " 0 R ";
  std::int32_t content = n + 1;
  BeginObj(content);
  WriteLine("<< /Length " + std::to_string(n + 2) + " 0 R >>\rstream");
  streamMark_ = offset_;
  stream_ = Stream::Page;
  DrawPageObjects();
  // The text state a new content stream starts in.
  wordSpacing_ = 0;
  charSpacing_ = 0;
  horizontalScaling_ = 100;
  return pageCount_;
}

void clsPDFWriter::EndStream() {
  const std::uint64_t length = offset_ - streamMark_;
  stream_ = Stream::None;
  WriteLine("endstream");
  EndObj();
  BeginObj();
  WriteLine(std::to_string(length));
  EndObj();
}

void clsPDFWriter::EndPage() {
  RequireFile();
  if (stream_ != Stream::Page) throw std::logic_error("clsPDFWriter: EndPage without an open page");
  EndStream();
}

// --- Form objects

void clsPDFWriter::StartObject(std::string_view Name, std::int32_t Options) {
  RequireOutsideContent("StartObject");
  if (forms_.size() >= static_cast<size_t>(kMaxNumber))
    throw std::overflow_error("clsPDFWriter: more than 32767 form objects");
  const std::string name = PdfName(codepage::utf8ToCp1252(Name));
  std::int32_t a = 0;
  BeginObj(a);
  const float w = pageWidth_, h = pageHeight_, m = margin_;
  WriteLine("<<\r/Type /XObject\r/Subtype /Form\r/FormType 1\r/Name /" + name + "\r/BBox [" + FormatNum(m) +
            " " + FormatNum(m) + " " + FormatNum(w - m) + " " + FormatNum(h - m) +
            "]\r/Matrix [1 0 0 1 0 0]\r/Length " + std::to_string(a + 1) + " 0 R >>\rstream");
  streamMark_ = offset_;
  stream_ = Stream::Form;
  formList_ += ResourceEntry(name, a);
  forms_.push_back({name, Options});
}

void clsPDFWriter::EndObject() {
  RequireFile();
  if (stream_ != Stream::Form) throw std::logic_error("clsPDFWriter: EndObject without an open form object");
  EndStream();
}

void clsPDFWriter::DrawObject(std::string_view Name) {
  RequireContent();
  WriteLine("/" + PdfName(codepage::utf8ToCp1252(Name)) + " Do");
}

void clsPDFWriter::DrawPageObjects() {
  const std::int32_t p = pageCount_;
  for (const FormEntry& f : forms_) {
    const bool all = (f.flags & 7) == 7;
    const bool even = p % 2 == 0 && (f.flags & 2);
    const bool odd = p % 2 == 1 && (f.flags & 4) && !((f.flags & 8) && p == 1);
    if (all || even || odd) WriteLine("/" + f.name + " Do");
  }
}

}  // namespace korvell::pdf
