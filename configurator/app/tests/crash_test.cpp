// The crash filter: a program that fails starts the crash helper, whose
// dialog shows the report and prints it to standard error; the failed
// program then ends by its signal. The codes and texts of the report.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "crashfilter.h"
#include "crashreport.h"
#include "frmException.h"
#include "support/forms.h"

using namespace korvell::korapp;

namespace {

TEST(KorappCrashReport, CodesHaveTheirTextsAndUnknownCodesSayUnknown) {
  EXPECT_EQ(unntakTekst(0xC0000005), "Access Violation");
  EXPECT_EQ(unntakNavn(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(unntakTekst(0xC00000FD), "Stack Overflow");
  EXPECT_EQ(unntakNavn(0x80000002), "EXCEPTION_DATATYPE_MISALIGNMENT");
  EXPECT_EQ(unntakTekst(0x12345678), "Ukjent Unntaksfeil");
  EXPECT_EQ(unntakNavn(0x12345678), "Unknown");
  struct Case {
    int signo, code;
    std::uint32_t want;
  };
  for (const Case& c : {Case{SIGSEGV, SEGV_ACCERR, 0xC0000005}, Case{SIGFPE, FPE_INTDIV, 0xC0000094},
                        Case{SIGFPE, FPE_FLTDIV, 0xC000008E}, Case{SIGILL, ILL_ILLOPC, 0xC000001D},
                        Case{SIGILL, ILL_PRVOPC, 0xC0000096}, Case{SIGBUS, BUS_ADRALN, 0x80000002},
                        Case{SIGBUS, BUS_ADRERR, 0xC0000006}}) {
    EXPECT_EQ(exceptionCode(c.signo, c.code, 0x1000, 0x7fff0000), c.want) << c.signo << "/" << c.code;
  }
  // A fault right below the stack pointer is the stack running out.
  EXPECT_EQ(exceptionCode(SIGSEGV, SEGV_MAPERR, 0x7ffeff00, 0x7fff0000), 0xC00000FDu);
  const QString r = exceptionReport(0xC0000005, -42, QDateTime(QDate(2024, 3, 1), QTime(9, 5, 7)));
  const QStringList lines = r.split("\r\n");
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "Beskrivelse: Access Violation");
  EXPECT_EQ(lines[1], "Unntak_Type: EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(lines[2], "Unntak_Addresse: -42");
  EXPECT_TRUE(lines[3].startsWith("Tid/Dato: 09:05:07 [")) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].endsWith("]"));
}

TEST(KorappCrashReport, InstallingTwiceInstallsOnceAndRemovingRestoresTheDefault) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  installerUnntakshandler("/nonexistent/helper");
  installerUnntakshandler("/nonexistent/other");
  EXPECT_TRUE(crashFilterInstalled());
  struct sigaction now {};
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_TRUE(now.sa_flags & SA_ONSTACK);
  fjernUnntakshandler();
  fjernUnntakshandler();
  EXPECT_FALSE(crashFilterInstalled());
  sigaction(SIGFPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGSEGV, &before, nullptr);  // the sanitizer's handler again
}

TEST(KorappCrashReport, TheDialogHasAvsluttAsDefaultAndNoWayToContinue) {
  frmException dlg;
  dlg.setReport("Beskrivelse: Access Violation\r\nUnntak_Type: EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(dlg.txtException->toPlainText(),
            "Beskrivelse: Access Violation\nUnntak_Type: EXCEPTION_ACCESS_VIOLATION");
  EXPECT_TRUE(dlg.txtException->isReadOnly());
  EXPECT_TRUE(dlg.cmdExit->isDefault());
  EXPECT_FALSE(dlg.cmdContinue->isEnabled());
  EXPECT_EQ(dlg.windowTitle(), "Unntaksfeil");
}

