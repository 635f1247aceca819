// The property setters: their ranges and refusals, the access key, the hover
// colours that follow or are locked, and the messages shown only at design time.
#include <QSignalSpy>

#include "buttonfixture.h"

namespace korvell {
namespace {

class ObButtonsProperties : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    b = make(80, 24);
    b->messageBox = [this](const QString& text, const QString& title) { messages << title + "|" + text; };
  }
  obButtons_H* b = nullptr;
  QStringList messages;
};

TEST_F(ObButtonsProperties, OutOfRangeValuesChangeNothing) {
  QSignalSpy changed(b, &obButtons_H::PropertyChanged);
  b->ButtonStyle(8);
  b->ButtonStyle(-1);
  b->Mode(3);
  b->CaptionAlign(3);
  b->CaptionStyle(-1);
  b->CustomClick(9);
  b->ButtonShape(9);
  b->PictureAlign(6);
  b->GradientMode(5);
  b->PictureSize(5);
  b->PictureSize(-1);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(b->ButtonStyle(), 0);
  EXPECT_EQ(b->Mode(), 0);
  EXPECT_EQ(b->CaptionAlign(), 2);
  EXPECT_EQ(b->PictureSize(), 0);  // a new control's 0 pixels read as 16
}

TEST_F(ObButtonsProperties, SettersReportTheirBagKeys) {
  QSignalSpy changed(b, &obButtons_H::PropertyChanged);
  b->ButtonStyle(3);
  b->Mode(1);
  b->Caption("x");
  b->PictureSize(2);
  b->GradientMode(1);
  QStringList keys;
  for (const auto& args : changed) keys << args.at(0).toString();
  EXPECT_EQ(keys, (QStringList{"BackStyle", "Mode", "Caption", "ImgSize", "Gradient"}));
}

TEST_F(ObButtonsProperties, RefusalsKeepTheStateAndSpeakOnlyAtDesignTime) {
  const QImage bitmap = QImage(16, 16, QImage::Format_RGB32);
  QIcon icon(QPixmap::fromImage(bitmap));
  for (bool design : {false, true}) {
    SCOPED_TRACE(design ? "design time" : "run time");
    b->AmbientUserMode(!design);
    messages.clear();
    b->Picture(StdPicture());
    b->ButtonShape(7);  // no picture
    EXPECT_EQ(b->ButtonShape(), 0);
    b->Picture(StdPicture::fromIcon(icon));
    b->ButtonShape(8);  // an icon
    EXPECT_EQ(b->ButtonShape(), 0);
    b->Value(true);  // command mode
    EXPECT_FALSE(b->Value());
    b->Picture(StdPicture::fromImage(bitmap));
    b->PictureAlign(4);
    b->CaptionAlign(0);  // picture above the caption
    EXPECT_EQ(b->CaptionAlign(), 2);
    b->PictureAlign(0);
    EXPECT_EQ(messages.size(), design ? 4 : 0) << messages.join("\n").toStdString();
  }
  EXPECT_TRUE(
      messages.at(0).endsWith("The Picture Property must be assigned first and must be a bitmap or JPEG."));
  EXPECT_TRUE(messages.at(2).endsWith("This property is not applicable for command button modes."));
  EXPECT_TRUE(messages.at(3).endsWith(
      "When button images are aligned top/bottom center, \r\nbutton captions can only be center aligned"));
}

TEST_F(ObButtonsProperties, PictureShapeTakesTheLargestPictureSizeAndKeepsIt) {
  b->Picture(StdPicture::fromImage(QImage(32, 32, QImage::Format_RGB32)));
  b->CaptionAlign(0);
  b->ButtonShape(7);
  EXPECT_EQ(b->ButtonShape(), 7);
  EXPECT_EQ(b->PictureSize(), 4);
  EXPECT_EQ(b->CaptionAlign(), 2);
  b->PictureSize(1);  // not on a shaped button
  EXPECT_EQ(b->PictureSize(), 4);
  // Losing the picture makes it a rectangle again.
  b->Picture(StdPicture());
  EXPECT_EQ(b->ButtonShape(), 0);
}

TEST_F(ObButtonsProperties, ValueFalseInCommandModeIsStoredAndSizeZeroReadsZero) {
  QSignalSpy changed(b, &obButtons_H::PropertyChanged);
  b->Value(false);
  EXPECT_EQ(changed.count(), 1);
  b->PictureSize(0);
  EXPECT_EQ(b->state().PictureSizePixels, 16);
  EXPECT_EQ(b->PictureSize(), 0);
}

