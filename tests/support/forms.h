// The harness for tests of forms and widgets (target korvell_test_support_forms):
//
//   - one QApplication for the whole test program, on the offscreen platform
//     (QT_QPA_PLATFORM=offscreen unless the environment chose another),
//     made before the first test and ended after the last;
//   - onNextModal / answerNextModal: act on the next modal dialog while the
//     code under test waits in it (press a button by its caption);
//   - grabToPng / imageToPng: save a widget's grab() or an image under
//     <build>/form-grabs/ so that a person can look at it; keepBesideGrabs
//     leaves a written document there;
//   - stand-ins for the seams a program's logic takes instead of dialogs,
//     child programs, the clock and the program folder, so that logic is
//     tested without modal dialogs: MessageRecorder, ProcessRecorder,
//     FixedClock, TempProgramRoot. They hand out plain std::function objects
//     that a program's state object stores.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "support/files.h"
#include "support/waits.h"

namespace korvell::testing {

class FormsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "forms_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kFormsEnvironment =
    ::testing::AddGlobalTestEnvironment(new FormsEnvironment);

// Calls `act` with the next modal widget that becomes active (not the one
// active now, if any) once it shows and has the keyboard focus; polls every
// 10 ms from the event loop that the code under test runs. A test fails when
// none shows within `usualMs` (times the wait scale).
inline void onNextModal(std::function<void(QWidget*)> act, int usualMs = 30000) {
  const int timeoutMs = korvell::test::patienceMs(usualMs);
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=]() {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w != before && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      EXPECT_TRUE(QTest::qWaitForWindowActive(w, timeoutMs)) << "the modal dialog never became active";
      act(w);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog showed within " << timeoutMs << " ms";
    }
  });
  timer->start(10);
}

// Runs `code` and tells whether a modal dialog showed meanwhile; a dialog
// that shows is ended at once, so that a test expecting none fails instead
// of waiting in it.
inline bool modalShownDuring(const std::function<void()>& code) {
  bool shown = false;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&shown] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      shown = true;
      d->QDialog::done(QDialog::Rejected);
    }
  });
  guard.start(10);
  code();
  return shown;
}

// The visible button of a window with this caption ("&" marks ignored).
inline QAbstractButton* findButton(QWidget* window, const QString& caption) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->isVisible() && b->text().remove(QLatin1Char('&')) == caption) return b;
  }
  return nullptr;
}

// Answers the next modal dialog by clicking its button with this caption.
// When it has none, the test fails and the dialog is ended, so the test
// does not hang.
inline void answerNextModal(const QString& caption, int timeoutMs = 30000) {
  onNextModal(
      [caption](QWidget* w) {
        if (QAbstractButton* b = findButton(w, caption)) {
          QTest::mouseClick(b, Qt::LeftButton);
          return;
        }
        ADD_FAILURE() << "the dialog has no button " << caption.toStdString();
        if (auto* d = qobject_cast<QDialog*>(w)) d->done(QDialog::Rejected);
      },
      timeoutMs);
}

// Where grabs go: <build>/form-grabs.
inline QString grabFolder() {
  QString base = qEnvironmentVariable("KORVELL_BINARY_DIR");
#ifdef KORVELL_BINARY_DIR
  if (base.isEmpty()) base = QStringLiteral(KORVELL_BINARY_DIR);
#endif
  if (base.isEmpty()) base = QDir::currentPath();
  return base + QStringLiteral("/form-grabs");
}

// Saves an image (a control's drawing, a scaled close-up) as
// <build>/form-grabs/<name>.png and returns the path; the test fails when it
// cannot be written.
inline QString imageToPng(const QImage& image, const QString& name) {
  QDir().mkpath(grabFolder());
  const QString path = grabFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
  EXPECT_TRUE(!image.isNull() && image.save(path, "PNG")) << "cannot save " << path.toStdString();
  return path;
}

// Saves the widget's grab() as <build>/form-grabs/<name>.png and returns the
// path; the test fails when it cannot be written.
inline QString grabToPng(QWidget& widget, const QString& name) {
  return imageToPng(widget.grab().toImage(), name);
}

// Leaves a copy of a document a test wrote (a PDF sheet) beside the form
// pictures, for a person to look at; the test fails when it cannot.
inline QString keepBesideGrabs(const QString& file, const QString& name) {
  QDir().mkpath(grabFolder());
  const QString copy = grabFolder() + QLatin1Char('/') + name;
  QFile::remove(copy);
  EXPECT_TRUE(QFile::copy(file, copy))
      << "cannot copy " << file.toStdString() << " to " << copy.toStdString();
  return copy;
}

