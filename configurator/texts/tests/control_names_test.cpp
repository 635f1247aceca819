// The text forms as an outside check finds them: every control carries its
// name as object name and accessible description, and each text box reads
// the label over it as its name.
#include <QAccessible>
#include <QLineEdit>

#include "frmDisplay.h"
#include "frmEtikett.h"
#include "frmKonfigToppBunn.h"
#include "send_form_fixture.h"

namespace korvell::korapp {
namespace {

class TextFormNames : public SendFormFixture {
 protected:
  TextFormNames() : SendFormFixture("TOPPBUNN") {}

  // Every named widget of the form (the form too) is described by its name,
  // and the expected ones are there.
  static void expectNamed(QWidget& form, const QStringList& names) {
    QList<QWidget*> all = form.findChildren<QWidget*>();
    all << &form;
    QStringList found;
    for (QWidget* w : all) {
      if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
      EXPECT_EQ(w->accessibleDescription(), w->objectName());
      found << w->objectName();
    }
    for (const QString& n : names) EXPECT_TRUE(found.contains(n)) << n.toStdString();
  }
  static QString nameOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
  }
};

TEST_F(TextFormNames, ControlsCarryTheirNamesAndTextBoxesTheirLabels) {
  const SelectedDevice enhet{"3", "Vekt", "127.0.0.2", "ZQ"};
  {
    frmDisplay form(s, enhet);
    expectNamed(form, {"frmDisplay", "Frame1", "Label2", "txtDisplayText", "btnDisplaySendToScale",
                       "btnDisplayAvbryt", "PicProgress_display"});
    EXPECT_EQ(nameOf(form.txtDisplayText), "Display tekst");
  }
  {
    frmKonfigToppBunn form(s, enhet);
    expectNamed(form, {"frmKonfigToppBunn", "Frame1", "Label1", "txt_Topptekst", "Label3", "txt_bunnTekst",
                       "btnToppOgBunnSendToScale", "btnToppOgBunnAvbryt", "PicProgress_toppbunn", "Picture3",
                       "Picture4"});
    EXPECT_EQ(nameOf(form.txt_Topptekst), "Topptekst / Butikknavn / adresse på etikett (<LF> er linjeskift)");
    EXPECT_EQ(nameOf(form.txt_bunnTekst), "Bunntekst på etikett (Ikke i bruk)");
  }
  {
    frmEtikett form(s, enhet);
    expectNamed(form, {"frmEtikett", "Picprogress_etikett"});
  }
}

}  // namespace
}  // namespace korvell::korapp
