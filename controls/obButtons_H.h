// obButtons_H: an owner-drawn push button that works as a command button, a
// check box or an option button. It draws one of eight button styles in one of
// nine shapes, with a caption, an optional picture, an optional gradient and
// separate colours while the mouse is over it.
//
// The control never paints straight onto its window: every redraw composes the
// button in a back buffer (MemDC) and copies it onto the window image in one
// step; paintEvent only shows that image.
//
// Hosting: the host (the form or a test) creates the control as a child of its
// container, then calls InitProperties for a new control or ReadProperties with
// a stored PropertyBag, and WriteProperties to save it. Ambient properties of
// the container (design mode, default button, back colour, display name) are
// set through the Ambient* members, each of which runs AmbientChanged.
// Properties follow the house style: X() reads, X(value) writes.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "obColours.h"
#include "obMemDC.h"
#include "obPicture.h"
#include "obPropertyBag.h"

class QMimeData;

namespace korvell {

using obcolour::OleColor;

class obButtons_H;

// Registers the buttons' accessibility interface with Qt (once; each new
// control makes sure of it).
void installButtonAccessibility();

// The hover timer's callback: ends hovering on the control the timer belongs to.
namespace modObTimer {
inline constexpr int kHoverTimerId = 237;
inline constexpr int kHoverPeriodMs = 50;
void obHoverTimerProc(obButtons_H* control, int timerId);
}  // namespace modObTimer

// StateFlags bits.
inline constexpr std::int16_t kFlagDefaultLook = 1;
inline constexpr std::int16_t kFlagHeld = 2;
inline constexpr std::int16_t kFlagOver = 4;
inline constexpr std::int16_t kFlagMoved = 0x400;

// The control's own fields, as the renderers read them.
struct obButtonsState {
  std::optional<QRegion> InnerRgn2;
  std::optional<QRegion> InnerRgn1;
  QString Caption;
  std::int32_t CaptionAlign = 0;
  std::int32_t CaptionStyle = 0;
  std::int32_t ButtonStyle = 0;
  std::int16_t StateFlags = 0;
  std::int32_t ButtonShape = 0;
  std::int32_t ContentLeft = 0;
  std::int32_t ContentRight = 0;
  RECT CaptionRect;
  bool ShowFocusRect = false;
  OleColor HoverBackColor = 0;
  OleColor HoverForeColor = 0;
  std::int32_t HoverColorLocks = 0;
  std::int32_t GradientMode = 0;
  OleColor GradientColor = 0;
  std::int32_t Mode = 0;
  bool Value = false;
  std::int32_t CustomClick = 0;
  StdPicture Picture;
  QImage PicBitmap;
  std::int32_t PicBitmapWidth = 0;
  std::int32_t PicBitmapHeight = 0;
  std::int32_t PictureAlign = 0;
  std::int16_t PictureSizePixels = 0;
  RECT PictureRect;
  std::int32_t PicWidth = 0;
  std::int32_t PicHeight = 0;
  std::int32_t PicIsIcon = 0;
  bool DrawingDelayed = false;
  OleColor BackColor = 0;
  OleColor FaceColor = 0;
  OleColor DarkColor = 0;
  OleColor HoverFaceColor = 0;
  std::int16_t LastButton = 0;
  bool Hovering = false;
  OleColor ContainerBackColor = 0;
  OleColor ValueFaceColor = 0;
  bool HeldDown = false;
};

class obButtons_H : public QWidget {
  Q_OBJECT
  // What a property browser shows for each published property, read from the
  // meta-object under "Description:<property>".
  // hDC, hwnd, Refresh and DelayDrawing publish none.
  Q_CLASSINFO("Description:ButtonStyle", "Various operating system button styles")
  Q_CLASSINFO("Description:Mode", "Command button, check box or option button mode")
  Q_CLASSINFO("Description:Caption", "The caption of the button. Double pipe (||) is a line break.")
  Q_CLASSINFO("Description:CaptionAlign", "Horizontal alignment of caption on the button.")
  Q_CLASSINFO("Description:CaptionStyle", "Flat, Embossed or Engraved effects")
  Q_CLASSINFO("Description:CustomClick",
              "Custom shaped buttons only. Moves the button vs the traditional click effect.")
  Q_CLASSINFO("Description:ButtonShape", "Rectangular or various diagonal shapes")
  Q_CLASSINFO("Description:Picture", "The image used to display on the button.")
  Q_CLASSINFO("Description:PictureAlign",
              "Alignment of the button image in relation to the caption and/or button.")
  Q_CLASSINFO("Description:Enabled", "Determines if events are fired for this button.")
  Q_CLASSINFO("Description:ShowFocusRect",
              "Allows or prevents a focus rectangle from being displayed. In design mode, this may always be "
              "displayed for button set as Default.")
  Q_CLASSINFO("Description:Value", "Applicable to only check box or option button modes: True or False")
  Q_CLASSINFO("Description:PictureSize",
              "Various sizes for images used on buttons. Last 2 options center image automatically.")
  Q_CLASSINFO("Description:MousePointer",
              "Various optional mouse pointers to use when mouse is over the button")
  Q_CLASSINFO(
      "Description:MouseIcon",
      "Icon or cursor used to display when mouse is over the button. MousePointer must be set to Custom.")
  Q_CLASSINFO("Description:Font", "Font used to display the caption.")
  Q_CLASSINFO("Description:FontStyle", "Various font attributes that can be changed directly.")
  Q_CLASSINFO("Description:ForeColor", "The color of the caption's font .")
  Q_CLASSINFO("Description:BackColor", "Button back color. See also ResetDefaultColors")
  Q_CLASSINFO("Description:GradientColor",
              "Secondary color used for gradient shades. The BackColor property is the primary color.")
  Q_CLASSINFO("Description:GradientMode", "Various directions to draw the gradient shading.")
  Q_CLASSINFO(
      "Description:ResetDefaultColors",
      "Resets button's back color and text color to Window's standard. The hover properties are also reset.")
  Q_CLASSINFO("Description:HoverColorLocks",
              "Can ensure the hover colors match the caption and back colors. Click for more options.")
  Q_CLASSINFO(
      "Description:HoverForeColor",
      "Color of button caption's text when mouse is hovering over it. Affects the HoverLockColors property.")
  Q_CLASSINFO(
      "Description:HoverBackColor",
      "Color of button background when mouse is hovering over it. Affects the HoverLockColors property.")

