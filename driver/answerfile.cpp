#include "answerfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "ConverterResult.h"
#include "SharedHelpers.h"
#include "WholeFile.h"
#include "XmlText.h"
#include "codepage.h"
#include "generation.h"
#include "log.h"
#include "machineform.h"
#include "paths.h"
#include "scalerefusal.h"
#include "schema.h"
#include "tablewidths.h"
#include "textlength.h"
#include "wholefile.h"

namespace korcom {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// A character reference names a character XML allows.
bool validReference(std::string_view entity) {
  const std::string name(entity);
  if (name.empty() || name[0] != '#') return true;
  const bool hex = name.size() > 1 && name[1] == 'x';
  const unsigned long v = std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
  return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
         (v >= 0x10000 && v <= 0x10FFFF);
}

// Whether `digits` is 1 to `most` digits of the base (10 or 16).
bool numeral(std::string_view digits, std::size_t most, int base) {
  if (digits.empty() || digits.size() > most) return false;
  for (const char c : digits) {
    const bool decimal = c >= '0' && c <= '9';
    const bool hex = (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!decimal && !(base == 16 && hex)) return false;
  }
  return true;
}

// The length of the entity reference at the front of `t` ("&amp;", "&#248;",
// "&#xF8;") when it is one XML knows and names a character XML allows; else
// 0. Looks no further than the longest such reference.
std::size_t entityLength(std::string_view t) {
  const std::size_t semi = t.substr(0, 10).find(';');
  if (!t.starts_with('&') || semi == std::string_view::npos) return 0;
  const std::string_view name = t.substr(1, semi - 1);
  const bool known = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos" ||
                     (name.starts_with("#x") ? numeral(name.substr(2), 6, 16)
                                             : name.starts_with('#') && numeral(name.substr(1), 7, 10));
  return known && validReference(name) ? semi + 1 : 0;
}

// Escapes the text of a fragment for XML. A transfer program may have
// escaped its texts already: an entity reference stays as it is, so nothing
// is escaped twice.
std::string esc(std::string_view t) {
  std::string r;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t amp = t.find('&', i);
    r += xmlText(t.substr(i, (amp == std::string_view::npos ? t.size() : amp) - i));
    if (amp == std::string_view::npos) break;
    if (const std::size_t n = entityLength(t.substr(amp)); n != 0) {
      r.append(t.substr(amp, n));
      i = amp + n;
    } else {
      r += "&amp;";
      i = amp + 1;
    }
  }
  return r;
}

// The answer folder is shared with the store system: the file is written
// whole beside its name and renamed over it, so the store never reads half an
// answer and a link placed at the name is replaced, not written through.
bool writeAnswer(KorComState& s, const fs::path& file, const std::string& utf8) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (const int e = korvell::shared::writeWholeFile(file, utf8); e != 0) {
    setError(s, 75, "Path/File access error: " + file.string() + " (" + std::strerror(e) + ")", "korcom");
    return false;
  }
  return true;
}

// A scale's fragment lists only the tables that failed, each with its result
// code (empty where none was found); a result of "0" is no failure. The
// articles a scale's converter left out of a table it sent come behind the
// machine element, not as products (refusedRecords): the run went well, and
// each such article stays due. A product of its own with a refusal means
// the transfer program could not tell which records were left out: the run
// has failed, and every article goes again.
bool listsFailedTable(std::string_view fragment) {
  // A product start tag anywhere. Reading one stops at the next angle
  // bracket, where the next tag would begin, so every character is looked at
  // a bounded number of times.
  for (std::size_t at = fragment.find(kProductTagStart); at != std::string_view::npos;
       at = fragment.find(kProductTagStart, at + 1)) {
    const std::optional<ProductTag> tag = productTag(fragment.substr(at));
    if (tag && tag->result != "0") return true;
  }
  return false;
}

