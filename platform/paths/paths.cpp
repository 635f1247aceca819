#include "paths.h"

#include <cctype>
#include <cstdlib>
#include <system_error>

namespace korvell::paths {

fs::path root() {
  if (const char* r = std::getenv("KORVELL_ROOT"); r && *r) return fs::path(r);
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".local" / "share" / "korvell";
  }
  return fs::path("/var/lib/korvell");
}

std::string toSlashes(std::string_view path) {
  std::string s(path);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

fs::path fromWindows(std::string_view path, const fs::path& base) {
  std::string s = toSlashes(path);
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    std::string rest = s.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    fs::path p = root() / std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
    return rest.empty() ? p : p / rest;
  }
  if (!s.empty() && s.front() == '/') return fs::path(s);
  const fs::path b = base.empty() ? fs::current_path() : base;
  return s.empty() ? b : b / s;
}

std::optional<std::string> toWindows(const fs::path& path) {
  const fs::path rel = path.lexically_normal().lexically_relative(root().lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  auto it = rel.begin();
  const std::string drive = it->string();
  if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) return std::nullopt;
  std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0]))));
  out += ':';
  bool any = false;
  for (++it; it != rel.end(); ++it) {
    if (it->empty() || *it == ".") continue;
    out += '\\';
    out += it->string();
    any = true;
  }
  if (!any) out += '\\';
  return out;
}

namespace {

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Matches one component inside `dir`; exact name first.
std::optional<fs::path> matchIn(const fs::path& dir, const fs::path& name) {
  std::error_code ec;
  const fs::path exact = dir / name;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  const std::string wanted = name.string();
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string have = it->path().filename().string();
    if (equalNoCase(have, wanted)) return dir / have;
  }
  return std::nullopt;
}

// Walks `path` component by component; returns how far it matched.
fs::path walk(const fs::path& path, bool& complete) {
  fs::path cur = path.has_root_path() ? path.root_path() : fs::path();
  complete = true;
  for (const auto& part : path.relative_path()) {
    if (part == "." || part == ".." || part.empty()) {
      cur /= part;
      continue;
    }
    if (auto m = matchIn(cur, part)) {
      cur = *m;
    } else {
      complete = false;
      return cur;
    }
  }
  return cur;
}

}  // namespace

std::optional<fs::path> rootOfProgramFolder(const fs::path& folder) {
  static constexpr std::string_view kTail[] = {"C", "Programfiler", "Korvell", "KorApp"};
  fs::path p = folder.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();  // a trailing "/"
  for (std::size_t i = std::size(kTail); i-- > 0;) {
    if (!equalNoCase(p.filename().string(), std::string(kTail[i]))) return std::nullopt;
    p = p.parent_path();
  }
  if (p.empty()) return std::nullopt;
  return p;
}

std::optional<fs::path> findExisting(const fs::path& path) {
  bool complete = false;
  fs::path found = walk(path, complete);
  if (!complete) return std::nullopt;
  return found;
}

fs::path resolve(std::string_view path, const fs::path& base) {
  const fs::path mapped = fromWindows(path, base);
  bool complete = false;
  fs::path found = walk(mapped, complete);
  if (complete) return found;
  // Keep the real case of the existing leading folders, the rest as written.
  fs::path rest;
  auto mit = mapped.begin();
  for (auto fit = found.begin(); fit != found.end() && mit != mapped.end(); ++fit) ++mit;
  for (; mit != mapped.end(); ++mit) rest /= *mit;
  return found / rest;
}

}  // namespace korvell::paths
