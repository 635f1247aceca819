// Windows-style paths on Linux.
//
// The programs were written for fixed Windows folders (C:\Programfiler\Korvell\KorApp,
// C:\VEKT\KORVELL\), backslash separators, relative paths such as ..\korcom.ini
// and case-insensitive file names. Here a drive-letter path lives below one root
// folder: "C:\VEKT\KORVELL\" is <root>/C/VEKT/KORVELL/. The root is the
// environment variable KORVELL_ROOT, or, when it is unset or empty,
// $HOME/.local/share/korvell (/var/lib/korvell when there is no HOME).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvell::paths {

namespace fs = std::filesystem;

// The root folder that drive letters live below.
fs::path root();

// The root below which `folder` is an installed program folder: for
// <root>/C/Programfiler/Korvell/KorApp (letter case ignored) that <root>;
// nothing for any other folder. Lets a program started without
// KORVELL_ROOT (from a menu) find the root from its own place.
std::optional<fs::path> rootOfProgramFolder(const fs::path& folder);

// Replaces every "\" by "/".
std::string toSlashes(std::string_view path);

// Maps a path as the programs write it to a Linux path, without touching the
// disk. A drive-letter path ("C:\A\B", "c:/a") goes below root() with the drive
// letter upper-cased; a path beginning with "/" is taken as a Linux path; any
// other path is relative to `base` (the current folder when `base` is empty).
fs::path fromWindows(std::string_view path, const fs::path& base = {});

// The drive-letter form of a Linux path below root() ("<root>/C/A/b" gives
// "C:\\A\\b"), or nothing when the path does not lie below root() in a
// one-letter drive folder. Used where a path must fit a field sized for the
// Windows form, whatever the length of the root.
std::optional<std::string> toWindows(const fs::path& path);

// Finds an existing file or folder whose name matches `path` when letter case
// is ignored, component by component, preferring an exact match. Returns
// nothing when no such entry exists.
std::optional<fs::path> findExisting(const fs::path& path);

// fromWindows() followed by findExisting(); where nothing exists yet, the path
// as mapped, with the longest existing leading folders in their real case, so
// that a file created under it lands beside its siblings.
fs::path resolve(std::string_view path, const fs::path& base = {});

}  // namespace korvell::paths
