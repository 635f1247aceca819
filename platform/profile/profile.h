// Profile (INI) files with the semantics of the Windows private-profile
// functions, which the programs' settings files (korcom.ini, kjede.ini) were
// written for.
//
// Reading, as GetPrivateProfileString does:
//   - section and key names match whatever their letter case (ASCII and the
//     letters of Windows-1252), and blanks around the names are ignored;
//   - blanks around "=" and at both ends of a value are dropped, so
//     "AktiverLogging = 0" reads as "0";
//   - one pair of matching double or single quotes around a value is removed;
//   - the first section of a name counts, and within it the first key of a name;
//   - lines whose first non-blank character is ";" are comments; CR LF and LF
//     line ends are both accepted;
//   - a missing file, section or key gives the default (normally "").
// The file is Windows-1252 on disk (a file that starts with a UTF-8 byte-order
// mark is taken as UTF-8); texts are UTF-8 in and out. The file name is found
// whatever its letter case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvell::profile {

namespace fs = std::filesystem;

// One profile file read into memory, for callers that read many keys.
class ProfileFile {
 public:
  // Reads `file`. A missing or unreadable file gives an empty profile.
  static ProfileFile load(const fs::path& file);
  // Parses profile text as it stands on disk (Windows-1252 bytes).
  static ProfileFile parse(std::string_view bytes);

  // The value of `key` in `section` (UTF-8), or nothing when either is missing.
  // A key line without "=" has the empty value.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  // As GetPrivateProfileString with a buffer of `size` characters: the value, or
  // `defaultValue` when there is none, cut to at most size - 1 characters
  // (characters of the file's code page, not UTF-8 bytes). A size below 1 gives "".
  std::string read(std::string_view section, std::string_view key, std::string_view defaultValue,
                   std::int32_t size) const;

  // The file's lines in order, for a writer that rewrites the file and keeps
  // what it does not know: what each line is, the section or key name it
  // gives (trimmed), and the whole line (UTF-8, without its line end).
  struct Entry {
    enum class Kind { Blank, Comment, Section, Key } kind;
    std::string name;
    std::string text;
  };
  std::vector<Entry> lines() const;

 private:
  std::string text_;  // Windows-1252
};

// ProfileFile::load(file).read(...): one read of one key.
std::string readString(const fs::path& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::int32_t size);

// As WritePrivateProfileString: sets `key` in `section` to `value`, adding the
// section at the end of the file and the key at the end of its section when they
// are missing, and creating the file when it does not exist. Without a `value`
// the key is removed; without a `key` the whole section is removed. Other lines
// (comments, blank lines, other sections) stay as they are. The new line is
// written "key=value" with CR LF, in Windows-1252.
//
// The file is replaced in one step (written beside it, then renamed), so a
// failure leaves it as it was. Returns false with `error` set when the file
// can't be read or written, when a name or value would break the file's line
// structure (line breaks, "]" in a section, "=" in a key, an empty key), or when
// a text holds a character that Windows-1252 has not (the file's own text too:
// a UTF-8 file is written back in Windows-1252, so one holding other characters
// is left as it is).
bool writeString(const fs::path& file, std::string_view section, std::optional<std::string_view> key,
                 std::optional<std::string_view> value, std::string* error = nullptr);

// Replaces `file` by `bytes` in one step: they are written to a temporary
// file beside it, which then takes the old file's permissions and is renamed
// over it, so that a failure at any point leaves the old file whole. Returns
// false with `error` set on failure; the temporary file is removed then.
bool replaceFile(const fs::path& file, std::string_view bytes, std::string* error = nullptr);

}  // namespace korvell::profile
