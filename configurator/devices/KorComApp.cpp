#include "KorComApp.h"

#include "ole.h"
#include "sCenterForm.h"

namespace korvell::korapp {

KorComApp::KorComApp(KorAppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state) {
  ui::setControlName(this, "KorComApp");
  Form_Load();
}

void KorComApp::Form_Load() {
  // Outer width 12700 twips on the design height; the design width reached
  // past it to park the edit panels out of sight.
  resize(ui::twipsToPixels(12700), ui::twipsToPixels(9750));
  setWindowTitle(QStringLiteral("Enheter"));
  sCenterForm(*this);
}

void KorComApp::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The frame is known once the window is shown: the outer width is what
  // the window keeps.
  const int frame = frameGeometry().width() - width();
  if (frame > 0 && frameGeometry().width() != ui::twipsToPixels(12700)) {
    resize(ui::twipsToPixels(12700) - frame, height());
    sCenterForm(*this);
  }
}

}  // namespace korvell::korapp
