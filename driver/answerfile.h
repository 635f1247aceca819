// The answer file for the store system: the transfer programs' fragments
// joined into one XML document, or the fixed document of a run without
// changed articles.
#pragma once

#include <string>
#include <string_view>

#include "runstate.h"

namespace korcom {

// The answer file of an input path: the answer folder, "SVAR_" and the last
// 18 characters of the input file's name (double quotes removed).
fs::path answerFilePath(const DriverState& d, std::string_view inputPath);

// One fragment (UTF-8) made well-formed: the machine, products and product
// tags the transfer programs write are kept, every other character is
// escaped, and elements left open are closed.
std::string wellFormedFragment(std::string_view utf8);

// Moves every active device's SVAR_TMP.TXT, left by an earlier run whose
// answer could not be written (or that was cut off), aside under
// SVAR_TMP_<its date and time>.TXT, kept for a later look. Runs before any
// transfer program starts, so that a fragment found at the end of the run
// is this run's. One that cannot be moved is remembered and not read.
void moveEarlierFragmentsAside(DriverState& d);

// opprettSvarFil: joins the active devices' SVAR_TMP.TXT files into the
// answer file and deletes them once the file is written. An active scale
// without a fragment, or with one that cannot be read, counts as a failed
// transfer; a fragment that cannot be read is kept.
// False when the answer file could not be written.
bool opprettSvarFil(DriverState& d);

// ess_svarfil: the answer file of a run without articles to send. False
// when it could not be written.
bool ess_svarfil(DriverState& d);

}  // namespace korcom
