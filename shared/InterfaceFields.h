// A converter's interface file (PLST.IF, ATST.IF, KFST.if, DEVTCP.if ...) as
// the converter zqascii reads it. The converter converts with it; the programs
// that write its text tables take their fields' widths from its `$QUELLE`
// section instead of knowing them. One reader, so that a file the converter
// refuses gives the programs no widths either. Without Qt, so that the
// converter (a tool) links it as the programs do.
//
// Sections, each headed by its name on a line of its own (any letter case);
// blank lines and lines starting with ";" are skipped, no text stands before
// the first head:
//   $QUELLE  the fields of an input record, one "<name>, <width>, <kind>[, ...]"
//            a line, in order
//   $QDZ     the table's name (at most six characters); none: the engine's
//            device file
//   $CODE    "<symbol> = <source field>", "= <number>" or "= \"<text>\""
//   $TRENN   the character between the fields of a text record, quoted
//   $FELT    "<symbol>, N|C, <length>": the table laid out without a template
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvell::shared {

// One field of the input record ($QUELLE): a name, its greatest width in
// characters (Windows-1252 bytes) and its kind (C text, N digits, H a fixed
// byte such as the line end, which carries no value).
struct SourceField {
  std::string name;
  int width = 0;
  char kind = 'C';
};

// One value of the output record ($CODE): the target field symbol and either
// the name of a source field or a constant.
struct Assignment {
  std::string symbol;
  std::string source;  // name of a source field, or empty for a constant
  std::string constant;
  bool quoted = false;  // the constant was a quoted text
};

// One field of a table that the converter lays out itself ($FELT): symbol,
// length (digits of a number, bytes of a text) and kind (N a number, C a text).
struct LayoutField {
  std::string symbol;
  std::uint16_t length = 0;
  char kind = 'C';
};

struct Interface {
  std::vector<SourceField> quelle;
  std::string table;  // from $QDZ; empty: the engine's device file
  std::vector<Assignment> code;
  char separator = '\xA4';          // $TRENN: between the fields of a text record
  std::vector<LayoutField> layout;  // $FELT: the table made without a template
};

// Reads an interface file's text (Windows-1252, CR LF or LF). Nothing on a
// format error in any section, with the reason in `why`: the converter
// refuses such a file whole.
std::optional<Interface> parseInterface(std::string_view text, std::string* why);

// False for an assignment that takes its value from a source field `$QUELLE`
// does not have: the converter refuses the file.
bool sourceKnown(const Interface& itf, const Assignment& as);

// A name or value as the converter compares and reads it: in lower case
// (ASCII letters), and without the blanks and tabs around it (and a CR at
// its end).
std::string lower(std::string_view s);
std::string trim(std::string_view s);

// A whole number as the converter reads it, in the interface file and in a
// text table's number fields: an optional sign, then digits. `digits` counts
// them from the first that is not 0. False for anything else and beyond the
// range of `v`.
bool parseInteger(std::string_view s, std::int64_t& v, int& digits);

// The interface file `file` (an existing file is found whatever the letter
// case of its name), read and parsed. Only a regular file is read: a named
// pipe at the name is refused at once, never waited on. Nothing when it
// cannot be read or parseInterface refuses it.
std::optional<Interface> readInterface(const std::filesystem::path& file);

// The `$QUELLE` fields of a parsed interface file, in order. Null when the
// converter refuses the file whatever the table it converts into: when an
// assignment's source is not known.
const std::vector<SourceField>* quelleFields(const Interface& itf);

// The `$QUELLE` fields of the file `file` (readInterface, quelleFields).
// Nothing when it cannot be read or the converter refuses it.
std::optional<std::vector<SourceField>> readQuelleFields(const std::filesystem::path& file);

// The `$QUELLE` field that fills the table file's field `symbol`, from the
// `$CODE` line "<symbol> = <source>" (letter case ignored). Nothing for a
// constant ("..." or a number) or a symbol the section does not name.
std::optional<std::string> codeSource(const Interface& itf, std::string_view symbol);

// The widths of the fields that carry a value (kinds C and N), in order: the
// fields of one line of the text table.
std::vector<int> valueFieldWidths(const std::vector<SourceField>& fields);

}  // namespace korvell::shared
