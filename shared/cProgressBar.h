// cProgressBar: a progress bar that draws itself into a host widget of a form
// (the form's "picture box"). The caller creates one per form, hands it the
// host as DrawObject, sets colours, range and text options once, then changes
// Value as work proceeds and, from a timer, sets Text to the percentage.
//
//   cProgressBar bar;
//   bar.DrawObject(picProgress);          // any QWidget; the bar paints it
//   bar.BackColor(0xFFFFFF); bar.BarColor(0x8000000D); bar.ShowText(true);
//   bar.Max(count); bar.Value(done);      // every write repaints
//   bar.Text(QString::number(std::lround(bar.Percent())) + "%");
//
// Every frame is composed whole in an off-screen surface (pcMemDC) and copied
// to the host in one step. A property write schedules a repaint of the host
// (QWidget::update); the host shows the frame when the caller's event loop runs
// (kjorOgVent and the programs' waits run it).
//
// Colours are OLE colours: a non-negative value is 0x00BBGGRR; a negative one
// names a system colour by its index (value AND 31 for fills, so 0x8000000F is
// the button face), taken from the host's palette. Index 31, which the default
// -1 names, and 25 have no colour: such a fill paints nothing.
#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "pcMemDC.h"

class QPainter;

namespace korvell::shared {

class cProgressBar : public QObject {
 public:
  cProgressBar();
  ~cProgressBar() override;
  cProgressBar(const cProgressBar&) = delete;
  cProgressBar& operator=(const cProgressBar&) = delete;

  // Free data of the caller; writing it does not repaint.
  const std::string& Tag() const { return tag_; }
  void Tag(std::string tag) { tag_ = std::move(tag); }

  // Draw the bar as 8-pixel chunks with 2-pixel gaps.
  bool Segments() const { return segments_; }
  void Segments(bool v);
  // Draw with the style's progress-bar elements (Qt's QStyle) instead of colours.
  bool XpStyle() const { return xpStyle_; }
  void XpStyle(bool v);
  const QString& Text() const { return text_; }
  void Text(const QString& v);
  // 0 left, 1 centre, 2 right.
  std::int32_t TextAlignX() const { return textAlignX_; }
  void TextAlignX(std::int32_t v);
  // 0 top, 1 centre, 2 bottom.
  std::int32_t TextAlignY() const { return textAlignY_; }
  void TextAlignY(std::int32_t v);
  bool ShowText() const { return showText_; }
  void ShowText(bool v);

  // 100 × (Value − Min) ÷ (Max − Min), limited to 0 … 100; 0 when Max equals Min.
  double Percent() const;

  std::int32_t Min() const { return min_; }
  void Min(std::int32_t v);
  std::int32_t Max() const { return max_; }
  void Max(std::int32_t v);
  // Not limited to Min … Max; the bar is.
  std::int32_t Value() const { return value_; }
  void Value(std::int32_t v);
  // 0 none, 1 sunken, 2 raised.
  std::int32_t BorderStyle() const { return borderStyle_; }
  void BorderStyle(std::int32_t v);
  // 0 flat black frame, 1 3D lines, 2 double edge.
  std::int32_t Appearance() const { return appearance_; }
  void Appearance(std::int32_t v);

  // The host widget the bar paints (nullptr: none; the bar then draws nothing).
  // The bar paints the host's whole area; the host's own painting is replaced.
  QWidget* DrawObject() const { return host_; }
  void DrawObject(QWidget* host);

  // Repaints the bar into its host.
  void Draw();
  // Paints the whole bar into the rectangle (left, top, right, bottom) of the
  // painter's device; `hwnd` (may be nullptr) gives the style and the palette.
  // A rectangle whose sides don't fit 32 bits raises RaisedError (overflow).
  void DrawToDC(QWidget* hwnd, QPainter& dc, std::int32_t left, std::int32_t top, std::int32_t right,
                std::int32_t bottom);

  std::int32_t BackColor() const { return backColor_; }
  void BackColor(std::int32_t v);
  std::int32_t ForeColor() const { return foreColor_; }
  void ForeColor(std::int32_t v);
  const QFont& Font() const { return font_; }
  void Font(const QFont& v);
  std::int32_t BarColor() const { return barColor_; }
  void BarColor(std::int32_t v);
  std::int32_t BarForeColor() const { return barForeColor_; }
  void BarForeColor(std::int32_t v);
  // A null image drops the picture.
  void BarPicture(const QImage& picture);
  // 1 tile, anything else stretch.
  std::int32_t BarPictureMode() const { return barPictureMode_; }
  void BarPictureMode(std::int32_t v);
  std::int32_t BackPictureMode() const { return backPictureMode_; }
  void BackPictureMode(std::int32_t v);
  // Background picture, painted instead of BackColor; a null image drops it.
  void Picture(const QImage& picture);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Tells the accessibility layer whether the host shows this bar.
  void markHost(QWidget* host, bool mine);
  void announceValue();

  std::string tag_;
  bool segments_ = false;
  bool xpStyle_ = false;
  QString text_;
  std::int32_t textAlignX_ = 1;
  std::int32_t textAlignY_ = 1;
  bool showText_ = false;
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t value_ = 0;
  std::int32_t borderStyle_ = 1;
  std::int32_t appearance_ = 1;
  QPointer<QWidget> host_;
  std::int32_t backColor_ = -1;
  std::int32_t foreColor_ = 0;
  QFont font_;
  std::int32_t barColor_ = -1;
  std::int32_t barForeColor_ = 0xFFFFFF;
  std::unique_ptr<pcMemDC> barPicture_;
  std::int32_t barPictureMode_ = 1;
  std::int32_t backPictureMode_ = 1;
  std::unique_ptr<pcMemDC> picture_;
  pcMemDC memDC_;
};

}  // namespace korvell::shared
