#include "registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace korvell::com {
namespace {

namespace fs = std::filesystem;

int liveCounters = 0;

class Counter : public Unknown {
 public:
  Counter() { ++liveCounters; }
  ~Counter() override { --liveCounters; }
};

class Other : public Unknown {};

Ptr<Unknown> makeCounter() {
  return make<Counter>();
}

struct TempFolder {
  fs::path path;
  TempFolder() { path = korvell::test::makeTempDir("com_test_"); }
  ~TempFolder() { fs::remove_all(path); }
};

TEST(ComObjects, LastReferenceDeletesTheObject) {
  {
    Ptr<Counter> a = make<Counter>();
    EXPECT_EQ(a->references(), 1u);
    Ptr<Counter> b = a;
    EXPECT_EQ(a->references(), 2u);
    Ptr<Unknown> base = b;
    Ptr<Counter> moved = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->references(), 3u);
    a.reset();
    base = nullptr;
    EXPECT_EQ(liveCounters, 1);
    EXPECT_EQ(moved->references(), 1u);
  }
  EXPECT_EQ(liveCounters, 0);
}

TEST(ComRegistry, CreatesRegisteredClassesByNameWhateverTheirCase) {
  TempFolder folder;
  Registry registry(folder.path);
  registry.registerClass("test.Counter", &makeCounter);
  {
    Ptr<Counter> counter = registry.create<Counter>("TEST.counter");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->references(), 1u);
    EXPECT_EQ(liveCounters, 1);
    // An object that does not offer the asked interface gives an empty reference
    // and is released at once.
    EXPECT_FALSE(registry.create<Other>("test.Counter"));
    EXPECT_EQ(liveCounters, 1);
  }
  EXPECT_EQ(liveCounters, 0);
}

TEST(ComRegistry, UnknownClassesAndLibrariesGiveNothingAndSayWhy) {
  TempFolder folder;
  std::ofstream(folder.path / "libjunk.so") << "not a library";
  Registry registry(folder.path);
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"Counter", "class name without library"},
      {"missing.Counter", "library not found"},
      {"junk.Thing", "cannot load"},
      {"../etc.Thing", "not a library name"},
      {"a/b.Thing", "not a library name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(registry.create(c.name));
    EXPECT_NE(registry.lastError().find(c.why), std::string::npos) << registry.lastError();
  }
}

TEST(ComRegistry, LibraryFolderComesFromTheEnvironmentOrTheProgram) {
  setenv("KORVELL_LIBRARY_DIR", "/some/where", 1);
  EXPECT_EQ(defaultLibraryFolder(), fs::path("/some/where"));
  unsetenv("KORVELL_LIBRARY_DIR");
  EXPECT_EQ(defaultLibraryFolder(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace korvell::com
