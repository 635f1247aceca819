// What the converter zqascii tells the programs that start it: its exit
// codes, and the line it writes to its error file for each record it leaves
// out of a table it made all the same. The converter writes the line, the
// transfer program reads it and hands it on to the driver, which reads it
// again: all three take its form from here. Header-only, without Qt, so that
// the converter (a tool) includes it as the programs do.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace korvell::converter {

// Exit codes.
inline constexpr int kOk = 0;
inline constexpr int kUsage = 1;             // the command line is wrong
inline constexpr int kInterfaceFile = 2;     // the interface file is missing or wrong, or a constant in it
                                             // does not fit its field
inline constexpr int kInput = 3;             // the text table can't be read, a line of it can't be split
                                             // into its fields, or a record's key can't be read
inline constexpr int kOutput = 4;            // the output file can't be written
inline constexpr int kTemplateUnusable = 5;  // the template is missing, empty, cut, zero-filled, of
                                             // another table, no regular file, or has a field whose
                                             // range takes no value; the caller may fetch it again
inline constexpr int kRowsRefused = 6;       // the output was made without the records the converter
                                             // could not take, one error-file line for each

// One record left out: the text table it came from, its line there (from 1),
// the symbol and value of the table's key field (both empty for a table
// without one) and why it was left out.
struct RefusedRow {
  std::string input;
  std::size_t line = 0;
  std::string keySymbol;
  std::string key;
  std::string reason;
};

// The error-file line of a record left out:
//   "<input> linje <n>, <key symbol> <key>: <reason>"
//   "<input> linje <n>: <reason>"  (a table without a key field)
inline std::string refusalLine(const RefusedRow& r) {
  std::string s = r.input + " linje " + std::to_string(r.line);
  if (!r.keySymbol.empty()) s += ", " + r.keySymbol + " " + r.key;
  return s + ": " + r.reason;
}

// Reads a line written by refusalLine for a record of `input`. Nothing for
// a line of another kind (another input, or the reason a key could not be
// read: "<input> linje <n>, <symbol>: ..." carries no key). Only the lines a
// conversion that ended with kRowsRefused appended are refusal lines.
inline std::optional<RefusedRow> parseRefusalLine(std::string_view line, std::string_view input) {
  const std::string head = std::string(input) + " linje ";
  if (input.empty() || line.substr(0, head.size()) != head) return std::nullopt;
  line.remove_prefix(head.size());
  const std::size_t digits = line.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || digits > 9) return std::nullopt;
  RefusedRow r;
  r.input = std::string(input);
  for (char c : line.substr(0, digits)) r.line = r.line * 10 + static_cast<std::size_t>(c - '0');
  if (r.line == 0) return std::nullopt;
  line.remove_prefix(digits);
  if (line.substr(0, 2) == ", ") {
    // The key: a four-character field symbol, a blank and a value without
    // ": " in it (a number, or a text key the converter took whole).
    line.remove_prefix(2);
    const std::size_t colon = line.find(": ");
    if (line.size() < 6 || line[4] != ' ' || colon == std::string_view::npos || colon <= 5)
      return std::nullopt;
    r.keySymbol = std::string(line.substr(0, 4));
    if (r.keySymbol.find_first_of(" :,") != std::string::npos) return std::nullopt;
    r.key = std::string(line.substr(5, colon - 5));
    line.remove_prefix(colon);
  }
  if (line.substr(0, 2) != ": ") return std::nullopt;
  r.reason = std::string(line.substr(2));
  return r;
}

// Why the converter could not take a value into its field, the reason of a
// refusal line. It begins with the field: the table file's field symbol
// ("GPR1: ..."), or the text table's field the value came from ("felt
// ETIKETT: ..."). The programs that read a reason take its field and limits
// from here, never from its words.
struct ValueReason {
  enum class Kind {
    Length,         // a text longer than its field
    Digits,         // a number with more digits than its field
    Range,          // a number outside its field's range
    TooLarge,       // a number the field's bytes cannot hold
    NullCharacter,  // a text holding a null character
    NotANumber,     // a number field's value that is no number
    FieldType,      // a field of a type no text can fill
    Other,          // words of none of these forms, kept whole in `value`
  };
  Kind kind = Kind::Length;
  std::string field;
  bool textTableField = false;     // `field` names the text table's field
  std::string value;               // the value as the text table gave it (Digits to NotANumber);
                                   // Other: the words after the field
  std::uint64_t length = 0;        // Length: the text's characters
  int most = 0;                    // Length: the characters the field takes; Digits: its digits
  std::int64_t low = 0, high = 0;  // Range
  int type = 0;                    // FieldType: the table file's field type

  friend bool operator==(const ValueReason&, const ValueReason&) = default;
};

