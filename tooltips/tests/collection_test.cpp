// The collection and the tooltips through the built library, as a program
// reaches them: errors, and the life of every tooltip window.
#include <QLabel>
#include <QPointer>
#include <memory>

#include "harness.h"

namespace korvell::hoverly::test {
namespace {

class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    for (const char* name : {"Text_a", "Text_b", "TEXT_A", "Text_c"}) {
      auto* edit = new QLineEdit(form.get());
      edit->setObjectName(name);
      controls.push_back(edit);
    }
    tips = registry.create<ToolTips>(kToolTipsClass);
    ASSERT_TRUE(tips) << registry.lastError();
    tips->setFormhWnd(form.get());
  }
  void TearDown() override {
    tips.reset();
    form.reset();
    EXPECT_TRUE(balloons().empty()) << "a tooltip window outlived its tooltip";
  }

  // The error number `call` raises, 0 when it raises none.
  template <class Call>
  static int errorOf(Call&& call) {
    try {
      call();
    } catch (const com::Error& e) {
      return e.number();
    }
    return 0;
  }

  com::Registry registry{libraryFolder()};
  std::unique_ptr<QWidget> form;
  std::vector<QWidget*> controls;  // Text_a, Text_b, TEXT_A, Text_c
  com::Ptr<ToolTips> tips;
};

