#include "ziparchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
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

// Writes entry i to `to`, at most `allowed` bytes; `written` gets what was.
bool writeEntry(zip_t* z, zip_uint64_t i, const fs::path& to, mode_t mode, std::uint64_t allowed,
                std::uint64_t& written, std::string& error, Failure& why) {
  written = 0;
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(z, i, 0), &zip_fclose);
  if (!in) {
    error = to.filename().string() + ": " + zip_strerror(z);
    why = Failure::Unreadable;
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
      why = Failure::Unreadable;
      return false;
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > allowed - written) {
      // Expanding past its declared size or a bound: what is written so far
      // goes, so that no part of it is taken for the file.
      out.close();
      fs::remove(to, ec);
      error = to.filename().string() + ": unpacks to more than " + std::to_string(allowed) + " bytes";
      why = Failure::TooLarge;
      return false;
    }
    out.write(buffer, n);
    written += static_cast<std::uint64_t>(n);
  }
  out.close();
  if (!out) {
    error = "cannot write " + to.string();
    why = Failure::WriteFailed;
    return false;
  }
  const mode_t perms = mode != 0 ? ((mode & 0777) | 0600) : 0644;
  fs::permissions(to, static_cast<fs::perms>(perms), ec);
  return true;
}

bool isFolderEntry(const std::string& name, mode_t mode) {
  return name.back() == '/' || S_ISDIR(mode);
}

// The bound the directory already breaks, or empty: the count of entries,
// one entry's declared size or their sum.
std::string declaredPastLimits(zip_t* z, zip_int64_t n, const Limits& limits) {
  if (static_cast<std::uint64_t>(n) > limits.entries)
    return std::to_string(n) + " entries, more than " + std::to_string(limits.entries);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return "an entry without a declared size";
    const std::string name = st.name ? st.name : "";
    if (st.size > limits.entryBytes)
      return "entry \"" + name + "\" declares " + std::to_string(st.size) + " bytes, more than " +
             std::to_string(limits.entryBytes);
    total += st.size;
    if (total > limits.totalBytes)
      return "the entries declare more than " + std::to_string(limits.totalBytes) + " bytes";
  }
  return {};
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

bool unpack(const fs::path& archive, const fs::path& target, std::string& error, const Limits& limits,
            Failure* why) {
  Failure failure = Failure::None;
  const auto fail = [&](Failure f) {
    failure = f;
    if (why) *why = f;
    return false;
  };
  if (why) *why = Failure::None;
  Archive z = openArchive(archive, ZIP_RDONLY | ZIP_CHECKCONS, error);
  if (!z) return fail(Failure::Unreadable);
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  // Every entry is judged before the first is written: a refused archive
  // leaves the folder as it was.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    const std::string reason = refusal(name ? name : "", entryMode(z.get(), static_cast<zip_uint64_t>(i)));
    if (!reason.empty()) {
      error = archive.string() + ": entry \"" + (name ? name : "") + "\" refused (" + reason + ")";
      return fail(Failure::Refused);
    }
  }
  if (const std::string past = declaredPastLimits(z.get(), n, limits); !past.empty()) {
    error = archive.string() + ": " + past;
    return fail(Failure::TooLarge);
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) {
    error = "cannot create " + target.string() + ": " + ec.message();
    return fail(Failure::WriteFailed);
  }
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(z.get(), index, 0);
    const mode_t mode = entryMode(z.get(), index);
    if (isFolderEntry(name, mode)) {
      fs::create_directories(target / name, ec);
      if (ec) {
        error = "cannot create " + (target / name).string() + ": " + ec.message();
        return fail(Failure::WriteFailed);
      }
      continue;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(z.get(), index, 0, &st);
    // No more than the directory declared, which the bounds were checked on.
    const std::uint64_t allowed = std::min({st.size, limits.entryBytes, limits.totalBytes - total});
    std::uint64_t written = 0;
    if (!writeEntry(z.get(), index, target / name, mode, allowed, written, error, failure))
      return fail(failure);
    total += written;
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
