// The fields of a text table as a converter's interface file (PLST.IF,
// ATST.IF, KFST.if ...) gives them: its `$QUELLE` section, one line
// "<name>, <width>, <kind>[, ...]" per field of a record, in order. The
// converter refuses a value longer than its field's width; the programs that
// write the text tables read the widths here instead of knowing them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvell::shared {

struct QuelleField {
  std::string name;
  int width = 0;    // characters (Windows-1252 bytes) at most
  char kind = 'C';  // 'C' text, 'N' digits, 'H' a fixed byte that carries no value
};

// The `$QUELLE` fields of an interface file's text, in order. Nothing when the
// section is missing or empty, or one of its lines is no field the converter
// would take (a name, a width of 1 to 65535, a kind C, N or H): the
// converter refuses such a file whole.
std::optional<std::vector<QuelleField>> quelleFields(std::string_view text);

// The same read from the file `file` (an existing file is found whatever the
// letter case of its name). Only a regular file is read: a named pipe at the
// name is refused at once, never waited on. Nothing when it cannot be read.
std::optional<std::vector<QuelleField>> readQuelleFields(const std::filesystem::path& file);

// The text of the interface file `file`, found and read as
// readQuelleFields reads it. Nothing when it cannot be read.
std::optional<std::string> readInterfaceText(const std::filesystem::path& file);

// The `$QUELLE` field that fills the table file's field `symbol`, from the
// `$CODE` line "<symbol> = <source>" of an interface file's text (letter
// case ignored). Nothing for a constant ("..." or a number) or a symbol
// the section does not name.
std::optional<std::string> codeSource(std::string_view text, std::string_view symbol);

// The widths of the fields that carry a value (kinds C and N), in order: the
// fields of one line of the text table.
std::vector<int> valueFieldWidths(const std::vector<QuelleField>& fields);

}  // namespace korvell::shared