TEST_F(Collection, ItemExistsAndRemoveFindEntriesOrFailWithTheirNumbers) {
  EXPECT_EQ(errorOf([&] { tips->Item(1); }), 9);
  EXPECT_FALSE(tips->Exists(1));
  EXPECT_EQ(errorOf([&] { tips->Remove("Text_a"); }), 5);

  tips->Add(controls[0], "a");
  tips->Add(controls[1], "b");
  const struct {
    Index index;
    int error;          // of Item and Remove
    const char* found;  // the text Item gives
  } cases[] = {
      {std::int32_t{1}, 0, "a"},
      {std::int32_t{2}, 0, "b"},
      {std::int32_t{0}, 9, nullptr},
      {std::int32_t{3}, 9, nullptr},
      {std::int32_t{-1}, 9, nullptr},
      {QString("text_A"), 0, "a"},  // keys ignore letter case
      {QString("TEXT_B"), 0, "b"},
      {QString("Text_c"), 5, nullptr},
      {QString(""), 5, nullptr},
      {static_cast<QObject*>(controls[1]), 0, "b"},  // a control stands for its name
      {static_cast<QObject*>(controls[2]), 0, "a"},
      {static_cast<QObject*>(controls[3]), 5, nullptr},
      {static_cast<QObject*>(nullptr), 13, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(errorOf([&] { tips->Item(c.index); }), c.error);
    EXPECT_EQ(tips->Exists(c.index), c.error == 0);
    if (c.found) {
      EXPECT_EQ(tips->Item(c.index)->Text(), c.found);
    }
  }
  EXPECT_EQ(tips->Count(), 2);
  tips->Remove("TEXT_a");
  EXPECT_EQ(tips->Count(), 1);
  EXPECT_EQ(tips->Item(1)->Text(), "b");
  EXPECT_EQ(errorOf([&] { tips->Remove(2); }), 9);
  EXPECT_EQ(tips->Count(), 1);
}

TEST_F(Collection, AddRefusesWhatIsNoNamedControlAndNamesTakenInAnyCase) {
  QObject notAControl;
  notAControl.setObjectName("Text_x");
  QLabel unnamed(form.get());
  EXPECT_EQ(errorOf([&] { tips->Add(&notAControl, "x"); }), 13);
  EXPECT_EQ(errorOf([&] { tips->Add(nullptr, "x"); }), 13);
  EXPECT_EQ(errorOf([&] { tips->Add(&unnamed, "x"); }), 438);
  EXPECT_EQ(tips->Count(), 0);
  EXPECT_TRUE(balloons().empty());

  tips->Add(controls[0], "first");
  EXPECT_EQ(errorOf([&] { tips->Add(controls[2], "second"); }), 457);  // TEXT_A against Text_a
  EXPECT_EQ(tips->Count(), 1);
  EXPECT_EQ(tips->Item("text_a")->Text(), "first");
  EXPECT_EQ(balloons().size(), 1u) << "the refused tooltip's window stays";
}

TEST_F(Collection, KeepsEntriesInTheOrderAddedWithTheFormOfTheirTime) {
  auto a = tips->Add(controls[0], "a");
  QWidget otherForm;
  tips->setFormhWnd(&otherForm);
  tips->Add(controls[1], "b");
  tips->setFormhWnd(nullptr);
  tips->Add(controls[3], "c");
  EXPECT_EQ(tips->FormhWnd(), nullptr);

  std::vector<QString> texts;
  for (const auto& tip : tips->NewEnum()) texts.push_back(tip->Text());
  EXPECT_EQ(texts, (std::vector<QString>{"a", "b", "c"}));
  EXPECT_EQ(tips->Item(1), a);
  EXPECT_FALSE(a->Style());

  // Each window belongs to the form that was set when its tooltip was added.
  std::vector<QWidget*> owners;
  for (QWidget* balloon : balloons()) owners.push_back(balloon->parentWidget());
  EXPECT_EQ(std::count(owners.begin(), owners.end(), form.get()), 1);
  EXPECT_EQ(std::count(owners.begin(), owners.end(), &otherForm), 1);
  EXPECT_EQ(std::count(owners.begin(), owners.end(), nullptr), 1);
  form->show();
  askForToolTip(controls[3], {100, 100});
  EXPECT_EQ(shownBalloons().size(), 1u) << "a tooltip without owner works as well";
  tips->Remove("Text_b");  // before otherForm goes
}

TEST_F(Collection, EveryWindowEndsWithItsLastTooltipReference) {
  auto held = tips->Add(controls[0], "held");
  tips->Add(controls[1], "b");
  tips->Add(controls[3], "c");
  EXPECT_EQ(balloons().size(), 3u);

  // Removed while the program still holds it: gone from the collection at
  // once, its window stays until the program lets go.
  tips->Remove("Text_a");
  EXPECT_EQ(tips->Count(), 2);
  EXPECT_EQ(balloons().size(), 3u);
  askForToolTip(controls[0], {100, 100});
  EXPECT_EQ(shownBalloons().size(), 1u) << "a held tooltip keeps working";
  held.reset();
  EXPECT_EQ(balloons().size(), 2u);

  // Releasing the collection takes every remaining window along.
  tips.reset();
  EXPECT_TRUE(balloons().empty());
}

TEST_F(Collection, TextChangeReplacesTheWindowOnlyForADifferentText) {
  auto tip = tips->Add(controls[0], "Lagre");
  QPointer<QWidget> window = balloons().at(0);
  tip->setText("Lagre");
  EXPECT_EQ(balloons(), std::vector<QWidget*>{window.data()}) << "an equal text keeps the window";
  tip->setText("LAGRE");
  ASSERT_EQ(balloons().size(), 1u);
  EXPECT_TRUE(window.isNull()) << "a text that differs in case only makes a new window";
  EXPECT_EQ(tip->Text(), "LAGRE");
  askForToolTip(controls[0], {100, 100});
  EXPECT_EQ(shownBalloons().size(), 1u);
}

TEST_F(Collection, ClientsMayEndFormAndControlsBeforeTheTooltips) {
  auto tip = tips->Add(controls[0], "a");
  tips->Add(controls[1], "b");
  delete controls[1];
  form.reset();  // takes the remaining controls and the windows it owns
  EXPECT_TRUE(balloons().empty());
  tip->setText("after the form");  // a window without owner or control
  EXPECT_EQ(balloons().size(), 1u);
  EXPECT_TRUE(shownBalloons().empty());
  tips.reset();
  tip.reset();
}

TEST_F(Collection, ATooltipMadeByTheProgramIsNeverBoundAndShowsNothing) {
  auto tip = registry.create<ToolTip>(kToolTipClass);
  ASSERT_TRUE(tip);
  EXPECT_TRUE(balloons().empty());
  tip->setText("unbound");
  EXPECT_EQ(balloons().size(), 1u);
  EXPECT_TRUE(shownBalloons().empty());
  tip.reset();
  EXPECT_TRUE(balloons().empty());
}

TEST_F(Collection, StylesAreSharedAndTheirPartsStayTheSameObjects) {
  auto style = registry.create<ToolTipStyle>(kToolTipStyleClass);
  ASSERT_TRUE(style);
  auto a = tips->Add(controls[0], "a", style);
  auto b = tips->Add(controls[1], "b");
  b->setStyle(style);
  EXPECT_EQ(a->Style(), style);
  EXPECT_EQ(b->Style(), style);
  EXPECT_EQ(style->TextStyle(), style->TextStyle());
  EXPECT_EQ(style->BalloonStyle()->Shadow(), style->BalloonStyle()->Shadow());
  EXPECT_NE(style->TextStyle()->Shadow(), style->BalloonStyle()->Shadow());
  b->setStyle({});
  EXPECT_FALSE(b->Style());
  // Parts held by the program outlive the style that made them.
  auto shadow = style->TextStyle()->Shadow();
  a.reset();
  style.reset();
  tips->Remove(1);
  shadow->setOffsetX(-7);
  EXPECT_EQ(shadow->OffsetX(), -7);
}

TEST(StyleDefaults, AreTheDocumentedOnesWithTheSystemColoursOfTheirTime) {
  com::Registry registry(libraryFolder());
  auto style = registry.create<ToolTipStyle>(kToolTipStyleClass);
  ASSERT_TRUE(style);
  const auto colorRef = [](QPalette::ColorRole role) {
    const QColor c = QApplication::palette().color(role);
    return ColorRef(c.red() | c.green() << 8 | c.blue() << 16);
  };
  EXPECT_EQ(style->WavFile(), "");
  const auto text = style->TextStyle();
  EXPECT_EQ(text->Color(), colorRef(QPalette::ToolTipText));
  EXPECT_EQ(text->Font(), "Tahoma");
  EXPECT_EQ(text->FontSize(), 13);
  EXPECT_FALSE(text->Bold() || text->Italic() || text->Underline());
  EXPECT_EQ(
      std::vector<int>({text->LeftMargin(), text->RightMargin(), text->TopMargin(), text->BottomMargin()}),
      std::vector<int>({5, 5, 5, 5}));
  const auto balloon = style->BalloonStyle();
  EXPECT_EQ(balloon->Color(), colorRef(QPalette::ToolTipBase));
  EXPECT_TRUE(balloon->Image().isNull());
  EXPECT_EQ(balloon->CurveIndex(), 7);
  for (const auto& shadow : {text->Shadow(), balloon->Shadow()}) {
    EXPECT_EQ(shadow->Color(), colorRef(QPalette::Dark));
    EXPECT_EQ(shadow->OffsetX(), 2);
    EXPECT_EQ(shadow->OffsetY(), 2);
    EXPECT_FALSE(shadow->Visible());
  }

  // Taken once: a later change of the system colours leaves a made style as it is.
  const QPalette before = QApplication::palette();
  QPalette changed = before;
  changed.setColor(QPalette::ToolTipBase, QColor(1, 2, 3));
  QApplication::setPalette(changed);
  EXPECT_NE(balloon->Color(), 0x030201u);
  EXPECT_EQ(registry.create<ToolTipStyle>(kToolTipStyleClass)->BalloonStyle()->Color(), 0x030201u);
  QApplication::setPalette(before);
}

}  // namespace
}  // namespace korvell::hoverly::test
