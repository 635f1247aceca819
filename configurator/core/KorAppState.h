// The state of one korapp run, and the seams through which its logic reaches
// the user, child programs, the clock and the program folder. The program
// fills them with the real dialogs, processes and clock; a test gives its own.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "KorAppData.h"

namespace korvell::korapp {

// The program's messages: visMelding shows a text with one or two buttons
// and returns the caption of the one pressed; visFeilmelding shows an error
// number with its description; visSporsmal asks a question of three answers
// and returns the caption of the one pressed.
struct MessageSink {
  std::function<QString(const QString& title, const QString& text, const QString& button1,
                        const QString& button2)>
      visMelding;
  std::function<void(std::int16_t number, const QString& description)> visFeilmelding;
  std::function<QString(const QString& title, const QString& text, const QString& button1,
                        const QString& button2, const QString& button3)>
      visSporsmal;
};

// What staff chose for changes not yet saved when a window closes.
enum class UnsavedChoice { Save, Drop, Stay };

// Asks "Lagre endringer?" with `text` and the answers "Ja" (Save), "Nei"
// (Drop) and "Avbryt" (Stay; a box closed otherwise too). Drop where the
// program asks no questions.
inline UnsavedChoice askUnsaved(const MessageSink& m, const QString& text) {
  if (!m.visSporsmal) return UnsavedChoice::Drop;
  const QString svar = m.visSporsmal(QStringLiteral("Lagre endringer?"), text, QStringLiteral("Ja"),
                                     QStringLiteral("Nei"), QStringLiteral("Avbryt"));
  if (svar == QLatin1String("Ja")) return UnsavedChoice::Save;
  return svar == QLatin1String("Nei") ? UnsavedChoice::Drop : UnsavedChoice::Stay;
}

// Starts a program with an argument vector in a working folder, waits for it
// while the caller's events go on, and returns its exit code.
using ProcessRunner = std::function<int(const QStringList& argv, const QString& workFolder)>;

using Clock = std::function<QDateTime()>;

// Opens a finished document in the program the desktop has for its kind and
// returns at once; `opened` is called later (from the event loop) with
// whether a program opened it.
using DocumentOpener = std::function<void(const QString& path, std::function<void(bool opened)> opened)>;

struct KorAppState {
  // The folder korapp runs from: its databases, device folders and work
  // folders lie below it.
  QString programFolder;
  MessageSink messages;
  ProcessRunner runAndWait;
  Clock now;
  // What the program loads from and writes to its databases; its program
  // folder is the one above.
  KorAppData data;
  DocumentOpener openDocument;
};

// A state on the real world: the given program folder, child programs
// through runProgram, the system clock, documents through xdg-open; the
// messages are left for the program to wire to its dialogs.
KorAppState makeState(const QString& programFolder);

}  // namespace korvell::korapp
