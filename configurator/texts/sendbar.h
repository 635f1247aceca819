// The progress bar that a text form shows during its send: set up afresh
// when the send begins, one more after each step, the window's events let
// run in between so that the percentage and the repaint show.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <memory>

#include "cProgressBar.h"
#include "textsends.h"

namespace korvell::korapp {

inline SendProgress sendBar(std::unique_ptr<shared::cProgressBar>& bar, QWidget* host) {
  if (!bar) bar = std::make_unique<shared::cProgressBar>();
  shared::cProgressBar* b = bar.get();
  return {[b, host](int max) {
            b->DrawObject(host);
            b->Min(0);
            b->Max(max);
            b->Value(0);
            b->ShowText(true);
            b->BackColor(static_cast<std::int32_t>(0x8000000F));
            b->BarColor(static_cast<std::int32_t>(0x8000000D));
            b->XpStyle(false);
          },
          [b] {
            b->Value(b->Value() + 1);
            QCoreApplication::processEvents();
          }};
}

// The timer's percentage text; halves round to the even neighbour.
inline void showPercent(shared::cProgressBar* bar) {
  if (bar) bar->Text(QString::number(static_cast<int>(std::nearbyint(bar->Percent()))) + "%");
}

}  // namespace korvell::korapp
