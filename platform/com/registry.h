// The class registry: creates objects by their programmatic name
// ("hoverly.ToolTips"). A library is loaded from the library folder the first
// time one of its names is asked for ("hoverly.X" loads libhoverly.so), and
// registers its classes through its entry point. A library that is missing or
// cannot serve leaves its names unknown: creation gives an empty reference, and
// the caller goes on without those objects.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "object.h"

namespace korvell::com {

// Where libraries are looked for: the folder named by the environment variable
// KORVELL_LIBRARY_DIR when it is set and not empty, else the folder of the
// running program.
std::filesystem::path defaultLibraryFolder();

class Registry final : public ClassRegistrar {
 public:
  explicit Registry(std::filesystem::path libraryFolder = defaultLibraryFolder());
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry();

  // Names compare without regard to letter case; a later registration of a
  // name replaces the earlier one.
  void registerClass(std::string_view name, Factory factory) override;

  // A new object of the named class, loading its library when the name is not
  // known yet; empty when the class is unknown or its library cannot be loaded
  // (lastError() says why).
  Ptr<Unknown> create(std::string_view name);
  template <class T>
  Ptr<T> create(std::string_view name) {
    return query<T>(create(name));
  }

  // Loads lib<library>.so from the library folder and lets it register its
  // classes. True when it is loaded (now or before); false, with lastError(),
  // when the file is missing, is no library of ours, or refuses to serve.
  bool load(std::string_view library);

  const std::filesystem::path& libraryFolder() const { return folder_; }
  const std::string& lastError() const { return lastError_; }

 private:
  std::filesystem::path folder_;
  std::map<std::string, Factory> classes_;  // by lower-cased name
  std::map<std::string, void*> libraries_;  // dlopen handles, by lower-cased library name
  std::string lastError_;
};

}  // namespace korvell::com
