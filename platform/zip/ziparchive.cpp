#include "ziparchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <memory>

namespace korvell::zip {

namespace {

struct Closer {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, Closer>;

Archive openArchive(const fs::path& path, int flags, std::string& error) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), flags, &code);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error = path.string() + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
  }
  return Archive(z);
}

// The Unix mode an entry carries, 0 when it was made elsewhere.
mode_t entryMode(zip_t* z, zip_uint64_t i) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, i, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
    return 0;
  return static_cast<mode_t>(attributes >> 16);
}

// Why an entry may not be unpacked, or empty when it may.
std::string refusal(const std::string& name, mode_t mode) {
  if (name.empty()) return "an entry without a name";
  if (name.front() == '/') return "an absolute name";
  if (name.find('\\') != std::string::npos) return "a backslash in the name";
  if (name.size() >= 2 && name[1] == ':') return "a drive letter";
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return "a \"..\" part";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (mode != 0) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (!S_ISREG(mode) && !S_ISDIR(mode) && (mode & S_IFMT) != 0) return "a special file";
  }
  return {};
}

bool writeEntry(zip_t* z, zip_uint64_t i, const fs::path& to, mode_t mode, std::string& error) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(z, i, 0), &zip_fclose);
  if (!in) {
    error = to.filename().string() + ": " + zip_strerror(z);
    return false;
  }
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // A link already in the way is replaced, never followed.
  if (fs::is_symlink(fs::symlink_status(to, ec))) fs::remove(to, ec);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      error = to.filename().string() + ": " + zip_file_strerror(in.get());
      return false;
    }
    if (n == 0) break;
    out.write(buffer, n);
  }
  out.close();
  if (!out) {
    error = "cannot write " + to.string();
    return false;
  }
  const mode_t perms = mode != 0 ? ((mode & 0777) | 0600) : 0644;
  fs::permissions(to, static_cast<fs::perms>(perms), ec);
  return true;
}

}  // namespace

bool listEntries(const fs::path& archive, std::vector<std::string>& names, std::string& error) {
  Archive z = openArchive(archive, ZIP_RDONLY, error);
  if (!z) return false;
  names.clear();
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    names.emplace_back(name ? name : "");
  }
  return true;
}

bool unpack(const fs::path& archive, const fs::path& target, std::string& error) {
  Archive z = openArchive(archive, ZIP_RDONLY | ZIP_CHECKCONS, error);
  if (!z) return false;
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  // Every entry is judged before the first is written: a refused archive
  // leaves the folder as it was.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    const std::string why = refusal(name ? name : "", entryMode(z.get(), static_cast<zip_uint64_t>(i)));
    if (!why.empty()) {
      error = archive.string() + ": entry \"" + (name ? name : "") + "\" refused (" + why + ")";
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) {
    error = "cannot create " + target.string() + ": " + ec.message();
    return false;
  }
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(z.get(), index, 0);
    const mode_t mode = entryMode(z.get(), index);
    if (name.back() == '/' || S_ISDIR(mode)) {
      fs::create_directories(target / name, ec);
      if (ec) {
        error = "cannot create " + (target / name).string() + ": " + ec.message();
        return false;
      }
      continue;
    }
    if (!writeEntry(z.get(), index, target / name, mode, error)) return false;
  }
  return true;
}

bool pack(const fs::path& archive, const std::vector<Member>& members, std::string& error) {
  fs::path part = archive;
  part += ".part";
  std::error_code ec;
  fs::create_directories(archive.parent_path(), ec);
  Archive z = openArchive(part, ZIP_CREATE | ZIP_TRUNCATE, error);
  if (!z) return false;
  for (const Member& m : members) {
    struct stat st {};
    if (::stat(m.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      error = "cannot read " + m.source.string();
      return false;
    }
    zip_source_t* src = zip_source_file(z.get(), m.source.c_str(), 0, -1);
    const zip_int64_t index =
        src ? zip_file_add(z.get(), m.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      error = m.name + ": " + zip_strerror(z.get());
      return false;
    }
    const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 0777)) << 16;
    zip_file_set_external_attributes(z.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     attributes);
  }
  if (zip_close(z.get()) != 0) {
    error = part.string() + ": " + zip_strerror(z.get());
    fs::remove(part, ec);
    return false;
  }
  z.release();
  fs::rename(part, archive, ec);
  if (ec) {
    error = "cannot write " + archive.string() + ": " + ec.message();
    fs::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace korvell::zip