TEST_F(ObButtonsProperties, ResetDefaultColorsActsOnlyAtDesignTime) {
  b->ForeColor(0x0000FF);
  b->ResetDefaultColors(true);
  EXPECT_EQ(b->ForeColor(), 0x0000FF);
  EXPECT_FALSE(b->ResetDefaultColors());
  b->AmbientUserMode(false);
  b->GradientMode(2);
  b->ResetDefaultColors(true);
  EXPECT_EQ(b->ForeColor(), obcolour::kButtonText);
  EXPECT_EQ(b->BackColor(), obcolour::kButtonFace);
  EXPECT_EQ(b->GradientColor(), obcolour::kButtonFace);
  EXPECT_EQ(b->GradientMode(), 0);
  EXPECT_EQ(b->HoverColorLocks(), 0);
  EXPECT_FALSE(b->ResetDefaultColors());
}

TEST_F(ObButtonsProperties, AccessKeyTable) {
  struct Case {
    const char* caption;
    const char* key;
  } cases[] = {
      {"&Save", "S"}, {"Sa&ve", "v"}, {"Save&", ""},   // a trailing "&" empties it
      {"X&Y", "Y"},   {"A&&B", "Y"},  {"Plain", "Y"},  // no single "&": the key stays
      {"&A&&B", "A"}, {"&&&Q", "Q"},  {"T&ip&&", "i"},
  };
  for (const auto& c : cases) {
    b->Caption(c.caption);
    EXPECT_EQ(b->AccessKeys().toStdString(), c.key) << c.caption;
    EXPECT_EQ(b->Caption(), c.caption);
  }
}

TEST_F(ObButtonsProperties, AccessKeyClicksTheButton) {
  show();
  QSignalSpy clicks(b, &obButtons_H::Click);
  b->Caption("&Go");
  std::int16_t key = 'G';
  b->UserControl_AccessKeyPress(key);
  EXPECT_EQ(clicks.count(), 1);
  // Enter and Escape arriving as access keys click a command button only.
  for (std::int16_t k : {13, 27}) {
    b->Mode(0);
    b->UserControl_AccessKeyPress(k);
    b->Mode(1);
    b->UserControl_AccessKeyPress(k);
  }
  EXPECT_EQ(clicks.count(), 3);
  EXPECT_FALSE(b->Value());
}

TEST_F(ObButtonsProperties, HoverColoursFollowUntilChosenThenLock) {
  // Back colour: followed, then locked by a colour of its own.
  b->BackColor(0x102030);
  EXPECT_EQ(b->HoverBackColor(), 0x102030);
  EXPECT_EQ(b->HoverColorLocks(), 0);
  b->HoverBackColor(0x00FF00);
  EXPECT_EQ(b->HoverColorLocks(), 1);
  b->BackColor(0x405060);
  EXPECT_EQ(b->HoverBackColor(), 0x00FF00);
  // Caption colour: the same with the other bit.
  b->ForeColor(0x0000FF);
  EXPECT_EQ(b->HoverForeColor(), 0x0000FF);
  b->HoverForeColor(0xFF0000);
  EXPECT_EQ(b->HoverColorLocks(), 3);
  b->ForeColor(0x00FFFF);
  EXPECT_EQ(b->HoverForeColor(), 0xFF0000);
  // Unlocking makes both follow again.
  b->HoverColorLocks(0);
  EXPECT_EQ(b->HoverBackColor(), 0x405060);
  EXPECT_EQ(b->HoverForeColor(), 0x00FFFF);
  // With a gradient the hover back colour follows the gradient colour.
  b->GradientColor(0x111111);
  b->GradientMode(3);
  EXPECT_EQ(b->HoverBackColor(), 0x111111);
  b->GradientColor(0x222222);
  EXPECT_EQ(b->HoverBackColor(), 0x222222);
  // ...and a back colour change then hands the hover the gradient colour,
  // which differs from the back colour and so locks it.
  b->HoverColorLocks(0);
  b->BackColor(0x333333);
  EXPECT_EQ(b->HoverBackColor(), 0x222222);
  EXPECT_EQ(b->HoverColorLocks(), 0);  // unchanged value: the setter did nothing
  b->GradientMode(0);
  EXPECT_EQ(b->HoverBackColor(), 0x333333);
}

TEST_F(ObButtonsProperties, DerivedFaceColoursByStyle) {
  b->BackColor(0xC0C0C0);
  b->ButtonStyle(2);
  EXPECT_EQ(hex(b->state().FaceColor), "F0F0F0");
  EXPECT_EQ(hex(b->state().DarkColor), "C8D0D0");
  for (OleColor back : {0xC0C0C0, 0x123456}) {
    b->BackColor(back);
    b->ButtonStyle(3);
    EXPECT_EQ(hex(b->state().DarkColor), "8C8C8C");
    EXPECT_EQ(hex(b->state().ValueFaceColor), "ABABAB");
  }
  b->ButtonStyle(0);
  EXPECT_EQ(hex(b->state().ValueFaceColor), "DFDFDF");
  EXPECT_EQ(hex(b->state().FaceColor), "123456");  // these styles keep the face
  b->BackColor(0xC0C0C0);
  b->ButtonStyle(7);
  EXPECT_EQ(hex(b->state().FaceColor), "DFDFDF");
  EXPECT_EQ(hex(b->state().DarkColor), "707070");
}

