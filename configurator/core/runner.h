// Starting korapp's child programs (the converter, the engine, the zap tool,
// the labeller tool): an argument vector and a working folder, never the
// current folder of korapp itself.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace korvell::korapp {

// Finds a program as the command lines name it: a name with a folder part is
// taken relative to the working folder (drive letters below the root); a
// bare name is looked for in the program folder, then the working folder,
// then PATH. Letter case does not matter, and a ".exe" ending that no file
// has is dropped.
std::optional<QString> findChildProgram(const QString& name, const QString& workFolder,
                                        const QString& programFolder);

// Starts argv in workFolder with no visible output and waits until it ends,
// letting the caller's events run every 100 ms. Returns its exit code, or,
// when it cannot be started, the start error as the shared run-and-wait
// helper gives it (file not found: kjorOgVentStartError(53)).
int runProgram(const QStringList& argv, const QString& workFolder, const QString& programFolder);

}  // namespace korvell::korapp
