#include "access.h"

#include <QMetaObject>
#include <QObject>

namespace korvell::ui {

void runAfterAction(QObject* context, std::function<void()> work) {
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace korvell::ui
