// What the converter zqascii tells the programs that start it: its exit
// codes, and the line it writes to its error file for each record it leaves
// out of a table it made all the same. The converter writes the line, the
// transfer program reads it and hands it on to the driver, which reads it
// again: all three take its form from here. Header-only, without Qt, so that
// the converter (a tool) includes it as the programs do.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace korvell::converter
