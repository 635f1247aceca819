// What the image-button tests share: a container window with buttons in it,
// colour checks on images, and saving a grab where a person can look at it
// (the form harness's picture folder).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

#include "obButtons_H.h"
#include "support/forms.h"

namespace korvell {

// Reaches the control's private drawing steps.
struct obButtonsProbe {
  static obButtonsState& state(obButtons_H& b) { return b.s_; }
  static void transparentBlit(obButtons_H& b, MemDC& dest, RECT destRect, const QImage& bitmap,
                              std::int32_t& width, std::int32_t& height) {
    RECT src;
    b.s_.PicBitmapWidth = bitmap.width();
    b.s_.PicBitmapHeight = bitmap.height();
    b.TransparentBlit(dest, destRect, bitmap, src, width, height);
  }
};

inline OleColor px(const QImage& img, int x, int y) {
  return obcolour::fromQRgb(img.pixel(x, y));
}

// "0xRRGGBB" style text of an OLE RGB value (red low), for readable failures.
inline std::string hex(OleColor c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(c) & 0xFFFFFFu);
  return buf;
}

#define EXPECT_PIXEL(img, x, y, colour) \
  EXPECT_EQ(hex(px((img), (x), (y))), hex(colour)) << "pixel (" << (x) << ", " << (y) << ")"

// The control's pictures go beside the forms' (<build>/form-grabs), named
// after the control.
inline void savePng(QWidget& w, const QString& name) {
  testing::grabToPng(w, "obButtons_" + name);
}

inline void savePng(const QImage& img, const QString& name) {
  testing::imageToPng(img, "obButtons_" + name);
}

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(400, 300);
    QFont f("DejaVu Sans");
    f.setPointSize(9);
    form->setFont(f);
  }
  // A new button of w × h in the form, initialised as a newly placed control,
  // with a grey face so that pixel checks do not depend on the system colours.
  obButtons_H* make(int w, int h, const QString& name = "ob1", QWidget* container = nullptr) {
    auto* b = new obButtons_H(container ? container : form.get());
    b->setObjectName(name);
    b->move(10, 10);
    b->resize(w, h);
    b->InitProperties();
    b->Caption(QString());
    b->BackColor(0xC0C0C0);
    return b;
  }
  void show() {
    form->show();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<QWidget> form;
};

}  // namespace korvell
