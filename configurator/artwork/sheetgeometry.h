// Where the keyboard sheet puts its key boxes: shared by the sheet, which
// draws the boxes, and the keyboard picture, whose key seats lie under them.
#pragma once

#include <array>

namespace korvell::artwork {

// Places on the page in centimetres from the lower-left corner; the steps
// between columns and rows are not uniform, the printed template is.
constexpr std::array<float, 9> kBoksVenstre = {3.12f,  4.8f,   6.45f,  8.13f, 9.81f,
                                               11.49f, 13.15f, 14.82f, 16.5f};
constexpr std::array<float, 9> kTekstMidt = {3.8f, 5.47f, 7.15f, 8.83f, 10.5f, 12.15f, 13.82f, 15.52f, 17.2f};
struct SheetRow {
  float boksBunn, linje1, linje2, linje3, plu;
};
constexpr std::array<SheetRow, 6> kSheetRows = {{{21.21f, 22.1f, 21.9f, 21.7f, 21.3f},
                                                 {19.19f, 20.1f, 19.9f, 19.7f, 19.3f},
                                                 {17.18f, 18.1f, 17.9f, 17.7f, 17.3f},
                                                 {15.15f, 16.1f, 15.9f, 15.7f, 15.3f},
                                                 {13.14f, 14.05f, 13.85f, 13.65f, 13.25f},
                                                 {11.11f, 12.05f, 11.85f, 11.65f, 11.25f}}};
constexpr float kBoksHoyde = 1.26f;
// Width of each key box; 0 where the last row has a printed function name
// instead of a key.
constexpr std::array<std::array<float, 9>, 6> kBoksBredde = {{
    {1.34f, 1.34f, 1.40f, 1.40f, 1.39f, 1.36f, 1.37f, 1.41f, 1.39f},
    {1.34f, 1.34f, 1.39f, 1.39f, 1.38f, 1.36f, 1.37f, 1.39f, 1.39f},
    {1.35f, 1.35f, 1.39f, 1.39f, 1.39f, 1.36f, 1.37f, 1.39f, 1.39f},
    {1.37f, 1.37f, 1.41f, 1.41f, 1.40f, 1.37f, 1.38f, 1.41f, 1.39f},
    {1.37f, 1.37f, 1.41f, 1.41f, 1.40f, 1.37f, 1.38f, 1.41f, 1.39f},
    {1.37f, 1.37f, 1.41f, 1.41f, 1.40f, 0, 0, 0, 0},
}};

// The keyboard picture's place on the page: its top-left corner and size.
constexpr float kTastaturX = 2.5f, kTastaturY = 25.0f, kTastaturSide = 16.0f;

}  // namespace korvell::artwork
