#include "import.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "ConverterResult.h"
#include "elements.h"
#include "log.h"
#include "refusalwords.h"
#include "tablewidths.h"
#include "wholefile.h"

namespace korcom {

namespace {

// ---------------------------------------------------------------- text helpers

bool isXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimXml(std::string t) {
  std::size_t b = 0, e = t.size();
  while (b < e && isXmlBlank(t[b])) ++b;
  while (e > b && isXmlBlank(t[e - 1])) --e;
  t.erase(e);
  t.erase(0, b);
  return t;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive search for an ASCII phrase.
bool containsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  const char first = lowerAscii(needle[0]);
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (lowerAscii(hay[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && lowerAscii(hay[i + k]) == lowerAscii(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// A plain decimal text of a number read from the delivery.
std::string plainNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Whether a text is a whole number that plainNumber() would write as it
// stands: digits only, no leading zero, at most 15 of them.
bool plainWhole(std::string_view t) {
  if (t.empty() || t.size() > 15 || (t[0] == '0' && t.size() > 1)) return false;
  return t.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<double> readNumber(std::string_view text) {
  const std::string t = trimBlanks(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  bool digits = false, sep = false;
  std::string norm = t.substr(0, i);
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      norm += c;
    } else if ((c == '.' || c == ',') && !sep) {
      sep = true;
      norm += '.';
    } else {
      return std::nullopt;
    }
  }
  if (!digits || norm.size() > 40) return std::nullopt;
  return std::strtod(norm.c_str(), nullptr);
}

// ---------------------------------------------------------------- XML helpers

std::string qualifiedName(const xmlNode* n) {
  std::string q;
  if (n->ns && n->ns->prefix) {
    q = reinterpret_cast<const char*>(n->ns->prefix);
    q += ':';
  }
  q += reinterpret_cast<const char*>(n->name);
  return q;
}

bool isBlankText(const xmlNode* n) {
  if (n->type != XML_TEXT_NODE || !n->content) return false;
  for (const xmlChar* p = n->content; *p; ++p) {
    if (!isXmlBlank(static_cast<char>(*p))) return false;
  }
  return true;
}

void appendText(const xmlNode* n, std::string& out) {
  for (const xmlNode* c = n; c; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE && c->children) {
      appendText(c->children, out);
    }
  }
}

// The text of a node and everything inside it, XML blanks trimmed at both ends.
std::string nodeText(const xmlNode* n) {
  if (!n) return {};
  // Most values are one text node: taken trimmed, without building the text first.
  if (const xmlNode* c = n->children; n->type == XML_ELEMENT_NODE && c && !c->next && c->content &&
                                      (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) {
    std::string_view v(reinterpret_cast<const char*>(c->content));
    while (!v.empty() && isXmlBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && isXmlBlank(v.back())) v.remove_suffix(1);
    return std::string(v);
  }
  std::string out;
  if (n->type == XML_ELEMENT_NODE) {
    if (n->children) appendText(n->children, out);
  } else if (n->content) {
    out = reinterpret_cast<const char*>(n->content);
  }
  return trimXml(std::move(out));
}

// The k-th child node (0-based); blank text between elements is no node.
const xmlNode* childNode(const xmlNode* n, int k) {
  if (!n) return nullptr;
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (isBlankText(c)) continue;
    if (k-- == 0) return c;
  }
  return nullptr;
}

// The value of the first attribute (namespace declarations are no attributes here).
std::optional<std::string> firstAttribute(const xmlNode* n) {
  if (!n || n->type != XML_ELEMENT_NODE || !n->properties) return std::nullopt;
  std::string v;
  for (const xmlNode* c = n->properties->children; c; c = c->next) {
    if (c->content) v += reinterpret_cast<const char*>(c->content);
  }
  return v;
}

struct CommandElements {
  // The first of each element taken as one (Taken::Text, Taken::Number) in
  // document order inside the command.
  std::array<const xmlNode*, kElementCount> first{};
  std::vector<const xmlNode*> packageMarks;    // every packageMarksEnvironment (Taken::Each)
  std::vector<const xmlNode*> nestedCommands;  // commands inside this one
};

const xmlNode* firstOf(const CommandElements& e, Element element) {
  return e.first[static_cast<std::size_t>(element)];
}

// What an element name means to the walk: an element it takes the first of
// (its Element), or one of these.
constexpr int kNotRead = -1, kPackageMark = -2, kCommand = -3;

const std::unordered_map<std::string_view, int>& nameKinds() {
  static const std::unordered_map<std::string_view, int> kinds = [] {
    std::unordered_map<std::string_view, int> m;
    for (const ElementInfo& e : kElements)
      m.emplace(e.name, e.taken == Taken::Each ? kPackageMark : static_cast<int>(e.element));
    m.emplace(kCommandElement, kCommand);
    return m;
  }();
  return kinds;
}

int nameKind(std::string_view name) {
  const auto& kinds = nameKinds();
  if (auto it = kinds.find(name); it != kinds.end()) return it->second;
  return kNotRead;
}

// The meaning of the element names met in one pass over a file, by the
// address of the name. The parser keeps each name once in its dictionary,
// so a file's few names are looked up once each, not at every element; a
// name outside the dictionary (or with a prefix) is looked up as text.
class NameKinds {
 public:
  int of(const xmlNode* c) {
    if (c->ns && c->ns->prefix) return nameKind(qualifiedName(c));
    const xmlChar* name = c->name;
    if (auto it = kinds_.find(name); it != kinds_.end()) return it->second;
    const int kind = nameKind(reinterpret_cast<const char*>(name));
    // Only a name the dictionary holds keeps its address for the whole pass.
    if (c->doc && c->doc->dict && xmlDictOwns(c->doc->dict, name) == 1) kinds_.emplace(name, kind);
    return kind;
  }

 private:
  std::unordered_map<const xmlChar*, int> kinds_;
};

void collect(const xmlNode* n, CommandElements& e, bool top, NameKinds& kinds) {
  for (const xmlNode* c = n; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const int kind = kinds.of(c);
    if (kind >= 0) {
      if (!e.first[static_cast<std::size_t>(kind)]) e.first[static_cast<std::size_t>(kind)] = c;
    } else if (kind == kPackageMark) {
      e.packageMarks.push_back(c);
    } else if (kind == kCommand) {
      // A command inside this one is an article of its own, walked after
      // this one; its elements still count for this one's searches.
      if (top) e.nestedCommands.push_back(c);
      if (c->children) collect(c->children, e, false, kinds);
      continue;
    }
    if (c->children) collect(c->children, e, top, kinds);
  }
}

// Structured errors of libxml2 go to the import's error text, not to stderr.
void keepFirstError(void* ctx, xmlErrorPtr e) {
  auto* msg = static_cast<std::string*>(ctx);
  if (!msg || !e || !msg->empty()) return;
  std::string m = e->message ? e->message : "XML-feil";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  *msg = m + " (linje " + std::to_string(e->line) + ")";
}

// ---------------------------------------------------------------- loading

void silentGenericError(void*, const char*, ...) {}

// ---------------------------------------------------------------- one article

struct Walk {
  KorComState& s;
  std::string error;
  // Set by article() for an article it refused on its own; the walk goes on.
  bool refused = false;
  // Whether the walk's log lines can be written at all: they are not even
  // built while logging is off and no error waits to be logged.
  bool logging = readTruth(s.AktiverLogging) != false;
  bool logs() const { return logging || s.err.number != 0; }
  // The command being read, whose log lines the walk writes.
  LoadedCommand* command = nullptr;
  void log(const std::string& line) {
    if (s.loadedLog.add(line)) ++command->logLines;
  }

  // A text value, checked for length.
  bool value(const xmlNode* n, Element element, std::string& out) {
    out = nodeText(n);
    // A text is no longer in UTF-16 units than in bytes: most are not counted.
    if (out.size() > kMaxValueLength && utf16Units(out) > kMaxValueLength) {
      error = "verdien i " + std::string(elementName(element)) + " er for lang (" +
              std::to_string(utf16Units(out)) + " tegn, høyst " + std::to_string(kMaxValueLength) + ")";
      return false;
    }
    return true;
  }

  // The command type in the article's header; false, with `error`, for one
  // too long.
  bool commandType(const xmlNode* header, std::string& type) {
    type = firstAttribute(header).value_or("");
    if (utf16Units(type) <= kMaxValueLength) return true;
    error = "kommandotypen er for lang";
    return false;
  }
  // Reads the article of a command into `r`, an empty record.
  bool article(CommandElements& e, ArticleRecord& r, long long number);
  // The delivered value of slot `k` read into it as it came (trimmed).
  bool slot(const CommandElements& e, Slot k, ArticleRecord& r);
  // Why the article's rows do not fit the active scales' fields (every
  // field as written), or "". A deletion's values that make a field too
  // long are emptied instead, and each value it goes without is logged:
  // these and those `emptied` names already.
  std::string fitTables(ArticleRecord& r, bool deleting, std::vector<std::string>& emptied,
                        const std::string& where);
  // The nutrition values of an article, logging which of sodium and salt it
  // gives; false, with `error`, for a value too long.
  bool nutritionValues(const CommandElements& e, const std::string& plu, ArticleRecord& r);
};

std::string nutrition(std::string t) {
  if (t == "0.00") return "0";
  return fjernDesimaler(t);
}

// Why an article's PLU keeps it out of the delivery, or "" when it may go.
// The scales key articles and their texts by a number of a few digits: a
// table with any other PLU is refused whole by the converter or the scale,
// and an article without one cannot be stored.
std::string pluRefusal(bool present, const std::string& plu) {
  if (!present || plu.empty()) return pluMissing();
  if (plu.find_first_not_of("0123456789") != std::string::npos) return pluNotANumber(plu);
  if (plu.size() > kMaxPluLength) return pluTooLong(plu, kMaxPluLength);
  return "";
}

// The numbers of an article's PLST record that the import takes from the
// delivery (Taken::Number), each read by the rule of its element (kElements):
// the prices in hundredths, the tare rounded to whole grams, the others
// whole. How long each may be as written, the active scales' interface files
// say (tablewidths.h). The PLU has rules of its own (pluRefusal), and the
// numbers the import makes itself (status, pricing kind) or takes from the
// label layouts are read no further.
//
// No table field holds a whole number of more digits.
constexpr int kMaxDigits = 15;

// Reads a number of the article table from its delivered text, as a decimal
// number kept to its element's places, and writes its plain text back into
// `text` (no blanks, no plus sign, no leading zeros): "0005", "5.00" and
// "+5" are 5. An empty text stays empty (the converter takes it as 0) and
// gives no value. Why the article is refused, or "".
std::string readNumber(Element element, std::string& text, std::optional<long long>& value) {
  const ElementInfo& field = elementInfo(element);
  assert(field.taken == Taken::Number);
  value.reset();
  if (trimBlanks(text).empty()) {
    text.clear();
    return "";
  }
  const ScaledDecimal n = readDecimal(text, field.decimals, field.rounds);
  switch (n.kind) {
    case ScaledDecimal::Kind::NoNumber:
      return notANumber(field.name, text);
    case ScaledDecimal::Kind::NotWhole:
      return field.decimals > 0 ? tooManyDecimals(field.name, text, field.decimals)
                                : notWhole(field.name, text);
    case ScaledDecimal::Kind::TooLong:
      return tooManyDigits(field.name, text, kMaxDigits);
    case ScaledDecimal::Kind::Value:
      break;
  }
  value = n.value;
  text = std::to_string(n.value);
  return "";
}

// The label layout an item type names: the k-th layout as read, when there
// is one; else the item type itself and no texts.
struct LabelChoice {
  std::string layout, storageText, dateText, originLayout;
};
LabelChoice labelLayout(const KorComState& s, const std::string& itemType) {
  LabelChoice c{itemType, "", "", ""};
  if (auto k = scaledDecimal(itemType, 0);
      k && trimBlanks(itemType).find_first_of(".,") == std::string::npos) {
    if (*k >= 1 && *k <= s.labelLayoutCount && *k <= static_cast<long long>(s.labelLayouts.size())) {
      const LabelLayoutRow& row = s.labelLayouts[static_cast<std::size_t>(*k - 1)];
      c.storageText = row[2];
      c.dateText = row[3];
      c.layout = row[0];
      c.originLayout = row[4];
    }
  }
  return c;
}

// Allergen traces: only what follows the phrase is kept.
std::string allergenTraces(const std::string& contain) {
  if (contain.empty()) return "";
  auto pieceAfter = [&](std::string_view phrase) -> std::optional<std::string> {
    const auto p = contain.find(phrase);
    if (p == std::string::npos) return std::nullopt;
    const auto start = p + phrase.size();
    const auto next = contain.find(phrase, start);
    return contain.substr(start, next == std::string::npos ? std::string::npos : next - start);
  };
  if (containsNoCase(contain, "Kan inneholde spor av:")) {
    if (auto piece = pieceAfter("Kan inneholde spor av:")) return "^b+Kan inneholde spor av:^b- " + *piece;
    return contain;
  }
  if (containsNoCase(contain, "kan inneholde spor av")) {
    if (auto piece = pieceAfter("kan inneholde spor av")) return "^b+Kan inneholde spor av:^b- " + *piece;
    return contain;
  }
  return "";
}

// Packaging marks: the first n of them (n from the marking's attribute) set
// the keyhole and the organic mark.
struct PackageMarks {
  std::string keyhole = "0", organic = "0";
};
PackageMarks packageMarks(const xmlNode* marking, const std::vector<const xmlNode*>& marks) {
  PackageMarks m;
  if (auto a = firstAttribute(marking)) {
    if (auto n = scaledDecimal(*a, 0);
        n && trimBlanks(*a).find_first_of(".,") == std::string::npos && *n > 0) {
      for (long long j = 0; j < *n && j < static_cast<long long>(marks.size()); ++j) {
        const std::string mark = nodeText(marks[static_cast<std::size_t>(j)]);
        if (mark == "NOKKELHULLET")
          m.keyhole = "2";
        else if (mark == "DEBIO")
          m.organic = "1";
      }
    }
  }
  return m;
}

// The whole-grain percentage as stored, and its logo with the logo's name.
struct WholeGrain {
  std::string percentage, logo = "0", logoLabel = "n/a";
};
WholeGrain wholeGrain(std::string percentage) {
  std::optional<double> p;
  if (percentage.empty()) {
    percentage = "0";
    p = 0;
  } else if ((p = readNumber(percentage)) && !plainWhole(percentage)) {
    percentage = plainNumber(*p);
  }
  WholeGrain g{std::move(percentage)};
  if (p) {
    const double v = *p;
    if (v >= 76 && v <= 100)
      g.logo = "8", g.logoLabel = "100%";
    else if (v >= 51 && v < 75.99)
      g.logo = "7", g.logoLabel = "75%";
    else if (v >= 26 && v < 50.99)
      g.logo = "4", g.logoLabel = "50%";
    else if (v >= 1 && v < 25.99)
      g.logo = "3", g.logoLabel = "25%";
  }
  return g;
}

// The command type as the article's status: "0" for an article to add or
// change (an empty or missing type is an add), "1" for one to delete;
// nothing for any other type, which the article is refused for.
std::optional<std::string> commandStatus(const std::string& type) {
  if (type.empty() || type == "CHANGE_BY_REFRESH" || type == "ADD") return "0";
  if (type == "DELETE") return "1";
  return std::nullopt;
}

// The numbers of an article's PLST record as delivered, each read in place
// by readNumbers(), and the price without tax made from them.
struct TableNumbers {
  std::string price, tax, tare, lifespan, origin, itemType, priceExcl;
};

// Every number of the article table that comes from the delivery, read by
// its field's rule. The tax fills the price without tax. Why the article is
// refused, or "". A deletion uses none of them: one that cannot be read is
// emptied instead, and `emptied` says why.
std::string readNumbers(TableNumbers& n, bool deleting, std::vector<std::string>& emptied) {
  std::optional<long long> priceValue, taxValue, whole;
  // As delivered, for the refusal: reading writes the numbers back.
  const std::string price = n.price, tax = n.tax;
  const struct {
    Element element;
    std::string& text;
    std::optional<long long>& value;
  } numbers[] = {{Element::tradeItemPrice, n.price, priceValue},
                 {Element::taxAmount, n.tax, taxValue},
                 {Element::norTara, n.tare, whole},
                 {Element::minimumTradeItemLifespanFromTimeOfProduction, n.lifespan, whole},
                 {Element::norWeightOrigin, n.origin, whole},
                 {Element::norWeightItemType, n.itemType, whole}};
  for (const auto& number : numbers) {
    if (std::string why = readNumber(number.element, number.text, number.value); !why.empty()) {
      if (!deleting) return why;
      number.text.clear();
      emptied.push_back(std::move(why));
    }
  }
  // An empty price or tax counts as 0. For a price of 0 or more, the price
  // without tax lies between 0 and the price: outside, the tax is a fault of
  // the delivery. For a price below 0 store systems differ in the sign they
  // give the tax, so only a tax larger than the price in size is a fault
  // (either sign would turn the price without tax past 0 or past the price).
  // Whether a negative price is taken is left to each scale.
  if (priceValue || taxValue) {
    const long long priceIncl = priceValue.value_or(0), taxValue0 = taxValue.value_or(0),
                    excl = priceIncl - taxValue0;
    std::string why;
    if (priceIncl >= 0 && excl < 0) why = taxAbovePrice(price, tax);
    if (priceIncl >= 0 && excl > priceIncl) why = taxBelowZero(tax);
    if (priceIncl < 0 && (taxValue0 < priceIncl || taxValue0 > -priceIncl))
      why = taxLargerThanPrice(price, tax);
    if (why.empty()) {
      n.priceExcl = std::to_string(excl);
    } else if (!deleting) {
      return why;
    } else {
      emptied.push_back(std::move(why));
    }
  }
  return "";
}

// The element node a slot's value is delivered in (kSlots), or none.
const xmlNode* deliveredNode(const CommandElements& e, Slot k) {
  const SlotInfo& info = slotInfo(k);
  const xmlNode* n = firstOf(e, *info.element);
  return info.child == kWhole ? n : childNode(n, info.child);
}

bool Walk::slot(const CommandElements& e, Slot k, ArticleRecord& r) {
  return value(deliveredNode(e, k), *slotInfo(k).element, r[k]);
}

bool Walk::nutritionValues(const CommandElements& e, const std::string& plu, ArticleRecord& r) {
  static constexpr Slot kValues[] = {ArtikkelProt,
                                     ArtikkelKarbo,
                                     ArtikkelFett,
                                     ArtikkelEnergyInKJoule,
                                     ArtikkelEnergyInKCal,
                                     ArtikkelSugar,
                                     ArtikkelSaturatedFattyAcid,
                                     ArtikkelFibres};
  for (const Slot k : kValues) {
    if (!slot(e, k, r)) return false;
  }
  for (const Slot k : kValues) r[k] = nutrition(std::move(r[k]));

  // Sodium (document version 5) or salt (version 6).
  const SlotInfo& sodium = slotInfo(ArtikkelNatrium);
  std::string& sodiumValue = r[ArtikkelNatrium];
  if (const xmlNode* n = firstOf(e, *sodium.inVersion5)) {
    if (!value(n, *sodium.inVersion5, sodiumValue)) return false;
    s.xmlVersjon = "5";
    if (logs()) log("PLU : " + plu + " XML5 Natrium er: " + sodiumValue + " XML Versjon=" + "5");
  } else {
    if (!slot(e, ArtikkelNatrium, r)) return false;
    s.xmlVersjon = "6";
    if (logs()) log("PLU : " + plu + " XML6 Salt er: " + sodiumValue + " XML Versjon=" + "6");
  }
  sodiumValue = nutrition(std::move(sodiumValue));
  return true;
}

bool Walk::article(CommandElements& e, ArticleRecord& r, long long number) {
  auto text = [&](Element element, std::string& out) { return value(firstOf(e, element), element, out); };
  auto read = [&](Slot k) { return slot(e, k, r); };
  // Named in error texts only.
  auto where = [number] { return "vare nr. " + std::to_string(number); };

  TableNumbers numbers;
  std::string type;
  if (!commandType(firstOf(e, Element::documentCommandHeader), type))
    return error = where() + ": " + error, false;
  std::optional<std::string> status = commandStatus(type);

  std::string plu;
  if (!text(Element::norPLU, plu)) return false;
  // An article refused for a value the scales cannot take stays out alone;
  // the rest of the delivery is sent.
  auto refuse = [&](const std::string& why) {
    log("Logg   : " +
        korvell::converter::refusedText(where() + (plu.empty() ? " uten PLU" : " med PLU " + plu), why) +
        ", varen sendes ikke");
    s.refusedArticles.push_back({plu, why, number});
    refused = true;
    return true;
  };
  if (const std::string why = pluRefusal(firstOf(e, Element::norPLU) != nullptr, plu); !why.empty())
    return refuse(why);
  if (!status) return refuse(unknownCommandType(type));
  // A deletion takes only its PLU: a value it does not use never refuses
  // it, and one that cannot be read or does not fit is stored and sent empty.
  const bool deleting = *status == "1";
  std::vector<std::string> emptied;

  // The values go into the article's slots as they are read, the numbers
  // of its PLST record once they are read as numbers.
  std::string measureType;
  if (!text(Element::norTara, numbers.tare) ||
      !text(Element::minimumTradeItemLifespanFromTimeOfProduction, numbers.lifespan) ||
      !text(Element::norWeightItemType, numbers.itemType) || !read(ArtikkelNorPrepare) ||
      !read(ArtikkelNorServe) || !read(ArtikkelNorFree) || !text(Element::priceByMeasureType, measureType) ||
      !read(ArtikkelNavn) ||
      !value(deliveredNode(e, ArtikkelPrisink), Element::tradeItemPrice, numbers.price) ||
      !text(Element::taxAmount, numbers.tax) || !text(Element::norWeightOrigin, numbers.origin)) {
    error = where() + ": " + error;
    return false;
  }

  r[ArtikkelVekttype] = measureType == "WEIGHT" ? "0" : "1";

  if (const std::string why = readNumbers(numbers, deleting, emptied); !why.empty()) return refuse(why);

  const std::string& origin = numbers.origin;
  std::string originMark = origin;
  if (origin == "0")
    originMark = "0";
  else if (origin == "1" || origin == "2")
    originMark = "1";

  LabelChoice label = labelLayout(s, numbers.itemType);

  if (!nutritionValues(e, plu, r)) return error = where() + ": " + error, false;

  std::string contain;
  if (!read(ArtikkelDeklarasjon) || !text(Element::norContain, contain)) {
    error = where() + ": " + error;
    return false;
  }

  r[ArtikkelAllerg] = allergenTraces(contain);
  PackageMarks marks = packageMarks(firstOf(e, Element::packagingMarking), e.packageMarks);

  if (!read(additionalPartyIdentificationValue) || !read(nameOfManufacturer) || !read(unitOfMeasureValue) ||
      !read(unitOfMeasure) || !read(norLabelText1) || !read(norLabelText2) || !read(norLabelText3)) {
    error = where() + ": " + error;
    return false;
  }

  if (logs()) log(std::string("XML Versjon (norDocumentVersion) =") + "6");

  std::string percentage;
  if (!text(Element::norWholeGrainPercentage, percentage)) return error = where() + ": " + error, false;
  WholeGrain grain = wholeGrain(std::move(percentage));
  if (logs())
    log("Brødskalaen er : " + grain.percentage + "% --> Logo : " + grain.logo + " --> " + grain.logoLabel);

  // The declaration length limit of this article's name.
  s.declarationLengthLimit = declarationLengthLimit(s.globals.EnhetMaxTegnEtikett, r[ArtikkelNavn]);

  // Only the label text's length counts; the text itself is not built.
  std::string labelText;
  label.layout = velgLangTekstLayout(labelText, label.layout, s.declarationLengthLimit,
                                     utf16Units(r[ArtikkelDeklarasjon]) + utf16Units(r[ArtikkelAllerg]) +
                                         utf16Units(r[ArtikkelNorPrepare]) + utf16Units(r[ArtikkelNorServe]) +
                                         utf16Units(r[ArtikkelNorFree]));

  // The values move into their slots: each is used for the last time here.
  // ArtikkelEnergi stays empty.
  r[ArtikkelStatus] = std::move(*status);
  r[ArtikkelPLU] = plu;
  r[ArtikkelTrykk] = std::move(label.layout);
  r[ArtikkelTrykkTekst] = std::move(label.storageText);
  r[ArtikkelVektTypePV] = "KG";
  r[ArtikkelPrisink] = std::move(numbers.price);
  r[ArtikkelPriseks] = std::move(numbers.priceExcl);
  r[ArtikkelTara] = std::move(numbers.tare);
  r[ArtikkelHoldb] = std::move(numbers.lifespan);
  r[ArtikkelOppr] = std::move(originMark);
  r[ArtikkelOkologi] = std::move(grain.percentage);
  r[ArtikkelGenmod] = std::move(grain.logo);
  r[ArtikkelDatoTekstPV] = std::move(label.dateText);
  r[ArtikkelOpprLayout] = std::move(label.originLayout);
  r[ArtikkelNokkelhull] = std::move(marks.keyhole);
  r[ArtikkelDebio] = std::move(marks.organic);

  if (const std::string why = fitTables(r, deleting, emptied, where()); !why.empty()) return refuse(why);
  return true;
}

std::string Walk::fitTables(ArticleRecord& r, bool deleting, std::vector<std::string>& emptied,
                            const std::string& where) {
  if (!deleting) return widthRefusal(s, r);
  std::string why;
  for (std::string& reason : emptyTooLongValues(s, r, why)) emptied.push_back(std::move(reason));
  if (!why.empty()) return why;
  for (const std::string& reason : emptied) {
    log("Logg   : " + where + " med PLU " + r[ArtikkelPLU] + " slettes; " + reason +
        ", verdien lagres og sendes tom");
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------- public helpers

std::string fjernDesimaler(std::string& value) {
  if (value.size() >= 3 && value.compare(value.size() - 3, 3, ".00") == 0) value.erase(value.size() - 3);
  return value;
}

std::string velgLangTekstLayout(std::string& text, std::string& layout, int limit) {
  return velgLangTekstLayout(text, layout, limit, utf16Units(text));
}

std::string velgLangTekstLayout(std::string& text, std::string& layout, int limit, std::size_t length) {
  std::string result = layout;
  if (static_cast<long long>(length) > limit) {
    static const std::pair<const char*, const char*> twins[] = {{"1", "2"},   {"3", "4"},  {"5", "6"},
                                                                {"7", "8"},   {"9", "10"}, {"11", "12"},
                                                                {"13", "14"}, {"15", "16"}};
    for (const auto& [odd, even] : twins) {
      if (layout == odd) result = even;
    }
  }
  text = std::to_string(length);
  return result;
}

// ---------------------------------------------------------------- loaded log lines

void LoadedLog::open(const fs::path& folder) {
  clear();
  // Nameless, so that nothing is left behind when the run is cut off.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file_.reset(::fdopen(fd, "w+b"));
    if (!file_) ::close(fd);
  }
  if (!file_) file_.reset(std::tmpfile());
}

void LoadedLog::clear() {
  file_.reset();
  reading_ = false;
  memory_.clear();
}

bool LoadedLog::add(std::string_view line) {
  if (!file_) {
    memory_.emplace_back(line);
    return true;
  }
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(line.size(), UINT32_MAX));
  return std::fwrite(&size, sizeof size, 1, file_.get()) == 1 &&
         std::fwrite(line.data(), 1, size, file_.get()) == size;
}

bool LoadedLog::next(std::string& line) {
  if (!file_) {
    if (memory_.empty()) return false;
    line = std::move(memory_.front());
    memory_.pop_front();
    return true;
  }
  if (!reading_) {
    reading_ = true;
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
  }
  std::uint32_t size = 0;
  if (std::fread(&size, sizeof size, 1, file_.get()) != 1) return false;
  line.resize(size);
  return std::fread(line.data(), 1, size, file_.get()) == size;
}

// ---------------------------------------------------------------- the three steps

namespace {

// The one pass over the delivery file. Up to the root element it checks the
// start: the encoding the file declares must be one we can read, and a
// document type declaration (with its entities) is refused; a fault there
// fails loading (false, with `headError`). Then it reads every `command` into
// the loaded commands and articles, with the log lines the walk will write; a
// fault further on stops the pass and waits in `loadError` for the walk.
bool readDelivery(KorComState& s, const fs::path& file, int fd, std::string& headError) {
  std::string parseError;
  // Compact nodes: the short texts of an article's values are kept inside
  // their nodes, without an allocation each.
  xmlTextReaderPtr reader =
      xmlReaderForFd(fd, file.c_str(), nullptr,
                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  if (!reader) {
    headError = "filen kan ikke leses";
    return false;
  }
  const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> hold(reader, xmlFreeTextReader);
  xmlTextReaderSetStructuredErrorHandler(reader, keepFirstError, &parseError);

  const char* const doctype = "filen har en DOCTYPE-erklæring, som ikke er tillatt i et vareutlegg";
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
      headError = doctype;
      return false;
    }
    if (type == XML_READER_TYPE_ELEMENT) break;
  }
  if (rc != 1) {
    headError = parseError.empty() ? "filen har ikke noe rotelement" : parseError;
    return false;
  }

  Walk walk{s, {}, false};
  NameKinds kinds;
  bool haveIdentifier = false;
  // Reads one command (and, after it, the commands inside it).
  std::function<bool(const xmlNode*)> readCommand = [&](const xmlNode* command) -> bool {
    CommandElements e;
    if (command->children) collect(command->children, e, true, kinds);
    if (!haveIdentifier && firstOf(e, Element::identifier)) {
      haveIdentifier = true;
      if (!walk.value(firstOf(e, Element::identifier), Element::identifier, s.documentIdentifier))
        return false;
    }
    if (s.loadedCommands.size() >= INT32_MAX) {
      walk.error = "for mange varer";
      return false;
    }
    LoadedCommand& c = s.loadedCommands.emplace_back();
    walk.command = &c;
    walk.refused = false;
    ArticleRecord r;
    const bool ok = walk.article(e, r, static_cast<long long>(s.loadedCommands.size()));
    if (!ok || walk.refused) {
      c.kind = ok ? LoadedCommand::Kind::Refused : LoadedCommand::Kind::Failed;
      if (!ok) return false;
    } else {
      s.loadedArticles.push_back(std::move(r));
    }
    // The window stays alive while a large file is read.
    if (s.processEvents) s.processEvents();
    for (const xmlNode* nested : e.nestedCommands) {
      if (!readCommand(nested)) return false;
    }
    return true;
  };

  // From the root element on: its children and everything below them.
  rc = xmlTextReaderRead(reader);
  while (rc == 1 && walk.error.empty()) {
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_DOCUMENT_TYPE) {
      walk.error = doctype;
      break;
    }
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && xmlTextReaderDepth(reader) > 0) {
      const char* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
      if (name && name == kCommandElement) {
        const xmlNode* node = xmlTextReaderExpand(reader);
        if (!node) break;
        if (!readCommand(node)) break;
        rc = xmlTextReaderNext(reader);
        continue;
      }
      if (!haveIdentifier && name && name == elementName(Element::identifier)) {
        const xmlNode* node = xmlTextReaderExpand(reader);
        if (!node) break;
        haveIdentifier = true;
        if (!walk.value(node, Element::identifier, s.documentIdentifier)) break;
      }
    }
    rc = xmlTextReaderRead(reader);
  }
  if (walk.error.empty() && rc != 0) walk.error = parseError.empty() ? "XML-feil" : parseError;
  s.loadError = std::move(walk.error);
  return true;
}

}  // namespace

bool lesXMLKilde(KorComState& s, const fs::path& inputFile) {
  s.importError.clear();
  s.articleCount = 0;
  s.loadedCommands.clear();
  s.loadedLog.open(s.programFolder);
  s.loadedArticles.clear();
  s.loadError.clear();
  s.documentIdentifier.clear();
  s.refusedArticles.clear();
  // The widths each article is held to, as the scales' files give them now.
  readTableWidths(s);
  std::string error;
  xmlInitParser();
  // libxml2 reports some failures (a file it cannot open) on stderr through
  // its generic handler; they reach the user through our message instead.
  xmlSetGenericErrorFunc(nullptr, silentGenericError);
  std::error_code ec;
  bool ok = false;
  if (!fs::is_regular_file(inputFile, ec)) {
    error = "filen finnes ikke";
  } else if (const int fd = korvell::wholefile::openRegular(inputFile.string(), O_RDONLY, 0,
                                                            korvell::wholefile::Links::Follow);
             fd < 0) {
    // Opened once and read from that descriptor: a pipe put at the name in
    // the meantime is refused, never waited on.
    error = "filen kan ikke leses";
  } else {
    ok = readDelivery(s, inputFile, fd, error);
    ::close(fd);
  }
  if (!ok) {
    s.loadedCommands.clear();
    s.loadedLog.clear();
    s.loadedArticles.clear();
    s.importError = error;
    const std::string text =
        "Kan ikke åpne inndatafilen\r\n\r\n" + inputFile.string() + "\r\n\r\nSjekk filnavnet!\r\n" + error;
    skrivLogg(s, "Logg   : " + text);
    if (s.showMessage) s.showMessage(text);
    return false;
  }
  // Every command read counts (the elements of the file); the walk sets the
  // count of the articles it keeps.
  s.articleCount = static_cast<int>(std::min<std::size_t>(s.loadedCommands.size(), INT32_MAX));
  skrivLogg(s, withError(s, "Slutt  : lesXMLKilde"));
  return true;
}

void lastProduktNoder(KorComState& s) {
  s.articles.clear();
  s.articleCountCaption = std::to_string(s.articleCount);
  s.progressMax = s.articleCount;
  skrivLogg(s, withError(s, "Slutt  : lastProduktNorder"));
}

bool parseXMLTree(KorComState& s, const fs::path& inputFile) {
  // Command by command as the file gave them: the progress, the log lines of
  // each, and a chance for the window to repaint. The articles themselves
  // were read into their place by loading and are taken over whole.
  long long i = 0;
  bool failed = false;
  for (; !s.loadedCommands.empty(); s.loadedCommands.pop_front()) {
    const LoadedCommand& c = s.loadedCommands.front();
    ++s.progressValue;
    std::string line;
    for (std::uint32_t k = 0; k < c.logLines && s.loadedLog.next(line); ++k) skrivLogg(s, line);
    if (c.kind == LoadedCommand::Kind::Failed) {
      failed = true;
      break;
    }
    if (c.kind == LoadedCommand::Kind::Article) ++i;
    if (s.processEvents) s.processEvents();
  }
  s.loadedCommands.clear();
  s.loadedLog.clear();
  std::string error = std::move(s.loadError);
  s.loadError.clear();
  if (failed && error.empty()) error = "XML-feil";

  if (!error.empty()) {
    s.importError = error;
    s.loadedArticles.clear();
    s.articles.clear();
    s.articleCount = 0;
    skrivLogg(s, "Logg   : Vareutlegget er avvist, ingen varer er lagret: " + error);
    if (s.showMessage) {
      s.showMessage("Kan ikke lese inndatafilen\r\n\r\n" + inputFile.string() + "\r\n\r\n" + error);
    }
    return false;
  }
  s.articles = std::move(s.loadedArticles);
  s.loadedArticles.clear();
  // The count of the walk is the exact one.
  s.articleCount = static_cast<int>(i);
  s.articleCountCaption = std::to_string(s.articleCount);
  s.progressMax = s.articleCount;
  skrivLogg(s, withError(s, "Slutt  : parseXMLTree"));
  skrivLogg(s, withError(s, "Slutt  : Det var " + std::to_string(i) + " vare(r) i XML utlegget"));
  return true;
}

bool importDelivery(KorComState& s, const fs::path& inputFile) {
  if (!lesXMLKilde(s, inputFile)) return false;
  lastProduktNoder(s);
  return parseXMLTree(s, inputFile);
}

}  // namespace korcom
