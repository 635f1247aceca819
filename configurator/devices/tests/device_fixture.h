// A program folder with real databases and a template archive, a device
// window on it at a chosen level, and the messages it shows recorded.
#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "KorAppDb.h"
#include "KorComApp.h"
#include "appimages.h"
#include "registry.h"
#include "schema.h"
#include "support/files.h"
#include "support/forms.h"
#include "ziparchive.h"

namespace korvell::korapp {

class DeviceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db::setupProgramFolder(root()));
    state = makeState(QString::fromStdString(root().string()));
    state.messages.visMelding = messages.visMelding();
    state.messages.visFeilmelding = messages.visFeilmelding();
    test::writeBytes(root() / "mal/zq_transfer", "#!/bin/sh\nexit 0\n");
    test::writeBytes(root() / "mal/PLST.IF", "$QUELLE\r\n");
    std::string err;
    ASSERT_TRUE(zip::pack(root() / "ressurs/enhet.zip",
                          {{"zq_transfer", root() / "mal/zq_transfer"}, {"PLST.IF", root() / "mal/PLST.IF"}},
                          err))
        << err;
  }

  const std::filesystem::path& root() const { return folder.path(); }

  // Level 2 (the start window's mode) or below.
  void level(int n) {
    state.data.g_BrukerNivaa = static_cast<std::int16_t>(n);
    state.data.g_DashModus = n == 2;
  }

  void device(const std::string& navn, const std::string& ip, const std::string& type,
              const std::string& aktiv, const std::string& ident) {
    ASSERT_TRUE(nyEnhet_ADO(state.data, {navn, ip, type, aktiv, "0", "0", ident})) << state.data.dbFeil;
  }

  // Three active scales A, B and C at 10.0.0.1 to 3, numbered 1 to 3.
  void threeScales() {
    for (int i = 1; i <= 3; ++i) {
      device(std::string(1, char('A' + i - 1)), "10.0.0." + std::to_string(i), "ZQ", "1", std::to_string(i));
    }
  }

  KorComApp& open() {
    window = std::make_unique<KorComApp>(state, images.get(), &registry);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), korvell::test::patienceMs(5000)));
    return *window;
  }

  // The keys of a bar's items, in order.
  static QStringList itemKeys(ui::ExplorerBarBar* bar) {
    QStringList keys;
    for (int i = 1; bar && i <= bar->Items().Count(); ++i) keys << bar->Items().Item(i)->Key();
    return keys;
  }

  // Presses and releases the mouse on a device's grid row, as a person does.
  void clickDevice(int index) {
    ui::FlexGrid& g = *window->FG_Vekter;
    const QRect cell = g.cellRect(g.rowOfItem(index), 2);
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
  }

  test::TempDir folder{"korcomapp-"};
  testing::MessageRecorder messages;
  KorAppState state;
  std::unique_ptr<ui::ImageList> images = makeAppImageList();
  com::Registry registry{HOVERLY_LIBRARY_DIR};
  std::unique_ptr<KorComApp> window;
};

}  // namespace korvell::korapp
