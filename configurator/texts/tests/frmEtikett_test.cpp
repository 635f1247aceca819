// The label-layout window offscreen: it sends once per showing, closes
// itself, and a second activation sends nothing.
#include "frmEtikett.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QFile>

#include "cProgressBar.h"
#include "schema.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

using testing::MessageRecorder;
using testing::TempProgramRoot;

TEST(LabelLayoutForm, SendsOnceWhenShownAndClosesItself) {
  TempProgramRoot root;
  std::string error;
  ASSERT_TRUE(db::setupProgramFolder(root.path().toStdString(), &error)) << error;
  QDir(root.path()).mkpath("ETIKETTER");
  const QString upv = root.file("upvnet");
  ASSERT_TRUE(QFile::copy(QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/standins/UPvNet", upv));
  QFile::setPermissions(upv, QFile::permissions(upv) | QFile::ExeOwner);
  qputenv("STANDIN_LOG", root.file("runs.log").toUtf8());
  KorAppState s = makeState(root.path());
  MessageRecorder messages;
  s.messages.visMelding = messages.visMelding();
  s.data.g_AntEnheter = 1;

  frmEtikett form(s, {"6", "Merker", "127.0.0.7", "PV"});
  EXPECT_EQ(form.windowTitle(), "Sender etikettlayout");
  testing::grabToPng(form, "frmEtikett");
  form.show();
  QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), korvell::test::patienceMs(5000));
  EXPECT_EQ(form.windowTitle(), "Sender etikettlayout (PV)");
  EXPECT_EQ(form.transfers(), 1);
  ASSERT_TRUE(form.progressBar());
  EXPECT_EQ(form.progressBar()->Percent(), 100);
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.Picprogress_etikett);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  ASSERT_NE(bar->valueInterface(), nullptr);
  EXPECT_EQ(bar->valueInterface()->currentValue(), bar->valueInterface()->maximumValue());
  testing::grabToPng(form, "frmEtikett_sent");
  // Shown again (as after a message box over it): no second transfer.
  form.show();
  QTest::qWait(50);
  form.hide();
  form.show();
  QTest::qWait(50);
  EXPECT_EQ(form.transfers(), 1);
  QFile log(root.file("runs.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count('\n'), 1);
  EXPECT_TRUE(messages.messages.empty());
  qunsetenv("STANDIN_LOG");
}

}  // namespace
}  // namespace korvell::korapp