// The driver's own number of a record's key, as the converter writes a
// number (no leading zeros).
std::string plainNumber(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// The machine line of a device row, as its transfer program writes it.
std::string machineLine(const DeviceRow& row) {
  return machineStart(xmlText(row[2] + "(" + row[4] + ")", korvell::shared::XmlLineEnds::AsReferences));
}

// A products element of whole lines around `products`.
std::string productsLines(const std::string& products) {
  return std::string(kProductsStart) + "\r\n" + products + std::string(kProductsEnd) + "\r\n";
}

// A machine element of whole lines: its machine line (with its line end), and
// its products.
std::string machineElement(std::string_view line, const std::string& products) {
  return std::string(line) + productsLines(products) + std::string(kMachineEnd) + "\r\n";
}

// Where the products of one scale go into its fragment's machine element.
struct ProductsPlace {
  std::optional<std::size_t> productsEnd;  // the "</products>" of the element
  std::optional<std::size_t> machineEnd;   // "</machine>" of an element without products
};

// Puts `products` into the machine element of `kept` (a fragment of lines of
// that element only), opening what it lacks: a fragment without a machine
// line gets one naming the scale.
void placeProducts(const DeviceRow& row, const MachineForm& form, const ProductsPlace& place,
                   std::string& kept, const std::string& products) {
  if (products.empty()) return;
  if (place.productsEnd) {
    kept.insert(*place.productsEnd, products);
    return;
  }
  if (form.at() == MachineForm::At::Products) {
    // An element broken off: its products are closed here, the machine by
    // wellFormedFragment.
    kept += products + std::string(kProductsEnd) + "\r\n";
    return;
  }
  if (place.machineEnd) {
    kept.insert(*place.machineEnd, productsLines(products));
  } else if (form.at() == MachineForm::At::Machine) {
    kept += productsLines(products);
  } else {
    kept += machineElement(machineLine(row), products);
  }
}

// The lines of a fragment that are neither lines of its machine element nor
// refusal lines: only a broken transfer program writes them. Not one of their
// bytes reaches the answer; each is named by its line number, the run counts
// as failed, and the log shows the first of them.
struct ForeignLines {
  std::vector<std::size_t> numbers;
  std::string first;

  void note(std::size_t number, std::string_view line) {
    if (numbers.empty()) first = line.substr(0, codePointPrefix(line, 200));
    numbers.push_back(number);
  }
  std::string products() const {
    const std::string code = korvell::db::resultCode(korvell::db::kStatusVareAvvist);
    std::string out;
    for (std::size_t n : numbers)
      out += productElement("SVAR_TMP.TXT", code,
                            "SVAR_TMP.TXT linje " + std::to_string(n) + " er ukjent, overføringen regnes som feilet");
    return out;
  }
};

// A refusal line of a fragment: its table ("PLST" or "ATST"), what it says,
// and the record this run wrote on its line when its key is that record's.
struct RefusalLine {
  const char* table;
  korvell::converter::RefusedRow row;
  std::optional<LineOrigins::Origin> origin;
};

// Words each refusal line of a scale's fragment as a product naming its
// article by the line this run wrote it on: "PLU 1005 er avvist: ...", for
// a text "PLU 1005 (tekst 1) er avvist: ...". The articles' send marks are
// kept, but for a deletion's. A line this run wrote no such record on (its
// key differs) names what it can, and the run counts as failed. A record
// named by its article is refused in the delivery's words (scaleRefusal),
// from the interface files of the device at `position`, with what else of
// the article the scale left out.
std::string refusalProducts(DriverState& d, const DeviceRow& row, int position,
                            const std::vector<RefusalLine>& lines) {
  KorComState& s = d.core;
  std::map<std::uint32_t, LeftOut> leftOut;
  for (const RefusalLine& l : lines) {
    if (!l.origin) continue;
    LeftOut& out = leftOut[l.origin->article];
    if (l.origin->text == 0)
      out.record = true;
    else
      out.texts.insert(l.origin->text);
  }
  const std::string code = korvell::db::resultCode(korvell::db::kStatusVareAvvist);
  // The scale's interface files, as the run read them: a refusal's field
  // is found through them.
  const korvell::shared::Interface *plstFile = nullptr, *atstFile = nullptr;
  if (!lines.empty()) {
    const fs::path folder = deviceFolder(d, position);
    plstFile = scaleInterface(s, folder / "PLST.IF");
    atstFile = scaleInterface(s, folder / "ATST.IF");
  }
  std::string products;
  for (const RefusalLine& l : lines) {
    const std::string table = l.table;
    std::string which, why = l.row.reason;
    if (l.origin) {
      const LineOrigins::Origin& origin = *l.origin;
      const std::string plu(s.exportArticles.slot(origin.article, ArtikkelPLU));
      which = "PLU " + plu + (origin.text == 0 ? "" : " (tekst " + std::to_string(origin.text) + ")");
      // A deletion goes with its key alone: a scale that refuses it cannot
      // take that key and never held the article, so it keeps no mark.
      if (!isDeletion(s.exportArticles.slot(origin.article, ArtikkelStatus))) d.keptMarks.insert(plu);
      why = scaleRefusal(d, table == "ATST" ? atstFile : plstFile, table, s.exportArticles[origin.article],
                         origin.text, l.row.reason, leftOut.at(origin.article));
    } else {
      which =
          table + ".TXT linje " + std::to_string(l.row.line) + " (" + l.row.keySymbol + " " + l.row.key + ")";
      d.overforingFeilet = true;
      skrivLogg(s, "Logg   : " + row[2] + ": " + which +
                       " er ingen post denne kjøringen skrev, overføringen regnes som feilet");
    }
    const std::string said = korvell::converter::refusedText(which, why);
    skrivLogg(s, "Logg   : " + row[2] + ": " + said);
    products += productElement(table, code, xmlText(said, korvell::shared::XmlLineEnds::AsReferences));
  }
  return products;
}

// Takes out of a scale's fragment (UTF-8) the lines behind its machine
// element that name the records its converter left out ("PLST.TXT linje 2,
// PNUM 1005: ...") and makes each a product (refusalProducts); so does a
// line that is no line of the machine element either (ForeignLines). The
// products go into the machine's products.
void refusedRecords(DriverState& d, const DeviceRow& row, int position, std::string& text) {
  KorComState& s = d.core;
  std::string kept;
  MachineForm form;
  ProductsPlace place;
  ForeignLines foreign;
  std::vector<RefusalLine> refusals;
  std::size_t at = 0, number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line = std::string_view(text).substr(at, end - at);
    at = end;
    ++number;
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    std::optional<korvell::converter::RefusedRow> r;
    const char* table = nullptr;
    for (const char* t : {"PLST", "ATST"}) {
      if (!r && (r = korvell::converter::parseRefusalLine(bare, std::string(t) + ".TXT"))) table = t;
    }
    if (!r) {
      const MachineForm::At before = form.at();
      if (!form.take(bare)) {
        foreign.note(number, bare);
        continue;
      }
      if (before == MachineForm::At::Products && form.at() == MachineForm::At::Machine)
        place.productsEnd = kept.size() + bare.size() - kProductsEnd.size();
      if (form.at() == MachineForm::At::Closed && !form.hadProducts()) place.machineEnd = kept.size();
      kept += line;
      continue;
    }
    std::optional<LineOrigins::Origin> found =
        table == std::string_view("PLST") ? d.lineOrigins.plst(r->line) : d.lineOrigins.atst(r->line);
    if (found && found->article < s.exportArticles.size()) {
      const std::string_view plu = s.exportArticles.slot(found->article, ArtikkelPLU);
      const std::string written =
          found->text == 0 ? std::string(plu) : std::to_string(found->text) + std::string(plu);
      if (r->key != plainNumber(written)) found.reset();
    } else {
      found.reset();
    }
    refusals.push_back({table, std::move(*r), found});
  }
  std::string products = refusalProducts(d, row, position, refusals);
  if (!foreign.numbers.empty()) {
    d.overforingFeilet = true;
    skrivLogg(s, "Logg   : SVAR_TMP.TXT fra " + row[2] + " har " + std::to_string(foreign.numbers.size()) +
                     " ukjent(e) linje(r), overføringen regnes som feilet; linje " +
                     std::to_string(foreign.numbers.front()) + ": " + foreign.first);
    products += foreign.products();
  }
  placeProducts(row, form, place, kept, products);
  text = std::move(kept);
}

