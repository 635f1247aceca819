// What the keyboard editor, its sheet and its send share, without widgets:
// the key data, the number of PLU keys a device has, the key-text splitters
// and the keyboard table text the scale's converter reads.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "KorAppDb.h"

namespace korvell::korapp {

// The editor's key positions; the first 50 are stored, printed and sent.
inline constexpr int kAntKnapper = 54;
inline constexpr int kArkTaster = kLagredeTaster;
inline constexpr std::uint32_t kFargeHvit = kHvit;
// The label a key keeps until the editor fills it: on keys 47 to 49 it marks
// the scale's fixed function keys.
inline const QString kKnappDesign = QString::fromLatin1(kKnappDesignTekst);

// One key as the editor holds it: label text (lines joined by CR LF), its
// colour (0x00BBGGRR) and the PLU box's text.
struct SheetKey {
  QString tekst = kKnappDesign;
  std::uint32_t farge = kFargeHvit;
  QString plu = QStringLiteral("0000");
};

// The number of PLU keys by the device's origin flags, as the device row
// holds them: 47 with fish marking, else 49 with meat marking, else 50. A
// flag that does not read as a truth value counts as set.
int pluKeyCount(const QString& opprinnelse, const QString& opprinnelseFisk);

// The flag's truth value: "True"/"False" in any case, or a number (not 0 is
// true); nothing for anything else.
std::optional<bool> readFlag(const QString& text);

// The three lines a key shows.
struct KeyLines {
  QString linje1, linje2, linje3;
};

// Characters 1-10, 11-20 and 21-30 of the text; the rest is dropped. Line
// breaks are ordinary characters here.
KeyLines delTekst10(const QString& text);

// The text cut at each CR LF or "#" into at most three lines, the third
// keeping the rest with its "#"; `text` comes back with "#" for each CR LF.
KeyLines delTekstLinjer(QString& text);

// The label a dropped article name gives: its ten-character lines joined by
// CR LF, always with both line breaks.
QString keyTextFromName(const QString& navn);

// FUCO_TST.TXT: "k;PLU" and CR LF for each PLU key k, in Windows-1252.
QByteArray fucoTstText(std::span<const SheetKey> pluTaster);

}  // namespace korvell::korapp
