// The send of the label layouts: the eight ready-made layout tables of the
// store chain to a scale, or the fixed test layout to a labeller; their runs
// and their messages, without a window.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <string>

#include "KorAppState.h"
#include "textsends.h"

namespace korvell::korapp {

// The layout tables, in the order they are checked and sent.
inline constexpr std::array<const char*, 8> kEtikettTabeller{"COST", "FTST", "HKST", "LWST",
                                                             "ETST", "FOST", "LOST", "REST"};
inline constexpr int kEtikettStegZQ = 6;  // ten steps: the bar stands full from the sixth
inline constexpr int kEtikettStegPV = 2;
inline const QString kEtikettPvFeilet =
    QStringLiteral("Overføring av Etikettlayout feilet, sjekk at enheten er på og prøv igjen!");

// etikettlayoutPV.txt (ASCII).
std::string labelLayoutPv();
QStringList labelPvLine(const std::string& address);

// Sends the layouts to the device by its type; a failure shows its "FEIL!"
// message. `tittel` gets " (ZQ)" or " (PV)" once the type is known. True
// when the device got everything; another type sends nothing and is told.
bool sendLabelLayouts(KorAppState& s, const SelectedDevice& enhet, const SendProgress& progress = {},
                      const std::function<void(const QString&)>& tittel = {});

}  // namespace korvell::korapp