 public:
  explicit obButtons_H(QWidget* container = nullptr);
  ~obButtons_H() override;

  // ---- properties
  std::int32_t ButtonStyle() const { return s_.ButtonStyle; }
  void ButtonStyle(std::int32_t Style);
  std::int32_t Mode() const { return s_.Mode; }
  void Mode(std::int32_t nMode);
  const QString& Caption() const { return s_.Caption; }
  void Caption(const QString& sCaption);
  std::int32_t CaptionAlign() const { return s_.CaptionAlign; }
  void CaptionAlign(std::int32_t nAlign);
  std::int32_t CaptionStyle() const { return s_.CaptionStyle; }
  void CaptionStyle(std::int32_t nStyle);
  std::int32_t CustomClick() const { return s_.CustomClick; }
  void CustomClick(std::int32_t nOpt);
  std::int32_t ButtonShape() const { return s_.ButtonShape; }
  void ButtonShape(std::int32_t nShape);
  const StdPicture& Picture() const { return s_.Picture; }
  void Picture(const StdPicture& xPic);
  std::int32_t PictureAlign() const { return s_.PictureAlign; }
  void PictureAlign(std::int32_t ImgAlign);
  bool Enabled() const { return isEnabled(); }
  void Enabled(bool bEnabled);
  bool ShowFocusRect() const { return s_.ShowFocusRect; }
  void ShowFocusRect(bool bShow);
  bool Value() const { return s_.Value; }
  void Value(bool bValue);
  std::int32_t PictureSize();
  void PictureSize(std::int32_t nSize);
  std::int32_t MousePointer() const { return mousePointer_; }
  void MousePointer(std::int32_t nPointer);
  const StdPicture& MouseIcon() const { return mouseIcon_; }
  void MouseIcon(const StdPicture& nIcon);
  QFont Font() const { return font(); }
  void Font(const QFont& nFont);
  std::int32_t FontStyle() const;
  void FontStyle(std::int32_t nStyle);
  OleColor ForeColor() const { return foreColor_; }
  void ForeColor(OleColor nColor);
  OleColor BackColor() const { return s_.BackColor; }
  void BackColor(OleColor nColor);
  OleColor GradientColor() const { return s_.GradientColor; }
  void GradientColor(OleColor nColor);
  std::int32_t GradientMode() const { return s_.GradientMode; }
  void GradientMode(std::int32_t nOpt);
  bool ResetDefaultColors() const { return false; }
  void ResetDefaultColors(bool nDefault);
  std::int32_t HoverColorLocks() const { return s_.HoverColorLocks; }
  void HoverColorLocks(std::int32_t nLock);
  OleColor HoverForeColor() const { return s_.HoverForeColor; }
  void HoverForeColor(OleColor nColor);
  OleColor HoverBackColor() const { return s_.HoverBackColor; }
  void HoverBackColor(OleColor nColor);
  // No device contexts here: the buffer is drawn by Qt.
  std::int32_t hDC() const { return 0; }
  std::int32_t hwnd() const { return static_cast<std::int32_t>(internalWinId()); }
  void Refresh();
  void DelayDrawing(bool bDelay);