// The whole of a fragment, or nothing when it cannot be read; the failure is
// then pending. Only a plain file is read: a pipe or a device of that name
// could hold the run up for good.
std::optional<std::string> readFragment(KorComState& s, const fs::path& f) {
  std::string bytes;
  if (const int e = korvell::wholefile::readRegular(f.string(), bytes); e != 0) {
    setError(s, 75, "Path/File access error: " + f.string() + " (" + std::strerror(e) + ")", "korcom");
    return std::nullopt;
  }
  return bytes;
}

// The articles the import refused, as one machine of their own: the store
// system learns which of its articles reached no scale. Empty when none was.
std::string refusedArticles(const KorComState& s) {
  if (s.refusedArticles.empty()) return {};
  std::string m;
  const std::string code = korvell::db::resultCode(korvell::db::kStatusVareAvvist);
  for (const auto& a : s.refusedArticles) {
    const std::string which = a.plu.empty() ? "Vare nr. " + std::to_string(a.number) + " uten PLU"
                                            : "PLU " + xmlText(visibleText(a.plu));
    m += productElement("PLST", code, korvell::converter::refusedText(which, xmlText(a.reason)));
  }
  return machineElement(machineStart("VAREUTLEGG"), m);
}

// A scale whose transfer program left no result it can be judged by (none
// started, it was killed, or its fragment cannot be read): the store system
// must still see that scale, with every table it sends failed.
std::string unansweredScale(const DeviceRow& row) {
  const std::string code = korvell::db::resultCode(korvell::db::kStatusIkkeSendt);
  std::string m;
  for (const char* table : {"PLST", "ATST"}) {
    m += productElement(table, code, "Tabellen ble ikke sendt til enheten (overføringsprogrammet ga ikke noe svar)");
  }
  return machineElement(machineLine(row), m);
}

