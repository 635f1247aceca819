// The send of a device's top and bottom label texts: the scale's KFST table
// or the labeller's field file, their runs and their messages, without a
// window. The form calls it and gives its progress.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "KorAppState.h"
#include "textsends.h"

namespace korvell::korapp {

inline const QString kToppBunnFeilet =
    QStringLiteral("Overføring av topp og bunntekst feilet, sjekk at enheten er på og prøv igjen!");
inline constexpr int kToppBunnStegZQ = 5;
inline constexpr int kToppBunnStegPV = 3;

// KFST.TXT (UTF-8): the top text under the scale's footer font code and the
// bottom text under its header code, each record ended by CR LF. The scales
// in the field are set up for this pairing, the opposite of the labeller's.
std::string kfstTxt(const std::string& fontFooterZQ, const std::string& fontHeaderZQ, const std::string& topp,
                    const std::string& bunn);
// TOPPOGBUNN_PV.TXT (UTF-8): the labeller's header line and the two fields.
std::string topBottomPvTxt(const std::string& fontHeaderPV, const std::string& fontFooterPV,
                           const std::string& topp, const std::string& bunn);

// Command lines, in the order the sends start them.
std::vector<QStringList> topBottomScaleLines();
QStringList topBottomPvLine(const std::string& address);

// The most characters the top (`top`) or bottom text may have on a scale:
// the width of the text field of KFST.if in the work folder, less the
// font code that goes in front of it. Nothing for a labeller, or when the
// interface file does not tell.
std::optional<int> topBottomWidth(const KorAppState& s, const SelectedDevice& enhet, bool top);

// Saves both texts in the device's row, then sends them by the device's type;
// a failure shows the "FEIL!" message. True when the device got them. A text
// holding a separator of the device's file or a line break is refused before
// anything is saved or sent: it would add fields or records on the device.
bool sendTopBottom(KorAppState& s, const SelectedDevice& enhet, const std::string& topp,
                   const std::string& bunn, const SendProgress& progress = {});

}  // namespace korvell::korapp
