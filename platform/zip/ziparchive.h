// Zip archives as the programs use them: a template archive unpacked into a
// folder, and an archive written from a list of files.
//
// Unpacking reads the whole directory of the archive first and refuses the
// archive, writing nothing, when any entry could land outside the target
// folder or is not a plain file or folder: an absolute name, a drive letter, a
// backslash, a ".." part, a symbolic link or a special file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace korvell::zip {

namespace fs = std::filesystem;

// The names of the archive's entries, in archive order; false with `error`
// when the archive cannot be read.
bool listEntries(const fs::path& archive, std::vector<std::string>& names, std::string& error);

// Bounds on what an archive may unpack to. They are checked against the
// sizes the archive's directory declares before anything is written, and
// against the bytes actually written while unpacking, since a directory may
// understate what an entry's data expands to.
struct Limits {
  std::uint64_t totalBytes = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t entryBytes = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t entries = std::numeric_limits<std::uint64_t>::max();
};

// Why unpack failed.
enum class Failure {
  None,
  Unreadable,   // the archive cannot be opened or read
  Refused,      // an entry could land outside the target or is no plain file or folder
  TooLarge,     // past a bound of Limits, declared or written
  WriteFailed,  // the target cannot be written
};

// Unpacks every entry below `target` (made when missing), keeping the
// permission bits an entry carries (owner read and write always). Existing
// files of the same name are replaced. False with `error` (and `why`) when
// the archive cannot be read, is refused (see above), declares more than
// `limits` allow (nothing written then), expands past them or past its
// declared sizes while unpacking (the file being written is removed), or
// an entry cannot be written.
bool unpack(const fs::path& archive, const fs::path& target, std::string& error, const Limits& limits = {},
            Failure* why = nullptr);

// One file to put into an archive: its name there and where it is now.
struct Member {
  std::string name;
  fs::path source;
};

// Writes `archive` anew from the files, each with its permission bits. The
// archive is written beside its place and renamed into it, so a failure
// leaves an earlier archive as it was.
bool pack(const fs::path& archive, const std::vector<Member>& members, std::string& error);

}  // namespace korvell::zip
