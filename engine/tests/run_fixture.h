// A fresh engine state in a temporary working folder, with its own
// environment, its printed texts captured and a clock that never sleeps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/qdcstate.h"
#include "run/qdcrun.h"
#include "support/files.h"

namespace fs = std::filesystem;

using korvell::test::readBytes;
using korvell::test::writeBytes;

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = korvell::test::makeTempDir("qdcrun.");
    old_cwd = fs::current_path();
    fs::current_path(dir);
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    fresh();
    qdc_break_clear();
  }

  void TearDown() override {
    s.reset();
    std::fclose(out);
    fs::current_path(old_cwd);
    korvell::test::removeTree(dir);
    qdc_break_clear();
  }

  // A new state object, as a new run has it.
  void fresh() {
    s = std::make_unique<QdcState>();
    s->out = out;
    s->clock = &clock;
    s->own_signals = false;
    s->environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }

  // Everything printed since the last call.
  std::string printed() {
    std::fflush(out);
    const long end = std::ftell(out);
    std::string text(static_cast<std::size_t>(end - printed_pos), '\0');
    std::fseek(out, printed_pos, SEEK_SET);
    const std::size_t n = std::fread(text.data(), 1, text.size(), out);
    text.resize(n);
    printed_pos = end;
    std::fseek(out, 0, SEEK_END);
    return text;
  }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "qdcwin");
    return qdc_main(*s, args);
  }

  fs::path dir;
  fs::path old_cwd;
  std::FILE* out = nullptr;
  long printed_pos = 0;
  QdcManualClock clock;
  std::map<std::string, std::string> env;
  std::unique_ptr<QdcState> s;
};