TEST_F(ObButtonsProperties, FontStyleBitsAndTheBufferFontHeight) {
  QFont f("DejaVu Sans");
  f.setPointSize(9);
  b->Font(f);
  b->FontStyle(2 | 8);
  EXPECT_TRUE(b->Font().bold());
  EXPECT_FALSE(b->Font().italic());
  EXPECT_TRUE(b->Font().underline());
  EXPECT_EQ(b->FontStyle(), 10);
  b->FontStyle(4 | 1);
  EXPECT_EQ(b->FontStyle(), 4);
  // 9 points at 15 twips per pixel (96 dots per inch) is 12 pixels high.
  ASSERT_EQ(b->logicalDpiY(), 96);
  EXPECT_EQ(QFontInfo(b->backBufferFont()).pixelSize(), 12);
}

TEST_F(ObButtonsProperties, MousePointerAndIcon) {
  b->MousePointer(11);
  EXPECT_EQ(b->MousePointer(), 11);
  EXPECT_EQ(b->cursor().shape(), Qt::WaitCursor);
  b->MousePointer(42);  // no such pointer: the host keeps the old one
  EXPECT_EQ(b->MousePointer(), 11);
  b->MouseIcon(StdPicture::fromImage(QImage(8, 8, QImage::Format_RGB32)));  // not an icon
  EXPECT_TRUE(b->MouseIcon().isNull());
  QPixmap pm(16, 16);
  pm.fill(Qt::red);
  b->MouseIcon(StdPicture::fromIcon(QIcon(pm)));
  EXPECT_EQ(b->MousePointer(), 99);
  EXPECT_EQ(b->cursor().shape(), Qt::BitmapCursor);
}


// A property browser reads each published property's description from the
// control's meta-object; the texts are the control's own, word for word.
TEST(ObButtonsDescriptions, EveryPublishedPropertyHasItsDescriptionInTheMetaObject) {
  const std::pair<const char*, const char*> expected[] = {
      {"ButtonStyle", "Various operating system button styles"},
      {"Mode", "Command button, check box or option button mode"},
      {"Caption", "The caption of the button. Double pipe (||) is a line break."},
      {"CaptionAlign", "Horizontal alignment of caption on the button."},
      {"CaptionStyle", "Flat, Embossed or Engraved effects"},
      {"CustomClick", "Custom shaped buttons only. Moves the button vs the traditional click effect."},
      {"ButtonShape", "Rectangular or various diagonal shapes"},
      {"Picture", "The image used to display on the button."},
      {"PictureAlign", "Alignment of the button image in relation to the caption and/or button."},
      {"Enabled", "Determines if events are fired for this button."},
      {"ShowFocusRect",
       "Allows or prevents a focus rectangle from being displayed. In design mode, this may always be "
       "displayed for button set as Default."},
      {"Value", "Applicable to only check box or option button modes: True or False"},
      {"PictureSize", "Various sizes for images used on buttons. Last 2 options center image automatically."},
      {"MousePointer", "Various optional mouse pointers to use when mouse is over the button"},
      {"MouseIcon",
       "Icon or cursor used to display when mouse is over the button. MousePointer must be set to Custom."},
      {"Font", "Font used to display the caption."},
      {"FontStyle", "Various font attributes that can be changed directly."},
      {"ForeColor", "The color of the caption's font ."},
      {"BackColor", "Button back color. See also ResetDefaultColors"},
      {"GradientColor",
       "Secondary color used for gradient shades. The BackColor property is the primary color."},
      {"GradientMode", "Various directions to draw the gradient shading."},
      {"ResetDefaultColors",
       "Resets button's back color and text color to Window's standard. The hover properties are also "
       "reset."},
      {"HoverColorLocks",
       "Can ensure the hover colors match the caption and back colors. Click for more options."},
      {"HoverForeColor",
       "Color of button caption's text when mouse is hovering over it. Affects the HoverLockColors "
       "property."},
      {"HoverBackColor",
       "Color of button background when mouse is hovering over it. Affects the HoverLockColors property."},
  };
  const QMetaObject& meta = obButtons_H::staticMetaObject;
  QStringList described;
  for (int i = meta.classInfoOffset(); i < meta.classInfoCount(); ++i) {
    const QString key = QString::fromLatin1(meta.classInfo(i).name());
    if (key.startsWith("Description:")) described << key.mid(12);
  }
  QStringList wanted;
  for (const auto& [property, text] : expected) {
    wanted << property;
    const int i = meta.indexOfClassInfo((std::string("Description:") + property).c_str());
    ASSERT_GE(i, 0) << property;
    EXPECT_STREQ(meta.classInfo(i).value(), text) << property;
  }
  // Nothing else is described: the handle, device-context and drawing members publish none.
  EXPECT_EQ(described, wanted);
}

}  // namespace
}  // namespace korvell
