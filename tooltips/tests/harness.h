// What the tooltip tests share: the registry on the built library, a small
// form that uses the tooltips as the configuration program's forms do, the
// balloon windows alive in the program, and where grabbed pictures go.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hoverly.h"
#include "registry.h"

namespace korvell::hoverly::test {

namespace fs = std::filesystem;

inline fs::path libraryFolder() {
  return HOVERLY_LIBRARY_DIR;
}

// Every balloon window that exists now, shown or not.
inline std::vector<QWidget*> balloons() {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() == QLatin1String("hoverlyBalloon")) found.push_back(w);
  }
  return found;
}

inline std::vector<QWidget*> shownBalloons() {
  std::vector<QWidget*> shown;
  for (QWidget* w : balloons()) {
    if (w->isVisible()) shown.push_back(w);
  }
  return shown;
}

// The mouse rests on `control` with the cursor at `cursor` (screen coordinates).
inline void askForToolTip(QWidget* control, QPoint cursor) {
  QHelpEvent event(QEvent::ToolTip, control->mapFromGlobal(cursor), cursor);
  QApplication::sendEvent(control, &event);
}

// A folder for pictures a person looks at: <build>/tooltips/grabs.
inline QString grabPath(const std::string& name) {
  const fs::path folder = fs::path(KORVELL_BINARY_DIR) / "tooltips" / "grabs";
  fs::create_directories(folder);
  return QString::fromStdString((folder / (name + ".png")).string());
}

inline QColor pixel(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// A form with three named controls that, when it loads, makes its tooltip
// collection through the registry and gives each control a tooltip; when the
// library cannot be had it works on without them.
class TestForm : public QWidget {
 public:
  explicit TestForm(com::Registry& registry) {
    setObjectName("frmTest");
    auto* layout = new QVBoxLayout(this);
    Text_vektnavn = new QLineEdit(this);
    Text_vektnavn->setObjectName("Text_vektnavn");
    Check_ESS = new QCheckBox("Send kun endringer", this);
    Check_ESS->setObjectName("Check_ESS");
    Command_lagre = new QPushButton("Lagre", this);
    Command_lagre->setObjectName("Command_lagre");
    layout->addWidget(Text_vektnavn);
    layout->addWidget(Check_ESS);
    layout->addWidget(Command_lagre);
    Form_Load(registry);
  }
  ~TestForm() override { Form_Unload(); }

  void Form_Load(com::Registry& registry) {
    toolTips = registry.create<ToolTips>(kToolTipsClass);
    if (!toolTips) return;
    toolTips->setFormhWnd(this);
    toolTips->Add(Text_vektnavn, "Navnet på vekten.\r\nVises i enhetslisten.");
    toolTips->Add(Check_ESS, "Send bare endrede varer");
    toolTips->Add(Command_lagre, "");
  }
  void Form_Unload() { toolTips.reset(); }

  QLineEdit* Text_vektnavn;
  QCheckBox* Check_ESS;
  QPushButton* Command_lagre;
  com::Ptr<ToolTips> toolTips;
};

// A shown test form with its tooltips from the built library; no balloon
// window may outlive it.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TestForm>(registry);
    ASSERT_TRUE(form->toolTips) << registry.lastError();
    form->show();
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(balloons().empty());
  }

  com::Registry registry{libraryFolder()};
  std::unique_ptr<TestForm> form;
};

}  // namespace korvell::hoverly::test