constexpr const char* kFragmentName = "SVAR_TMP.TXT";

// The fragment of a device as the file test finds it (any letter case).
fs::path fragmentOf(const DriverState& d, int position) {
  const fs::path f = deviceFolder(d, position) / kFragmentName;
  if (auto found = korvell::paths::findExisting(f)) return *found;
  return f;
}

// Renames `from` to SVAR_TMP_<yyyymmdd_hhmmss>.TXT (its modification time)
// in its folder, with "_2", "_3" ... where that name is taken: no earlier
// fragment is ever replaced. 0 or the errno of the failure; `to` names the
// new file.
int keepAside(const fs::path& from, const struct stat& st, fs::path& to) {
  std::tm t{};
  localtime_r(&st.st_mtime, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &t);
  for (int n = 1; n <= 100; ++n) {
    const std::string suffix = n == 1 ? "" : "_" + std::to_string(n);
    to = from.parent_path() / ("SVAR_TMP_" + std::string(stamp) + suffix + ".TXT");
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return errno;
    // A file system without the no-replace rename: the name is tested first.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

// Whether the fragment at `f` is the earlier run's that could not be moved.
bool isEarlierFragment(const DriverState& d, int position, const fs::path& f) {
  struct stat st {};
  if (::lstat(f.c_str(), &st) != 0) return false;
  for (const EarlierFragment& e : d.earlierFragments) {
    if (e.position == position && e.device == st.st_dev && e.inode == st.st_ino &&
        e.changedSeconds == st.st_ctim.tv_sec && e.changedNanoseconds == st.st_ctim.tv_nsec)
      return true;
  }
  return false;
}

void numberedTrace(KorComState& s, const std::string& k) {
  skrivLogg(s, k + " " + s.err.description + " " + std::to_string(s.err.number) + " " + s.err.source);
}

}  // namespace

fs::path answerFilePath(const DriverState& d, std::string_view inputPath) {
  std::string p;
  for (char c : inputPath) {
    if (c != '"') p += c;
  }
  // Only the file name counts: a short name must not pull a folder
  // separator into the answer file's name.
  const auto slash = p.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return d.answerFolder / ("SVAR_" + name.substr(codePointSuffix(name, 18)));
}

std::string wellFormedFragment(std::string_view t) {
  std::string out;
  // The elements open, innermost last: "machine", "products", "product".
  std::vector<std::string_view> open;
  while (!t.empty()) {
    const std::size_t lineEnd = std::min(t.find('\n'), t.size());
    std::string_view line = t.substr(0, lineEnd);
    t.remove_prefix(std::min(lineEnd + 1, t.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (const auto name = machineName(line); open.empty() && name) {
      out += machineStart(esc(*name));
      open.push_back("machine");
      continue;
    }
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] != '<') {
        const std::size_t end = std::min(line.find('<', i), line.size());
        out += esc(line.substr(i, end - i));
        i = end;
        continue;
      }
      const std::string_view rest = line.substr(i);
      const std::string_view top = open.empty() ? std::string_view() : open.back();
      std::optional<ProductTag> tag;
      if (top == "machine" && rest.starts_with(kProductsStart)) {
        out += kProductsStart;
        open.push_back("products");
        i += kProductsStart.size();
      } else if (top == "products" && (tag = productTag(rest))) {
        out += productStart(esc(tag->number), esc(tag->result));
        open.push_back("product");
        i += tag->length;
      } else if (top == "product" && rest.starts_with(kProductEnd)) {
        out += kProductEnd;
        open.pop_back();
        i += kProductEnd.size();
      } else if (top == "products" && rest.starts_with(kProductsEnd)) {
        out += kProductsEnd;
        open.pop_back();
        i += kProductsEnd.size();
      } else if (top == "machine" && rest.starts_with(kMachineEnd)) {
        out += kMachineEnd;
        open.pop_back();
        i += kMachineEnd.size();
      } else {
        out += "&lt;";
        ++i;
      }
    }
    out += "\r\n";
  }
  if (!open.empty()) {
    // A fragment that breaks off (its program died while writing it): its
    // elements are closed, so the answer file stays readable.
    while (!open.empty()) {
      out += "</";
      out += open.back();
      out += ">";
      open.pop_back();
    }
    out += "\r\n";
  }
  return out;
}

