// One Qt application object for a whole test program: made before the first
// test (on the offscreen platform unless the environment chose another) and
// ended after the last. The form harness registers a QApplication; programs
// without windows register a QCoreApplication (qt_core_app.cpp).
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>
#include <memory>

namespace korvell::testing {

template <class App>
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "korvell_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<App>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<App> app_;
};

}  // namespace korvell::testing
