// The tab painter: gives a TabControl, which draws itself on the button-face
// colour, a background of the program's choosing. At each paint it lets the
// control paint into an image, puts the background wherever the control
// painted exactly the button-face colour, and shows the result in one go.
//
// Its settings are properties on the control (names as the painter keeps
// them; a property never set reads as 0): "MyStyle" (0 solid colour, 1
// picture, 2 gradient, 3 fading gradient), "MySolidColor" (0x00BBGGRR),
// "MyPicture" (a QPixmap, tiled from the control's top left corner),
// "MyGradientColor1" and "MyGradientColor2" (the colours at the start and the
// end of the gradient), "MyGradientDir" (0 left to right, 1 top to bottom),
// "MyFadeTime" (the fade step per tick of style 3), "Hooked" (-1 once the
// painter serves the control). A style outside 0 to 3 leaves the control's
// own drawing as it is.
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

// Style 3 fades both gradient colours up and down: every millisecond the
// level moves by "MyFadeTime" and turns at 0 and 255.
struct TabFade {
  int level = 0;
  bool rising = true;
  void step(int fadeTime);
};
// A colour (0x00BBGGRR) at a fade level: red and green plus the level, blue
// plus blue x level / 192, each kept within 0 to 255.
std::uint32_t FadeColor(std::uint32_t color, int level);
// The fade level of a hooked control (0 for any other widget).
int tabFadeLevel(const QWidget* control);

}  // namespace korvell::ui