void moveEarlierFragmentsAside(DriverState& d) {
  KorComState& s = d.core;
  d.earlierFragments.clear();
  for (int i = 0; i < s.deviceCount; ++i) {
    // Every row whose program may start or whose fragment is read.
    if (readTruth(s.devices[static_cast<std::size_t>(i)][1]) == false) continue;
    const fs::path fragment = fragmentOf(d, i + 1);
    struct stat st {};
    // A folder of that name is never read as a fragment.
    if (::lstat(fragment.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    fs::path to;
    if (const int e = keepAside(fragment, st, to); e != 0) {
      d.earlierFragments.push_back(
          EarlierFragment{i + 1, st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec});
      setError(s, 75, "Path/File access error: " + fragment.string() + " (" + std::strerror(e) + ")",
               "korcom");
      skrivLogg(s, "Logg   : " + fragment.string() +
                       " er fra en tidligere kjøring og kunne ikke flyttes, den regnes ikke med i denne "
                       "kjøringen" +
                       errSuffix(s));
    } else {
      skrivLogg(s,
                "Logg   : " + fragment.string() + " er fra en tidligere kjøring, flyttet til " + to.string());
    }
  }
}

bool opprettSvarFil(DriverState& d) {
  KorComState& s = d.core;
  writeLogLines(s, {"", "", ""});
  skrivLogg(s, "Caller opprettsvarfil()");
  const fs::path path = answerFilePath(d, d.archivePath);
  d.inputPath = path.string();
  skrivLogg(s, "Oppretter : " + path.string() + " " + s.err.description + " #" +
                   std::to_string(s.err.number) + " " + std::to_string(s.err.number) + " " + s.err.source);
  if (d.ini.debugmode) s.statusList.push_back("Oppretter : " + path.string() + errSuffix(s));
  skrivLogg(s, "####Logg   : Open korComSvarFil (" + path.string() + ")" + errSuffix(s));
  numberedTrace(s, "1");
  skrivLogg(s, "####Logg   : skriv header" + errSuffix(s));

  std::string doc = std::string(kDeclaration) + "\r\n<machines>\r\n";
  numberedTrace(s, "2");
  skrivLogg(s, "####Logg   : setter sammen SVAR_TMP.TXT til en XML fil" + errSuffix(s));
  std::vector<fs::path> read;
  for (int i = 0; i < s.deviceCount; ++i) {
    const DeviceRow& row = s.devices[static_cast<std::size_t>(i)];
    if (readTruth(row[1]) != true) continue;
    skrivLogg(s, "####Logg   : enhAktiv = True" + errSuffix(s));
    const fs::path folder = deviceFolder(d, i + 1);
    const fs::path fragment = folder / kFragmentName;
    numberedTrace(s, "3");
    bool present = korvell::shared::filFinnes(fragment.string());
    if (present && isEarlierFragment(d, i + 1, fragmentOf(d, i + 1))) {
      // Left by an earlier run: what this run's program did is not in it.
      skrivLogg(s, "Logg   : " + fragment.string() + " er fra en tidligere kjøring og regnes ikke med");
      present = false;
    }
    if (present) {
      s.statusList.push_back("Fil Eksisterer! " + fragment.string());
      skrivLogg(s, "####Logg   : Fil Eksisterer! " + fragment.string() + errSuffix(s));
      const std::optional<std::string> bytes = readFragment(s, fragment);
      if (!bytes) {
        // What the device's program reported is not known: the fragment
        // stays for a later look, and for a scale it is as if there were
        // none, a failed transfer.
        if (row[3] == "ZQ") {
          d.overforingFeilet = true;
          skrivLogg(s, "Logg   : SVAR_TMP.TXT fra " + row[2] +
                           " kunne ikke leses, overføringen regnes som feilet" + errSuffix(s));
          doc += unansweredScale(row);
        } else {
          skrivLogg(s, "Logg   : SVAR_TMP.TXT fra " + row[2] + " kunne ikke leses" + errSuffix(s));
        }
        continue;
      }
      std::string text = korvell::codepage::cp1252ToUtf8(*bytes);
      if (!text.empty() && text.back() != '\n') text += "\r\n";
      const bool failedTable = row[3] == "ZQ" && listsFailedTable(text);
      if (row[3] == "ZQ") refusedRecords(d, row, i + 1, text);
      if (failedTable) {
        // The scale's program reports a failed run to the server too; where
        // that report was lost (no connection), its result still counts.
        d.overforingFeilet = true;
        skrivLogg(s, "Logg   : SVAR_TMP.TXT fra " + row[2] + " melder feil, overføringen regnes som feilet");
      }
      doc += wellFormedFragment(text);
      read.push_back(fragment);
      numberedTrace(s, "5");
    } else {
      if (d.ini.debugmode) s.statusList.push_back("Fil Eksisterer ikke! " + fragment.string());
      skrivLogg(s, "####Logg   : Fil Eksisterer! " + fragment.string() + errSuffix(s));
      if (row[3] == "ZQ") {
        // A scale whose transfer program left no result did not get its
        // articles for certain: the next run sends them all.
        d.overforingFeilet = true;
        skrivLogg(s, "Logg   : ingen SVAR_TMP.TXT fra " + row[2] + ", overføringen regnes som feilet");
        doc += unansweredScale(row);
      }
    }
  }
  numberedTrace(s, "7");
  doc += refusedArticles(s);
  doc += "</machines>";
  const bool written = writeAnswer(s, path, doc);
  if (written) {
    // The fragments go only once their content is in the answer file.
    for (const fs::path& f : read) {
      skrivLogg(s, "####Logg   : Kill " + f.string() + errSuffix(s));
      std::error_code ec;
      fs::remove(f, ec);
      if (ec) setError(s, ec.value(), ec.message(), "filesystem");
      if (d.ini.debugmode) s.statusList.push_back("Sletter tmp: " + f.string());
      if (s.err.number != 0) {
        numberedTrace(s, "Error:?");
      } else {
        skrivLogg(s, "Sletter tmp: " + f.string());
      }
      numberedTrace(s, "6");
    }
  } else {
    skrivLogg(s, "Logg   : svarfilen kunne ikke skrives, SVAR_TMP.TXT blir liggende" + errSuffix(s));
  }
  skrivLogg(s, "####Slutt  : opprettsvarfil" + errSuffix(s));
  return written;
}

bool ess_svarfil(DriverState& d) {
  KorComState& s = d.core;
  const fs::path path = answerFilePath(d, d.archivePath);
  d.inputPath = path.string();
  const std::string doc =
      std::string(kDeclaration) + "\r\n<machines>\r\n" +
      machineElement(machineStart("ESSMELDING"),
                     productElement("ESS", "0", "INGEN OPPDATERTE PRODUKTER")) +
      refusedArticles(s) + "\r\n</machines>";
  const bool written = writeAnswer(s, path, doc);
  if (!written) skrivLogg(s, "Logg   : svarfilen kunne ikke skrives" + errSuffix(s));
  skrivLogg(s, "Slutt  : ess_svarfil" + errSuffix(s));
  return written;
}

}  // namespace korcom