// Like keepBesideGrabs for a PDF that a person opening it takes for the real
// document (a keyboard sheet): kept only when it holds the `pictures` images
// the real one has (as pdfimages lists them); otherwise the test fails and
// no copy, not even an older one, is left.
inline QString keepPdfBesideGrabs(const QString& file, const QString& name, int pictures) {
  QProcess list;
  list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
  list.waitForFinished(korvell::test::patienceMs(60000));
  const QString listed = QString::fromLocal8Bit(list.readAllStandardOutput());
  // Two heading lines, then one line per image.
  const int images = int(listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) - 2;
  if (images != pictures) {
    ADD_FAILURE() << name.toStdString() << " holds " << images << " pictures, not " << pictures
                  << "; not kept:\n"
                  << listed.toStdString();
    QFile::remove(grabFolder() + QLatin1Char('/') + name);
    return {};
  }
  return keepBesideGrabs(file, name);
}

// Stands in for the message box and the error display.
struct MessageRecorder {
  struct Message {
    QString title, text, button1, button2, button3;
  };
  struct Error {
    std::int16_t number;
    QString description;
  };
  std::vector<Message> messages;
  std::vector<Error> errors;
  // The captions to answer with, one per message in turn; with none left the
  // first button's caption is the answer.
  std::deque<QString> answers;

  std::function<QString(const QString&, const QString&, const QString&, const QString&)> visMelding() {
    return [this](const QString& title, const QString& text, const QString& b1, const QString& b2) {
      return answer({title, text, b1, b2, QString()});
    };
  }
  std::function<QString(const QString&, const QString&, const QString&, const QString&, const QString&)>
  visSporsmal() {
    return [this](const QString& title, const QString& text, const QString& b1, const QString& b2,
                  const QString& b3) {
      return answer({title, text, b1, b2, b3});
    };
  }
  QString answer(Message m) {
    messages.push_back(std::move(m));
    if (answers.empty()) return messages.back().button1;
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
  std::function<void(std::int16_t, const QString&)> visFeilmelding() {
    return [this](std::int16_t n, const QString& d) { errors.push_back({n, d}); };
  }
};

// Stands in for starting and waiting for a child program: records each
// argument vector with its working folder, lets the test act as the program
// would (write its files), and returns the given exit code.
struct ProcessRecorder {
  struct Run {
    QStringList argv;
    QString workFolder;
  };
  std::vector<Run> runs;
  std::function<void(const Run&)> onRun;
  int exitCode = 0;

  std::function<int(const QStringList&, const QString&)> runner() {
    return [this](const QStringList& argv, const QString& workFolder) {
      runs.push_back({argv, workFolder});
      if (onRun) onRun(runs.back());
      return exitCode;
    };
  }
};

// A clock that stands still until the test moves it.
struct FixedClock {
  QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0));
  void advanceSeconds(qint64 s) { now = now.addSecs(s); }
  std::function<QDateTime()> clock() {
    return [this] { return now; };
  }
};

// A fresh program folder, removed after the test.
struct TempProgramRoot {
  // Named as Qt names its temporary folders, after the test program, so that
  // a form showing a path below the root shows it at the same length.
  korvell::test::TempDir dir{QCoreApplication::applicationName().toStdString() + "-"};
  QString path() const { return QString::fromStdString(dir.path().string()); }
  QString file(const QString& relative) const { return QDir(path()).filePath(relative); }
  // Writes bytes to a file below the root, making its folders.
  void write(const QString& relative, const QByteArray& bytes) const {
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    f.write(bytes);
  }
  // Lays out korapp's work folders with their interface files, as the
  // installation does, from `install` (tools/zqascii/install).
  void layWorkFolders(const QString& install) const {
    QFile list(install + "/arbeidsmapper.lst");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << list.fileName().toStdString();
    for (const QByteArray& raw : list.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw).trimmed();
      if (line.isEmpty() || line.startsWith('#')) continue;
      QDir(path()).mkpath(line.endsWith('/') ? line : QFileInfo(line).path());
      if (!line.endsWith('/')) {
        ASSERT_TRUE(QFile::copy(install + "/arbeidsmapper/" + line, file(line))) << line.toStdString();
      }
    }
  }
};

}  // namespace korvell::testing
