#include "tablefiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "codepage.h"
#include "log.h"
#include "wholefile.h"

namespace korcom {

namespace {

void fsError(KorComState& s, const std::error_code& ec, const std::string& what) {
  setError(s, ec.value() ? ec.value() : 1, what + ": " + ec.message(), "filesystem");
}

}  // namespace

// ---------------------------------------------------------------- output builders

void OutputTable::Add(std::string_view utf8) {
  if (named_ || aside_)
    put(korvell::codepage::utf8ToCp1252(utf8));
  else
    held_ += utf8;
}

// Bytes into the file; after the first failure nothing more is written.
void OutputTable::put(std::string_view bytes) {
  if (error_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) error_ = errno ? errno : EIO;
}

void OutputTable::writeTo(const fs::path& file, std::string_view head) {
  held_.clear();
  named_ = true;
  aside_ = false;
  error_ = 0;
  errno = 0;
  // The program folder is shared: a pipe at the table's name is refused, not
  // waited on.
  const int fd = korvell::wholefile::openRegular(file.string(), O_WRONLY | O_CREAT | O_TRUNC, 0666,
                                                 korvell::wholefile::Links::Follow);
  if (fd >= 0) {
    file_.reset(::fdopen(fd, "wb"));
    if (!file_) ::close(fd);
  }
  if (!file_) {
    error_ = errno ? errno : ENOENT;
    return;
  }
  put(korvell::codepage::utf8ToCp1252(head));
}

void OutputTable::writeAside(const fs::path& folder) {
  held_.clear();
  named_ = false;
  error_ = 0;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return;
  file_.reset(::fdopen(fd, "w+b"));
  if (!file_) ::close(fd);
  aside_ = file_ != nullptr;
}

void OutputTable::appendTo(OutputTable& other) {
  if (!aside_) {
    other.Add(held_);
    return;
  }
  // The text aside is Windows-1252 already.
  if (error_ || std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
    if (!other.error_) other.error_ = error_ ? error_ : (errno ? errno : EIO);
    return;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file_.get())) > 0) {
    if (other.named_)
      other.put({buf, n});
    else
      other.held_ += korvell::codepage::cp1252ToUtf8({buf, n});
  }
  if (std::ferror(file_.get()) && !other.error_) other.error_ = EIO;
}

bool OutputTable::finish(std::string_view tail, int& error) {
  if (file_) {
    put(korvell::codepage::utf8ToCp1252(tail));
    if (std::fclose(file_.release()) != 0 && !error_) error_ = errno ? errno : EIO;
  }
  error = error_;
  return error_ == 0;
}

void streamTables(DriverState& d) {
  if (!d.builders) d.builders = std::make_unique<OutputBuilders>();
  OutputBuilders& b = *d.builders;
  const fs::path& folder = d.core.programFolder;
  if (d.ini.outputtype == "xml") {
    b.byggerVarer.writeTo(d.ini.outputdst + ".XML", kXmlHead);
  } else if (d.ini.outputtype == "txt") {
    b.byggerVarer.writeTo(d.ini.outputdst + ".TXT", "");
    b.byggerAtst.writeTo(folder / "ATST.TXT", "");
    b.byggerPvData.writeTo(folder / "PVDATA.TXT", kPvDataHeader);
    // The label texts follow every labeller row in the same file.
    b.byggerPvEtikett.writeAside(folder);
  }
}

// ---------------------------------------------------------------- table files

bool writeCp1252(KorComState& s, const fs::path& file, std::string_view utf8) {
  const std::string bytes = korvell::codepage::utf8ToCp1252(utf8);
  errno = 0;
  const int fd = korvell::wholefile::openRegular(file.string(), O_WRONLY | O_CREAT | O_TRUNC, 0666,
                                                 korvell::wholefile::Links::Follow);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    setError(s, errno ? errno : 75, "Path/File access error: " + file.string(), "filesystem");
    return false;
  }
  return true;
}

