// The tab painter: gives a TabControl, which draws itself on the button-face
// colour, a background of the program's choosing. At each paint it lets the
// control paint into an image, puts the background wherever the control
// painted exactly the button-face colour, and shows the result in one go.
//
// Its settings are properties on the control (names as the painter keeps
// them; a property never set reads as 0): "MyStyle" (0 solid colour),
// "MySolidColor" (0x00BBGGRR), "Hooked" (-1 once the painter serves the
// control). The program uses the solid colour only; a style other than 0
// leaves the control's own drawing as it is.
#pragma once

#include <cstdint>

class QWidget;

namespace korvell::ui {

void SetTabStyle(QWidget* control, std::int32_t style);
// A colour with its top bit set is a system colour: its value at this moment
// is stored, and later changes of the palette are not followed.
void SetTabSolidColor(QWidget* control, std::uint32_t color);
// Starts painting the control; a second call on the same control does
// nothing, and so does a call on a widget that is no TabControl.
void HookTab(QWidget* control);

// The settings as stored, for tests and the painter itself.
std::int32_t tabProperty(const QWidget* control, const char* name);

}  // namespace korvell::ui
