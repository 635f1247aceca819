#include "SharedHelpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "RaisedError.h"
#include "paths.h"
#include "profile.h"

namespace korvell::shared {

namespace fs = std::filesystem;

std::string programFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

std::string lesIniVerdi(std::string_view section, std::string_view key, std::string_view fileName,
                        std::int32_t size, std::string& folder) {
  if (folder.empty()) folder = programFolder();
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
    folder.pop_back();
    while (!folder.empty() && folder.back() == ' ') folder.pop_back();
  }
  if (size < 0) throw RaisedError(kErrInvalidArgument, "lesIniVerdi", "Invalid procedure call or argument");
  const fs::path file = paths::resolve(folder + "\\" + std::string(fileName));
  return profile::readString(file, section, key, "", size);
}

std::string lesIniVerdi(std::string_view section, std::string_view key, std::string_view fileName,
                        std::int32_t size) {
  std::string folder;
  return lesIniVerdi(section, key, fileName, size, folder);
}

bool filFinnes(std::string_view path) noexcept {
  try {
    if (path.empty()) return false;
    const std::optional<fs::path> found = paths::findExisting(paths::fromWindows(path));
    if (!found) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(*found, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
  } catch (...) {
    // The current folder may be gone, or the path too long: it can't be examined.
    return false;
  }
}

void qtEventPump(std::chrono::milliseconds interval) {
  if (!QCoreApplication::instance()) {
    std::this_thread::sleep_for(interval);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(interval, &loop, &QEventLoop::quit);
  loop.exec();
}

std::int32_t kjorOgVentStartError(std::int32_t errorNumber) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(errorNumber) + 0x80040000u);
}

std::int32_t kjorOgVent(std::string_view commandLine, std::int32_t& windowStyle,
                        const process::EventPump& pump) {
  if (windowStyle < 0 || windowStyle > 6) windowStyle = process::kMinimizedNoFocus;
  const process::StartResult started = process::start(commandLine, windowStyle);
  if (!started.ok()) {
    switch (started.error) {
      case ENOENT:
      case ENOTDIR:
        return kjorOgVentStartError(kErrFileNotFound);
      case EACCES:
      case EPERM:
        return kjorOgVentStartError(kErrPermissionDenied);
      case ENOMEM:
      case EAGAIN:
        return kjorOgVentStartError(kErrOutOfMemory);
      default:
        return kjorOgVentStartError(kErrInvalidArgument);
    }
  }
  // When the child can't be waited for (someone else reaped it) the result is -1.
  return process::waitForExit(started.pid, pump, std::chrono::milliseconds(100));
}

std::int32_t kjorOgVent(std::string_view commandLine) {
  std::int32_t style = process::kMinimizedNoFocus;
  return kjorOgVent(commandLine, style);
}

void lukkDB_ADO(db::Connection& g_DbConn) noexcept {
  g_DbConn.close();
  g_DbConn = db::Connection();
}

}  // namespace korvell::shared
