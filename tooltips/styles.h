// The style objects: a ToolTipStyle owns its TextStyle and BalloonStyle, each
// of those its Shadow. Defaults are taken when an object is made, the colours
// from the system palette of that moment; no value is checked when it is set.
#pragma once

#include "hoverly.h"

namespace korvell::hoverly {

// The system's tooltip background, tooltip text and button shadow colours now.
ColorRef DefaultBalloonColor();
ColorRef DefaultTextColor();
ColorRef DefaultShadowColor();

class ShadowObject final : public Shadow {
 public:
  ShadowObject();
  ColorRef Color() const override { return color_; }
  void setColor(ColorRef value) override { color_ = value; }
  std::int32_t OffsetX() const override { return offsetX_; }
  void setOffsetX(std::int32_t value) override { offsetX_ = value; }
  std::int32_t OffsetY() const override { return offsetY_; }
  void setOffsetY(std::int32_t value) override { offsetY_ = value; }
  bool Visible() const override { return visible_; }
  void setVisible(bool value) override { visible_ = value; }

 private:
  ColorRef color_;
  std::int32_t offsetX_ = 2;
  std::int32_t offsetY_ = 2;
  bool visible_ = false;
};

class TextStyleObject final : public TextStyle {
 public:
  TextStyleObject();
  ColorRef Color() const override { return color_; }
  void setColor(ColorRef value) override { color_ = value; }
  QString Font() const override { return font_; }
  void setFont(const QString& value) override { font_ = value; }
  std::int32_t FontSize() const override { return fontSize_; }
  void setFontSize(std::int32_t value) override { fontSize_ = value; }
  bool Bold() const override { return bold_; }
  void setBold(bool value) override { bold_ = value; }
  bool Italic() const override { return italic_; }
  void setItalic(bool value) override { italic_ = value; }
  bool Underline() const override { return underline_; }
  void setUnderline(bool value) override { underline_ = value; }
  std::int32_t LeftMargin() const override { return leftMargin_; }
  void setLeftMargin(std::int32_t value) override { leftMargin_ = value; }
  std::int32_t RightMargin() const override { return rightMargin_; }
  void setRightMargin(std::int32_t value) override { rightMargin_ = value; }
  std::int32_t TopMargin() const override { return topMargin_; }
  void setTopMargin(std::int32_t value) override { topMargin_ = value; }
  std::int32_t BottomMargin() const override { return bottomMargin_; }
  void setBottomMargin(std::int32_t value) override { bottomMargin_ = value; }
  com::Ptr<hoverly::Shadow> Shadow() const override { return shadow_; }

 private:
  ColorRef color_;
  QString font_ = QStringLiteral("Tahoma");
  std::int32_t fontSize_ = 13;
  bool bold_ = false;
  bool italic_ = false;
  bool underline_ = false;
  std::int32_t leftMargin_ = 5;
  std::int32_t rightMargin_ = 5;
  std::int32_t topMargin_ = 5;
  std::int32_t bottomMargin_ = 5;
  com::Ptr<hoverly::Shadow> shadow_;
};

class BalloonStyleObject final : public BalloonStyle {
 public:
  BalloonStyleObject();
  ColorRef Color() const override { return color_; }
  void setColor(ColorRef value) override { color_ = value; }
  QPixmap Image() const override { return image_; }
  void setImage(const QPixmap& value) override { image_ = value; }
  std::int32_t CurveIndex() const override { return curveIndex_; }
  void setCurveIndex(std::int32_t value) override { curveIndex_ = value; }
  com::Ptr<hoverly::Shadow> Shadow() const override { return shadow_; }

 private:
  ColorRef color_;
  QPixmap image_;
  std::int32_t curveIndex_ = 7;
  com::Ptr<hoverly::Shadow> shadow_;
};

class ToolTipStyleObject final : public ToolTipStyle {
 public:
  ToolTipStyleObject();
  QString WavFile() const override { return wavFile_; }
  void setWavFile(const QString& value) override { wavFile_ = value; }
  com::Ptr<hoverly::TextStyle> TextStyle() const override { return textStyle_; }
  com::Ptr<hoverly::BalloonStyle> BalloonStyle() const override { return balloonStyle_; }

 private:
  QString wavFile_;
  com::Ptr<hoverly::TextStyle> textStyle_;
  com::Ptr<hoverly::BalloonStyle> balloonStyle_;
};

}  // namespace korvell::hoverly
