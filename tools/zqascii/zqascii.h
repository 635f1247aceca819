// zqascii: the converter between text files and the engine's table files.
//
//   zqascii [/log<log file>] [/err<error file>] [/si] [/t] /i<input> /o<output> <interface file>
//
// Device-file mode (the interface file's $QDZ section is empty): the one-line
// address file (DEVTCP.TXT) and the field values of the interface file's $CODE
// section become the engine's device file, a table "DEVICE" of one record.
// Table mode ($QDZ names the table): the records of a text table, fields
// separated by "¤" (or the $TRENN character), replace the records of the
// table file named by /o, which must already hold the table's header (a
// template fetched from the scale), or, when the interface file lays the table
// out in $FELT, go into a new table of that layout.
// See README.md and shared/InterfaceFields.h for the interface-file format;
// the exit codes are those of shared/ConverterResult.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConverterResult.h"
#include "InterfaceFields.h"

namespace korvell::zqascii {

namespace fs = std::filesystem;

struct Args {
  std::string log, err, input, output, interfaceFile;
  bool si = false, t = false;
};

// Parses the arguments (without the program name). The interface file is the
// last argument; every other one is a switch. Nothing on a bad command line,
// with the reason in `why`.
std::optional<Args> parseArgs(const std::vector<std::string>& args, std::string* why);

// One record of a text table: the values of the source fields that carry
// one (not kind H), in their order, and the number of its line; `fault` says
// why the record cannot be taken (a value wider than its field), empty when
// nothing does.
struct TextRecord {
  std::size_t line = 0;
  std::vector<std::string> values;
  std::string fault;
};

// Reads the records of a text table (Windows-1252, one record a line,
// values separated by "\xA4" or the $TRENN character, CR LF or LF; empty
// lines skipped) against the interface's source fields, a line at a time.
class TextTableReader {
 public:
  TextTableReader(const shared::Interface& itf, std::string name);
  // Reads the next line (without its "\n") into `r`. False for an empty line
  // and for a line with another number of values: then failed() is true and
  // `why`, which names `name` and the line, gives the reason. A value wider
  // than its field is the record's fault alone (r.fault).
  bool read(std::string_view line, TextRecord& r, std::string* why);
  bool failed() const { return failed_; }
  // The source fields a record's values stand for, in order (all but the
  // 'H' ones).
  const std::vector<const shared::SourceField*>& fields() const { return fields_; }

 private:
  const shared::Interface& itf_;
  std::string name_;
  std::vector<const shared::SourceField*> fields_;
  std::size_t lineNo_ = 0;
  bool failed_ = false;
};

// A whole text table read with TextTableReader. Nothing at the first line
// the reader refuses or whose record has a fault, with the reason in `why`.
std::optional<std::vector<TextRecord>> readTextTable(const shared::Interface& itf, std::string_view text,
                                                     const std::string& name, std::string* why);

// Runs one conversion; returns the exit code and the reason of a failure.
// With kRowsRefused, `refused` (when given) gets one line for each record left
// out, in the form of converter::refusalLine.
int convert(const Args& args, std::string* why, std::string* summary,
            std::vector<std::string>* refused = nullptr);

// Does the whole run of the program: conversion, log and error files.
int run(const std::vector<std::string>& args);

}  // namespace korvell::zqascii