  // The access key the host routes to the control (one character or empty).
  const QString& AccessKeys() const { return accessKeys_; }

  // ---- host side
  void InitProperties();
  // A stored value of the wrong type ends the loading; the error names the
  // key, and drawing stays delayed until the next paint.
  bool ReadProperties(const PropertyBag& bag, QString* error = nullptr);
  void WriteProperties(PropertyBag& bag) const;
  void AmbientUserMode(bool userMode);
  bool AmbientUserMode() const { return userMode_; }
  void AmbientDisplayAsDefault(bool asDefault);
  bool AmbientDisplayAsDefault() const { return displayAsDefault_; }
  void AmbientBackColor(OleColor colour);
  OleColor AmbientBackColor() const;
  QString AmbientDisplayName() const { return objectName(); }
  void AmbientChanged(const QString& name);
  void UserControl_Show();
  void UserControl_Paint();
  void UserControl_Resize();

  // Host input notifications; Qt's events arrive here, and a host may call
  // them directly. Key codes are the virtual key codes (Space 32, Left 37...),
  // Shift the bits 1 Shift, 2 Ctrl, 4 Alt, Button 1 left, 2 right, 4 middle.
  void UserControl_KeyDown(std::int16_t& KeyCode, std::int16_t& Shift);
  void UserControl_KeyUp(std::int16_t& KeyCode, std::int16_t& Shift);
  void UserControl_KeyPress(std::int16_t& KeyAscii);
  void UserControl_AccessKeyPress(std::int16_t& KeyAscii);
  void UserControl_MouseDown(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);
  void UserControl_MouseMove(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);
  void UserControl_MouseUp(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);
  void UserControl_Click();
  void UserControl_DblClick();
  void UserControl_GotFocus();
  void UserControl_OLECompleteDrag(std::int32_t& Effect);
  void UserControl_OLEDragDrop(const QMimeData*& data, std::int32_t& Effect, std::int16_t& Button,
                               std::int16_t& Shift, float& X, float& Y);
  void UserControl_OLEDragOver(const QMimeData*& data, std::int32_t& Effect, std::int16_t& Button,
                               std::int16_t& Shift, float& X, float& Y, std::int16_t& State);
  void UserControl_OLEGiveFeedback(std::int32_t& Effect, bool& DefaultCursors);
  void UserControl_OLESetData(const QMimeData*& data, std::int16_t& DataFormat);
  void UserControl_OLEStartDrag(const QMimeData*& data, std::int32_t& AllowedEffects);

  // Ends hovering when the cursor is no longer over the control.
  void CheckMouseLeave(int timerId);

  // The option buttons of a container's group, in joining order.
  static QList<obButtons_H*> OptionGroupMembers(QWidget* container);

  // ---- for the host and the tests
  // Shows the look of a hover and press state without a mouse (previews such
  // as the demo grid, and tests); the next real input replaces it.
  void previewState(bool hovering, bool held);
  const obButtonsState& state() const { return s_; }
  QWidget* ContainerWindow() const { return container_; }
  // The back buffer and what the window shows.
  const QImage& backBuffer() const { return memDC_.image(); }
  const QImage& windowImage() const { return windowDC_.image(); }
  const QFont& backBufferFont() const { return bufferFont_; }
  // The outline colour the last redraw used (EdgeColours(12)).
  OleColor lastOutlineColour() const { return lastOutline_; }
  // Design-time messages go through this (text, title); by default an
  // information box.
  std::function<void(const QString&, const QString&)> messageBox;
  // Caption measuring for the layout; by default the buffer font's metrics.
  std::function<QSize(const QString& text, int boxWidth, int boxHeight, int flags)> measureText;

