#include "archive.h"

#include <cstring>
#include <ctime>

#include "WholeFile.h"
#include "log.h"
#include "paths.h"
#include "tablefiles.h"

namespace korcom {

namespace {

std::string fileTimeText(fs::file_time_type t) {
  const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      t - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return logDateTime(tm);
}

}  // namespace

fs::path archiveFolder(const DriverState& d) {
  const fs::path p = d.core.programFolder / "XML_utlegg";
  if (auto found = korvell::paths::findExisting(p)) return *found;
  return p;
}

void DeleteFiles(DriverState& d, const fs::path& folder, double days, fs::file_time_type now) {
  KorComState& s = d.core;
  skrivLogg(s, "Logg   : starter sletting av filer i " + folder.string() + errSuffix(s));
  const auto limit = now - std::chrono::duration_cast<fs::file_time_type::duration>(
                               std::chrono::duration<double>(days * 86400.0));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    setError(s, 76, "Path not found: " + folder.string(), "filesystem");
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const auto mtime = it->last_write_time(e2);
    if (e2) {
      setError(s, e2.value(), e2.message(), "filesystem");
      return;
    }
    const std::string name = it->path().filename().string();
    if (mtime < limit) {
      skrivLogg(s, "Logg   : Sletter " + name + " Opprettet:" + fileTimeText(mtime) + errSuffix(s));
      fs::remove(it->path(), e2);
      if (e2) {
        setError(s, e2.value(), e2.message(), "filesystem");
        return;
      }
    } else {
      skrivLogg(s, "Logg   : " + name + " Opprettet:" + fileTimeText(mtime) + " ble ikke slettet.");
    }
  }
  if (ec) setError(s, ec.value(), ec.message(), "filesystem");
}

void slettVektFil(DriverState& d) {
  KorComState& s = d.core;
  std::string p;
  for (char c : d.archivePath) {
    if (c != '"') p += c;
  }
  d.archivePath = p;
  const std::string prog = s.programFolder.string() + "/";
  const fs::path archive = archiveFolder(d);
  const fs::path input = korvell::paths::resolve(d.archivePath);
  skrivLogg(s, "1# Stien er: " + prog);
  if (d.ini.debugmode) s.statusList.push_back("Caller slettVektFil() Fil: " + d.archivePath);
  skrivLogg(s, "Caller slettVektFil() Fil: " + d.archivePath);

  bool removeInput = true;
  if (readTruth(s.AktiverLogging) != false) {
    if (!mappeFinnes(archive)) {
      skrivLogg(s, "Logg   : " + archive.string() + " ble ikke funnet, mappen opprettes. " +
                       s.err.description + " #" + std::to_string(s.err.number));
      std::error_code ec;
      fs::create_directories(archive, ec);
      if (ec) setError(s, ec.value(), ec.message(), "filesystem");
    }
    // Pruning first: the copy keeps the input's modification time, and an
    // old input must not be pruned by the run that archives it.
    skrivLogg(s, "Caller DeleteFiles(path, numdays) Sti: " + archive.string() + ", 3");
    DeleteFiles(d, archive, 3.0);
    skrivLogg(s, "Logg   : " + d.archivePath + " kopieres til " + archive.string() + " " + s.err.description +
                     " #" + std::to_string(s.err.number));
    // The copy is made under a temporary name and renamed only when whole:
    // a full disk leaves no cut-off copy that passes for the delivery.
    const fs::path target = archive / input.filename();
    if (const int e = korvell::shared::copyWholeFile(input, target); e != 0) {
      setError(s, e, "copy " + input.string() + ": " + std::strerror(e), "filesystem");
      // The store's file is the only copy: it stays where it is.
      removeInput = false;
      skrivLogg(s, "Logg   : kopien feilet, " + d.archivePath + " blir liggende" + errSuffix(s));
    }
  }
  if (removeInput) {
    skrivLogg(s, "Logg   : sletter " + d.archivePath + errSuffix(s));
    std::error_code ec;
    if (!fs::remove(input, ec) || ec) {
      setError(s, ec.value() ? ec.value() : 53, "File not found: " + input.string(), "filesystem");
    }
  }
  if (d.ini.debugmode) s.statusList.push_back("Stien er: " + prog);
  if (s.err.number != 0) {
    skrivLogg(s, "Error:1? " + s.err.description + " " + std::to_string(s.err.number) + " " + s.err.source);
    skrivLogg(s, "## Stien er: " + prog);
  } else {
    skrivLogg(s, "#2 Stien er: " + prog);
  }
  skrivLogg(s, "##Slutt  : slettVektFil " + s.err.description + " #" + std::to_string(s.err.number));
}

}  // namespace korcom
