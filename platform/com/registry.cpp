#include "registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace korvell::com {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// A library name becomes part of a file name, so only plain names are taken:
// nothing can climb out of the library folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

fs::path defaultLibraryFolder() {
  if (const char* dir = std::getenv("KORVELL_LIBRARY_DIR"); dir && *dir) return fs::path(dir);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : self.parent_path();
}

Registry::Registry(fs::path libraryFolder) : folder_(std::move(libraryFolder)) {}

// Libraries stay loaded for the life of the process: objects they made may
// outlive the registry, and their code must stay mapped until the last one
// is gone.
Registry::~Registry() = default;

void Registry::registerClass(std::string_view name, Factory factory) {
  if (name.empty() || !factory) return;
  classes_[lowered(name)] = factory;
}

Ptr<Unknown> Registry::create(std::string_view name) {
  const std::string key = lowered(name);
  auto found = classes_.find(key);
  if (found == classes_.end()) {
    const size_t dot = key.find('.');
    if (dot == std::string::npos) {
      lastError_ = "class name without library: " + std::string(name);
      return {};
    }
    if (!load(std::string_view(key).substr(0, dot))) return {};
    found = classes_.find(key);
    if (found == classes_.end()) {
      lastError_ = "class not registered: " + std::string(name);
      return {};
    }
  }
  return found->second();
}

bool Registry::load(std::string_view library) {
  if (!isPlainName(library)) {
    lastError_ = "not a library name: " + std::string(library);
    return false;
  }
  const std::string key = lowered(library);
  if (libraries_.contains(key)) return true;
  const fs::path file = folder_ / ("lib" + key + ".so");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    lastError_ = "library not found: " + file.string();
    return false;
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    lastError_ = "cannot load " + file.string() + ": " + (why ? why : "unknown reason");
    return false;
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, kEntryPoint));
  if (!entry) {
    dlclose(handle);  // nothing of it is in use yet
    lastError_ = file.string() + " has no entry point " + kEntryPoint;
    return false;
  }
  // A library that refuses stays mapped (it may have registered some classes
  // first) but is not taken as loaded, so a later call asks it again.
  if (const int rc = entry(this); rc != 0) {
    lastError_ = file.string() + " refused to register its classes (" + std::to_string(rc) + ")";
    return false;
  }
  libraries_[key] = handle;
  return true;
}

}  // namespace korvell::com