 signals:
  void MouseDown(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);
  void MouseUp(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);
  void MouseMove(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);
  void KeyDown(std::int16_t& KeyCode, std::int16_t& Shift);
  void KeyPress(std::int16_t& KeyAscii);
  void KeyUp(std::int16_t& KeyCode, std::int16_t& Shift);
  void MouseOnButton(bool& OnButton);
  void Click();
  void DoubleClick(std::int16_t& Button);
  void OLECompleteDrag(std::int32_t& Effect);
  void OLEDragDrop(const QMimeData*& data, std::int32_t& Effect, std::int16_t& Button, std::int16_t& Shift,
                   float& X, float& Y);
  void OLEDragOver(const QMimeData*& data, std::int32_t& Effect, std::int16_t& Button, std::int16_t& Shift,
                   float& X, float& Y, std::int16_t& State);
  void OLEGiveFeedback(std::int32_t& Effect, bool& DefaultCursors);
  void OLESetData(const QMimeData*& data, std::int16_t& DataFormat);
  void OLEStartDrag(const QMimeData*& data, std::int32_t& AllowedEffects);
  // A stored property changed (its property-bag key).
  void PropertyChanged(const QString& key);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void changeEvent(QEvent*) override;
  bool event(QEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;

 private:
  friend void modObTimer::obHoverTimerProc(obButtons_H*, int);
  friend struct obButtonsProbe;  // the tests reach the private drawing steps
  using EdgePointArray = std::array<QPoint, 16>;
  using EdgeColourArray = std::array<OleColor, 13>;  // 1..12 used

  int W() const { return width(); }
  int H() const { return height(); }
  bool designMode() const { return !userMode_; }
  void designMessage(const QString& text, const QString& title = QString());
  bool pressed() const { return (s_.StateFlags & (kFlagHeld | kFlagOver)) == (kFlagHeld | kFlagOver); }
  bool defaultLook() const { return (s_.StateFlags & kFlagDefaultLook) != 0; }
  bool cursorOver() const { return (s_.StateFlags & kFlagOver) != 0; }
  bool shownSet() const { return s_.Value || (s_.Mode > 0 && s_.HeldDown); }
  void propertyChanged(const char* key) { emit PropertyChanged(QString::fromLatin1(key)); }

  // redraw and frame
  void RedrawButton();
  void ensureBuffer();
  void enabledChanged();
  void DrawRect(MemDC& dc, int left, int top, int right, int bottom, OleColor fillColour,
                OleColor borderColour);
  void ManageBackBuffer(bool create);
  void CreateShapeRegion();
  void applyAccessKey(const QString& key);

  // colours, font, face
  void UpdateCache(const QString& what);
  void DrawBackground(OleColor faceColour, std::int16_t& state, std::int16_t& present, OleColor& gradientTo,
                      OleColor& hoverColour);
  void PrepareShapeClip(std::int16_t& present);
  void CustomClickShift(std::int16_t& moved);
  void DrawGradient(OleColor fromColour, OleColor toColour);

  // pictures and layout
  void ScaleToFit(std::int32_t boxWidth, std::int32_t boxHeight, std::int32_t& fitWidth,
                  std::int32_t& fitHeight);
  void PreparePicture(std::int32_t width, std::int32_t height, QRegion* region);
  void TransparentBlit(MemDC& dest, RECT& destRect, const QImage& bitmap, RECT& srcRect, std::int32_t& width,
                       std::int32_t& height);
  void DrawPicture(RECT& rect);
  void CalcLayout(bool preparePicture);

  // renderers
  void DrawClassicStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                        std::int16_t& present);
  void DrawFramedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                       std::int16_t& present);
  void DrawShadedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                       std::int16_t& present);
  void DrawEtchedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                       std::int16_t& present);
  void DrawThinStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                     std::int16_t& present);
  void DrawHoverOnlyStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                          std::int16_t& present);
  void DrawSoftStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                     std::int16_t& present);
  void DrawRoundedStyle(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                        std::int16_t& present);
  // Styles 0, 1, 4 and 6: everything but the style's own edge colours.
  template <typename EdgeStep>
  void drawSkeleton(EdgePointArray& points, EdgeColourArray& colours, std::int16_t& state,
                    std::int16_t& present, EdgeStep edgeStep);
  void finishSkeleton(EdgeColourArray& colours, std::int16_t& present);
  void DrawEdges(EdgePointArray& points, EdgeColourArray& colours, std::int16_t state,
                 std::int32_t outerPenStyle);
  void DrawCaption(OleColor faceColour, OleColor textColour, bool down, bool& singlePass);
  void DrawFocus(OleColor& colour, bool solid, bool& aroundContent, EdgePointArray& points);
  OleColor focusColourOf(OleColor face) const;

  // input and groups
  bool OptionToggle(std::int16_t action);
  void clickHandling();
  bool cursorOnSelf() const;

  obButtonsState s_;
  MemDC memDC_;
  MemDC windowDC_;  // what the window shows
  OleColor lastOutline_ = -1;
  QFont bufferFont_;
  OleColor foreColor_ = obcolour::kButtonText;
  std::int32_t mousePointer_ = 0;
  StdPicture mouseIcon_;
  QString accessKeys_;
  int shortcutId_ = 0;
  QPointer<QWidget> container_;
  bool userMode_ = true;
  bool displayAsDefault_ = false;
  std::optional<OleColor> ambientBackColor_;
  QTimer hoverTimer_;
  bool swallowNextClick_ = false;  // the release that follows a double-click
  bool inEnabledSetter_ = false;
  QSize sizeHandled_{-1, -1};  // the size the shape and layout were last made for
};

}  // namespace korvell
