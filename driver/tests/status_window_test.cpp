// The status window outside debug mode: what its fixed client area shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>

#include "frmmain.h"
#include "run_support.h"

namespace {

using namespace testing_korcom;

bool dark(QRgb p) {
  return qGray(p) < 110;
}

TEST(StatusWindow, OutsideDebugModeEveryControlIsWhollyInsideOrBelowAndTheFiguresShowWhole) {
  qtApp();
  korcom::DriverState d;
  korcom::frmMain form(d);
  form.setNormalLayout();
  form.show();
  form.applyRunLook();
  d.statusMsg = "Overfører til enheter";
  d.core.articleCountCaption = "123456";
  d.core.progressMax = 5;
  d.core.progressValue = 2;
  form.Timer_updateprogress_Timer();
  // Nothing in a run writes the figures; they must fit when something does.
  form.Label_max->setText("0");
  form.Label_value->setText("123456");

  const QRect client = form.rect();
  EXPECT_EQ(client.size(), QSize(7095 / 15, 1305 / 15));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a fixed client area";
  for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!w->isVisibleTo(&form)) continue;
    const QRect g = w->geometry();
    EXPECT_TRUE(client.contains(g) || !client.intersects(g))
        << w->objectName().toStdString() << " cut by the window's edge: " << g.y() << "+" << g.height();
  }
  // Each line of text fits its label.
  for (QLabel* l : {form.Lbl_progresjon, form.lbl_statusMsg, form.Label_max, form.lbl_antprodukter,
                    form.lbl_showAntprod, form.Label_value}) {
    EXPECT_TRUE(client.contains(l->geometry())) << l->objectName().toStdString();
    EXPECT_LE(l->fontMetrics().height(), l->height()) << l->objectName().toStdString();
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->objectName().toStdString();
  }
  EXPECT_FALSE(client.intersects(form.lbl_enhetStatusDisp->geometry()));
  EXPECT_FALSE(client.intersects(form.lst_enhetStatusDisp->geometry()));

  EXPECT_EQ(QAccessible::queryAccessibleInterface(&form)->role(), QAccessible::Window);
  // From outside the drawn bar reads as a progress bar with its figures.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.picProgress);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  ASSERT_NE(bar->valueInterface(), nullptr);
  EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 2);
  EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 5);
  EXPECT_EQ(bar->text(QAccessible::Value), form.showProgress.Text());

  const QImage shot = form.grab().toImage();
  const fs::path png = fs::path(KORVELL_BINARY_DIR) / "driver" / "korcom_status_window_normal.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(png.string())));
  ASSERT_EQ(shot.size(), client.size());
  // The bar: its filled part differs from the light blue background.
  const QRect barArea = form.picProgress->geometry();
  const QRgb back = shot.pixel(barArea.right() - 5, barArea.center().y());
  EXPECT_NE(shot.pixel(barArea.left() + 5, barArea.center().y()), back) << "the filled part of the bar";
  // The article count and the figures are drawn, and nothing dark touches
  // the window's lower edge, where a cut-off line would show.
  for (QLabel* l : {form.lbl_showAntprod, form.Label_value, form.Label_max}) {
    bool text = false;
    const QRect g = l->geometry();
    for (int y = g.top(); y <= g.bottom() && !text; ++y) {
      for (int x = g.left(); x <= g.right() && !text; ++x) text = dark(shot.pixel(x, y));
    }
    EXPECT_TRUE(text) << l->objectName().toStdString();
  }
  for (int x = 0; x < shot.width(); ++x) EXPECT_FALSE(dark(shot.pixel(x, shot.height() - 1))) << x;
}

}  // namespace
