// The library's one exported function: it makes the creatable classes known
// to the program's class registry.
#include <QApplication>

#include "object.h"
#include "styles.h"
#include "tooltip.h"

namespace {

using korvell::com::make;
using korvell::com::Ptr;
using korvell::com::Unknown;

Ptr<Unknown> newToolTips() {
  return make<korvell::hoverly::ToolTipsObject>();
}
Ptr<Unknown> newToolTip() {
  return make<korvell::hoverly::ToolTipObject>();
}
Ptr<Unknown> newToolTipStyle() {
  return make<korvell::hoverly::ToolTipStyleObject>();
}

}  // namespace

extern "C" KORVELL_COM_VISIBLE int korvell_com_register(korvell::com::ClassRegistrar* registrar) {
  if (!registrar) return 1;
  // The tooltips are windows: without a widget application there is nothing
  // to show them in, and making one would end the program.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 2;
  registrar->registerClass(korvell::hoverly::kToolTipsClass, &newToolTips);
  registrar->registerClass(korvell::hoverly::kToolTipClass, &newToolTip);
  registrar->registerClass(korvell::hoverly::kToolTipStyleClass, &newToolTipStyle);
  return 0;
}