// Each one-line label shows its whole text in the font the system draws:
// no control beside it covers any of it, and it lies inside the dialog.
TEST(KorappCrashReport, EveryLabelShowsWholeBesideTheControlsNextToIt) {
  frmException dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, korvell::test::patienceMs(5000)));
  for (QLabel* l : dlg.findChildren<QLabel*>()) {
    if (l->wordWrap() || l->text().isEmpty()) continue;
    const QRect text(l->pos(), l->sizeHint());
    EXPECT_TRUE(dlg.rect().contains(text)) << l->objectName().toStdString();
    for (QWidget* other : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == l || qobject_cast<QLabel*>(other) || !other->isVisible()) continue;
      EXPECT_FALSE(other->geometry().intersects(text))
          << l->objectName().toStdString() << " is covered by " << other->objectName().toStdString();
    }
  }
  korvell::testing::grabToPng(dlg, "frmException");
}

struct CrashRun {
  QProcess::ExitStatus status;
  QString out, err;
};

CrashRun runChild(const QString& how, const QString& grab) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("CRASH_GRAB", grab);
  // The sanitizers stay out of the way of the program's own handler.
  env.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0");
  p.setProcessEnvironment(env);
  p.start(CRASH_CHILD_PROGRAM, {how});
  EXPECT_TRUE(p.waitForFinished(korvell::test::patienceMs(60000)));
  return {p.exitStatus(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

TEST(KorappCrashReport, AFailingProgramShowsTheReportInTheHelpersDialogAndEndsBySignal) {
  struct Case {
    const char* how;
    const char* code;
    const char* tekst;
    const char* navn;
  };
  for (const Case& c : {Case{"segv", "C0000005", "Access Violation", "EXCEPTION_ACCESS_VIOLATION"},
                        Case{"raise", "C0000005", "Access Violation", "EXCEPTION_ACCESS_VIOLATION"},
                        Case{"stack", "C00000FD", "Stack Overflow", "EXCEPTION_STACK_OVERFLOW"}}) {
    SCOPED_TRACE(c.how);
    const QString grab = korvell::testing::grabFolder() + "/frmException_" + c.how + ".png";
    QDir().mkpath(korvell::testing::grabFolder());
    QFile::remove(grab);
    const CrashRun r = runChild(c.how, grab);
    EXPECT_EQ(r.status, QProcess::CrashExit) << r.err.toStdString();
    // The helper's standard error: the code, then the report's four lines.
    const QString want = QString("korapp: unntak %1\nBeskrivelse: %2\nUnntak_Type: %3\nUnntak_Addresse: ")
                             .arg(c.code, c.tekst, c.navn);
    EXPECT_TRUE(r.err.contains(want)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QRegularExpression("Unntak_Addresse: -?\\d+\nTid/Dato: \\d\\d:\\d\\d:\\d\\d \\[.+\\]")))
        << r.err.toStdString();
    // The dialog showed the same lines, with "Avslutt" in focus; Esc left it open.
    const qsizetype at = r.out.indexOf("txtException:\n");
    ASSERT_GE(at, 0) << r.out.toStdString();
    const QStringList shown = r.out.mid(at + 14).split('\n');
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown[0], QString("Beskrivelse: ") + c.tekst);
    EXPECT_EQ(shown[1], QString("Unntak_Type: ") + c.navn);
    EXPECT_TRUE(shown[2].startsWith("Unntak_Addresse: "));
    EXPECT_TRUE(shown[3].startsWith("Tid/Dato: "));
    EXPECT_TRUE(r.out.contains("focus:cmdExit"));
    EXPECT_TRUE(r.out.contains("after-esc-visible:1"));
    EXPECT_TRUE(QFileInfo::exists(grab));
  }
}

}  // namespace

#ifdef KORAPP_PROGRAM
namespace {

TEST(KorappCrashReport, KorappItselfIsTheHelperAndRefusesACommandLineItCannotRead) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(KORAPP_PROGRAM, {kCrashReportSwitch, "C0000005", "not-an-address"});
  ASSERT_TRUE(p.waitForFinished(korvell::test::patienceMs(30000)));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(p.readAllStandardError().contains("ugyldig kommandolinje"));
}

}  // namespace
#endif
