// Saving a control into a property bag and loading it into a new one.
#include "buttonfixture.h"
#include "demogrid.h"

namespace korvell {
namespace {

using ObButtonsBag = ButtonTest;

TEST(ObButtonsPropertyBag, KeysIgnoreCaseAndDefaultsAreNotStored) {
  PropertyBag bag;
  bag.WriteProperty("cBhover", 5, 0);
  EXPECT_EQ(bag.ReadProperty("cBHover", 0).toInt(), 5);
  EXPECT_EQ(bag.ReadProperty("CBHOVER", 0).toInt(), 5);
  bag.WriteProperty("CBHOVER", 0, 0);  // the default drops the stored value
  EXPECT_FALSE(bag.contains("cbhover"));
  EXPECT_EQ(bag.ReadProperty("cBHover", 7).toInt(), 7);
  bag.WriteProperty("Mode", 0);  // no default: always stored
  EXPECT_EQ(bag.keys(), QStringList{"Mode"});
}

TEST_F(ObButtonsBag, NewControlDefaults) {
  auto* b = make(60, 20, "Command1");
  b->Caption(b->AmbientDisplayName());
  EXPECT_EQ(b->Caption(), "Command1");
  EXPECT_EQ(b->GradientColor(), 0);  // black until set
  EXPECT_EQ(b->CaptionAlign(), 2);
  EXPECT_TRUE(b->ShowFocusRect());
  EXPECT_EQ(b->HoverForeColor(), obcolour::kButtonText);
  // A new control stores its caption, the always-stored keys and what differs
  // from the write defaults, in writing order.
  auto* fresh = new obButtons_H(form.get());
  fresh->setObjectName("Command2");
  fresh->InitProperties();
  PropertyBag bag;
  fresh->WriteProperties(bag);
  EXPECT_EQ(bag.keys(), (QStringList{"Caption", "Font", "cGradient", "Mode", "Value", "ImgSize", "cBack"}));
}

TEST_F(ObButtonsBag, RoundTrip) {
  auto* b = make(90, 30, "Saved");
  b->Caption("&Lagre");
  b->CaptionAlign(0);
  b->ButtonStyle(7);
  b->GradientColor(0x00FFFF);
  b->GradientMode(4);
  b->ForeColor(0x0000FF);
  QFont f("DejaVu Sans");
  f.setPointSize(11);
  b->Font(f);
  b->FontStyle(4);
  b->ShowFocusRect(false);
  b->Mode(1);
  b->Value(true);
  b->CustomClick(3);
  b->Picture(StdPicture::fromImage(demoPicture(20)));
  b->PictureSize(2);
  b->PictureAlign(3);
  b->HoverForeColor(0x00FF00);
  b->Enabled(false);
  b->BackColor(0x405060);
  b->HoverBackColor(0x112233);
  b->CaptionStyle(2);
  b->MousePointer(3);
  PropertyBag bag;
  b->WriteProperties(bag);
  EXPECT_TRUE(bag.contains("cBhover"));

  auto* loaded = new obButtons_H(form.get());
  loaded->resize(90, 30);
  QString error;
  ASSERT_TRUE(loaded->ReadProperties(bag, &error)) << error.toStdString();
  EXPECT_EQ(loaded->Caption(), "&Lagre");
  EXPECT_EQ(loaded->AccessKeys(), "L");
  EXPECT_EQ(loaded->CaptionAlign(), 0);
  EXPECT_EQ(loaded->ButtonStyle(), 7);
  EXPECT_EQ(loaded->GradientColor(), 0x00FFFF);
  EXPECT_EQ(loaded->GradientMode(), 4);
  EXPECT_EQ(loaded->ForeColor(), 0x0000FF);
  EXPECT_EQ(loaded->Font().pointSize(), 11);
  EXPECT_EQ(loaded->FontStyle(), 4);
  EXPECT_FALSE(loaded->ShowFocusRect());
  EXPECT_EQ(loaded->Mode(), 1);
  EXPECT_TRUE(loaded->Value());
  EXPECT_EQ(loaded->CustomClick(), 3);
  EXPECT_EQ(loaded->Picture().image(), b->Picture().image());
  EXPECT_EQ(loaded->PictureSize(), 2);
  EXPECT_EQ(loaded->PictureAlign(), 3);
  EXPECT_EQ(loaded->HoverForeColor(), 0x00FF00);
  EXPECT_FALSE(loaded->Enabled());
  EXPECT_EQ(loaded->BackColor(), 0x405060);
  EXPECT_EQ(loaded->HoverBackColor(), 0x112233);
  EXPECT_EQ(loaded->HoverColorLocks(), b->HoverColorLocks());
  EXPECT_EQ(loaded->CaptionStyle(), 2);
  EXPECT_EQ(loaded->MousePointer(), 3);
  EXPECT_FALSE(loaded->state().DrawingDelayed);
  EXPECT_EQ(loaded->backBuffer(), b->backBuffer());

  // Centre alignment is the default and comes back as well.
  b->CaptionAlign(2);
  PropertyBag centred;
  b->WriteProperties(centred);
  EXPECT_FALSE(centred.contains("CapAlign"));
  auto* again = new obButtons_H(form.get());
  ASSERT_TRUE(again->ReadProperties(centred));
  EXPECT_EQ(again->CaptionAlign(), 2);
}

TEST_F(ObButtonsBag, StoredPointerWinsOverTheIconsCustomPointer) {
  QPixmap pm(16, 16);
  pm.fill(Qt::red);
  PropertyBag bag;
  bag.WriteProperty("mIcon", QVariant::fromValue(StdPicture::fromIcon(QIcon(pm))));
  bag.WriteProperty("mPointer", 2);
  auto* b = new obButtons_H(form.get());
  ASSERT_TRUE(b->ReadProperties(bag));
  EXPECT_EQ(b->MousePointer(), 2);
  EXPECT_FALSE(b->MouseIcon().isNull());
}

TEST_F(ObButtonsBag, OptionButtonJoinsItsGroupWhenLoaded) {
  PropertyBag bag;
  bag.WriteProperty("Mode", 2);
  auto* first = new obButtons_H(form.get());
  auto* second = new obButtons_H(form.get());
  ASSERT_TRUE(first->ReadProperties(bag));
  ASSERT_TRUE(second->ReadProperties(bag));
  EXPECT_EQ(obButtons_H::OptionGroupMembers(form.get()), (QList<obButtons_H*>{first, second}));
}

TEST_F(ObButtonsBag, AValueOfTheWrongTypeEndsLoadingWithItsKey) {
  PropertyBag bag;
  bag.WriteProperty("Caption", "ok");
  bag.WriteProperty("Shape", "round");
  auto* b = new obButtons_H(form.get());
  QString error;
  EXPECT_FALSE(b->ReadProperties(bag, &error));
  EXPECT_TRUE(error.contains("\"Shape\"")) << error.toStdString();
}

TEST_F(ObButtonsBag, ContainerColourIsTheAmbientBackColour) {
  auto* b = make(60, 24);
  QPalette pal = form->palette();
  pal.setColor(QPalette::Window, QColor(0x10, 0x20, 0x30));
  form->setPalette(pal);
  EXPECT_EQ(hex(b->state().ContainerBackColor), "302010");
  b->AmbientBackColor(0x445566);
  EXPECT_EQ(hex(b->state().ContainerBackColor), "445566");
}

TEST_F(ObButtonsBag, DefaultLookFollowsTheAmbientDefaultButton) {
  auto* b = make(60, 24);
  b->AmbientDisplayAsDefault(true);
  EXPECT_TRUE(b->state().StateFlags & kFlagDefaultLook);
  b->ShowFocusRect(false);  // at run time this hides it
  EXPECT_FALSE(b->state().StateFlags & kFlagDefaultLook);
  b->AmbientDisplayAsDefault(false);
  b->AmbientUserMode(false);
  b->AmbientDisplayAsDefault(true);  // at design time it shows anyway
  EXPECT_TRUE(b->state().StateFlags & kFlagDefaultLook);
}

}  // namespace
}  // namespace korvell