bool mappeFinnes(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

void lagreData(DriverState& d) {
  KorComState& s = d.core;
  if (!d.builders) d.builders = std::make_unique<OutputBuilders>();
  OutputBuilders& b = *d.builders;
  const fs::path& folder = s.programFolder;
  d.statusMsg = "Lagrer produktdata i database...";
  PendingError last;  // the last failure of this procedure
  auto note = [&] {
    if (s.err.number != 0) last = s.err;
  };

  // One builder's file: ended where generation wrote it as it went, else
  // written whole from what the builder holds. False when it failed.
  auto write = [&](const fs::path& file, OutputTable& table, std::string_view head, std::string_view tail) {
    if (!table.writesFile())
      return writeCp1252(s, file, std::string(head) + table.GetContent() + std::string(tail));
    int error = 0;
    if (table.finish(tail, error)) return true;
    setError(s, error ? error : 75, "Path/File access error: " + file.string(), "filesystem");
    return false;
  };

  if (d.ini.outputtype == "xml") {
    write(d.ini.outputdst + ".XML", b.byggerVarer, kXmlHead, kXmlTail);
    note();
  } else if (d.ini.outputtype == "txt") {
    // A table cut short (a full disk) must not reach a device folder, where
    // its transfer would send part of the articles and count as a success:
    // without the file the device's transfer fails and the articles stay due.
    auto writeTable = [&](const fs::path& file, OutputTable& table, std::string_view head) {
      if (!write(file, table, head, "")) {
        std::error_code ec;
        fs::remove(file, ec);
      }
      note();
    };
    const fs::path mainTable = d.ini.outputdst + ".TXT";
    writeTable(folder / "ATST.TXT", b.byggerAtst, "");
    writeTable(folder / "HKST.TXT", b.byggerHkst, "");
    writeTable(folder / "HPST.TXT", b.byggerHpst, "");
    writeTable(mainTable, b.byggerVarer, "");
    b.byggerPvData.Add(kPvTextHeader);
    b.byggerPvEtikett.appendTo(b.byggerPvData);
    writeTable(folder / "PVDATA.TXT", b.byggerPvData, b.byggerPvData.writesFile() ? "" : kPvDataHeader);

    // Into every device folder by type. The scale's main table is copied from
    // the file just written, whatever outputdst names it; a device's old
    // tables go first, so that a failed copy leaves no stale table to send.
    for (int i = 0; i < s.deviceCount; ++i) {
      const std::string& type = s.devices[static_cast<std::size_t>(i)][3];
      const fs::path dev = deviceFolder(d, i + 1);
      std::vector<std::pair<fs::path, std::string>> copies;
      if (type == "ZQ") {
        copies = {{mainTable, "PLST.TXT"},
                  {folder / "ATST.TXT", "ATST.TXT"},
                  {folder / "HKST.TXT", "HKST.TXT"},
                  {folder / "HPST.TXT", "HPST.TXT"}};
      } else {
        copies = {{folder / "PVDATA.TXT", "PVDATA.TXT"}};
      }
      for (const auto& [from, name] : copies) {
        std::error_code ec;
        if (!fs::is_directory(dev, ec)) {
          setError(s, 76, "Path not found: " + dev.string(), "filesystem");
          note();
          break;
        }
        fs::remove(dev / name, ec);
        if (!fs::copy_file(from, dev / name, fs::copy_options::overwrite_existing, ec)) {
          fsError(s, ec, "copy " + from.string() + " -> " + (dev / name).string());
          note();
          fs::remove(dev / name, ec);  // nor a copy cut short
        }
      }
    }
    for (const fs::path& f : {folder / "PLST.TXT", folder / "ATST.TXT", folder / "PVDATA.TXT",
                              folder / "HKST.TXT", folder / "HPST.TXT"}) {
      std::error_code ec;
      fs::remove(f, ec);
      if (ec) {
        fsError(s, ec, "remove " + f.string());
        note();
      }
    }
  }
  s.err = last;
  skrivLogg(s, "Slutt  : lagreData " + last.description + " #" + std::to_string(last.number));
}

}  // namespace korcom