// The reason's text:
//   "<symbol>: teksten har <length> tegn, feltet tar høyst <most>"
//   "felt <name>: <length> tegn, høyst <most>"
//   "<symbol>: <value> har flere enn <most> sifre"
//   "<symbol>: <value> ligger utenfor <low> til <high>"
//   "<symbol>: <value> får ikke plass i feltet"
//   "<symbol>: teksten holder et nulltegn"
//   "<symbol>: \"<value>\" er ikke et tall"
//   "<symbol>: felttype <type> kan ikke fylles fra tekst"
//   "<symbol>: <value>"  (Other)
inline std::string valueReasonText(const ValueReason& r) {
  std::string s = (r.textTableField ? "felt " : "") + r.field + ": ";
  using enum ValueReason::Kind;
  switch (r.kind) {
    case Length:
      return s + (r.textTableField ? "" : "teksten har ") + std::to_string(r.length) +
             (r.textTableField ? " tegn, høyst " : " tegn, feltet tar høyst ") + std::to_string(r.most);
    case Digits:
      return s + r.value + " har flere enn " + std::to_string(r.most) + " sifre";
    case Range:
      return s + r.value + " ligger utenfor " + std::to_string(r.low) + " til " + std::to_string(r.high);
    case TooLarge:
      return s + r.value + " får ikke plass i feltet";
    case NullCharacter:
      return s + "teksten holder et nulltegn";
    case NotANumber:
      return s + "\"" + r.value + "\" er ikke et tall";
    case FieldType:
      return s + "felttype " + std::to_string(r.type) + " kan ikke fylles fra tekst";
    case Other:
      return s + r.value;
  }
  return s;
}

namespace detail {

// A reason read from the front, each character once: a broken transfer
// program may hand over a reason of any length.
struct ReasonReader {
  std::string_view t;

  bool word(std::string_view w) {
    if (!t.starts_with(w)) return false;
    t.remove_prefix(w.size());
    return true;
  }
  // A number's digits, a sign first where `sign` allows one; false, with
  // nothing taken, when the text goes on with none.
  bool digits(bool sign, std::string_view& out) {
    const std::size_t first = sign && (t.starts_with('-') || t.starts_with('+')) ? 1 : 0;
    const std::size_t end = std::min(t.find_first_not_of("0123456789", first), t.size());
    if (end == first) return false;
    out = t.substr(0, end);
    t.remove_prefix(end);
    return true;
  }
  // A number into `v`: false when there is none or it lies beyond T, which
  // no reason the converter writes holds.
  template <class T>
  bool number(T& v) {
    std::string_view d;
    if (!digits(std::is_signed_v<T>, d) || d.starts_with('+')) return false;
    const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    return ec == std::errc() && end == d.data() + d.size();
  }
  bool value(std::string& out) {
    std::string_view d;
    if (!digits(true, d)) return false;
    out = std::string(d);
    return true;
  }
  bool atEnd() const { return t.empty(); }
};

// The words after the field in one of the forms of valueReasonText, into
// `r` (its field already read): false for words of no such form, or with a
// number beyond what the converter writes there.
inline bool readReasonWords(std::string_view words, ValueReason& r) {
  detail::ReasonReader in{words};
  using enum ValueReason::Kind;
  const auto ends = [&](ValueReason::Kind k) {
    r.kind = k;
    return in.atEnd();
  };
  if (r.textTableField)
    return in.number(r.length) && in.word(" tegn, høyst ") && in.number(r.most) && ends(Length);
  if (in.word("teksten har "))
    return in.number(r.length) && in.word(" tegn, feltet tar høyst ") && in.number(r.most) && ends(Length);
  if (in.word("teksten holder et nulltegn")) return ends(NullCharacter);
  if (in.word("felttype "))
    return in.number(r.type) && in.word(" kan ikke fylles fra tekst") && ends(FieldType);
  if (in.word("\"")) {
    constexpr std::string_view tail = "\" er ikke et tall";
    if (!in.t.ends_with(tail)) return false;
    r.value = std::string(in.t.substr(0, in.t.size() - tail.size()));
    r.kind = NotANumber;
    return true;
  }
  if (!in.value(r.value)) return false;
  if (in.word(" har flere enn ")) return in.number(r.most) && in.word(" sifre") && ends(Digits);
  if (in.word(" ligger utenfor "))
    return in.number(r.low) && in.word(" til ") && in.number(r.high) && ends(Range);
  return in.word(" får ikke plass i feltet") && ends(TooLarge);
}

}  // namespace detail

// Reads a reason written by valueReasonText. Words after the field in none
// of its forms (or with a number beyond what the converter writes there)
// give kind Other, the words kept whole; nothing for a text that names no
// field.
inline std::optional<ValueReason> parseValueReason(std::string_view text) {
  const std::size_t colon = text.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  ValueReason r;
  r.textTableField = text.starts_with("felt ");
  const std::size_t start = r.textTableField ? 5 : 0;
  if (colon <= start) return std::nullopt;
  r.field = std::string(text.substr(start, colon - start));
  const std::string_view words = text.substr(colon + 2);
  if (detail::readReasonWords(words, r)) return r;
  ValueReason other;
  other.kind = ValueReason::Kind::Other;
  other.field = std::move(r.field);
  other.textTableField = r.textTableField;
  other.value = std::string(words);
  return other;
}

// A record refused, as the programs name it to the people who read their
// answers and logs: "<which> er avvist: <why>" ("PLU 1005 er avvist: ...").
inline std::string refusedText(std::string_view which, std::string_view why) {
  std::string s(which);
  s += " er avvist: ";
  s += why;
  return s;
}

}  // namespace korvell::converter
