// Files written whole: a reader of the name sees the old file or the new one,
// never a part, and a symbolic link or another file placed at the name in a
// shared folder is never written through.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvell::shared {

// Writes `bytes` to a new file beside `target`, created exclusively (a link
// or file already at that name is never opened), flushes it to the disk and
// renames it over `target`. Returns 0, or the errno of the step that failed;
// then `target` is as it was and no temporary file is left.
int writeWholeFile(const std::filesystem::path& target, std::string_view bytes);

// Copies `source` to `target` the same way, keeping the source's modification
// time. A copy cut short (a full disk) never appears under `target`. A source
// that is no regular file (a named pipe, a folder) is refused (EINVAL) at
// once, never waited on.
int copyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Opens `path` for appending, created when missing; a symbolic link at the
// name is refused (ELOOP) instead of followed, and whatever else is no
// regular file (a named pipe, a socket, a folder) is refused (EINVAL) without
// waiting for a reader. Returns the descriptor (blocking) or -1, errno set.
int openAppendNoFollow(const std::filesystem::path& path);

}  // namespace korvell::shared
