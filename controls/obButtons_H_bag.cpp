// Initialising a new control, loading and saving a stored one, and following
// the container's ambient properties.
#include <QPalette>

#include "obButtons_H.h"

namespace korvell {

using obcolour::kButtonFace;
using obcolour::kButtonText;
using obcolour::SysColorToRGB;

namespace {

// Reads one stored value; a value of the wrong type throws the key.
struct BagReader {
  const PropertyBag& bag;

  QVariant raw(const char* key, const QVariant& def) const {
    return bag.ReadProperty(QString::fromLatin1(key), def);
  }
  std::int32_t number(const char* key, std::int32_t def) const {
    const QVariant v = raw(key, def);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // Colours may arrive as unsigned values (&H8000000F).
    if (!ok || n < INT32_MIN || n > static_cast<qlonglong>(UINT32_MAX)) throw QString::fromLatin1(key);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  }
  bool boolean(const char* key, bool def) const {
    const QVariant v = raw(key, def);
    if (!v.canConvert<bool>()) throw QString::fromLatin1(key);
    return v.toBool();
  }
  QString text(const char* key) const {
    const QVariant v = raw(key, QString());
    if (!v.canConvert<QString>()) throw QString::fromLatin1(key);
    return v.toString();
  }
  StdPicture picture(const char* key, const StdPicture& def) const {
    const QVariant v = raw(key, QVariant::fromValue(def));
    if (v.canConvert<StdPicture>() && v.metaType() == QMetaType::fromType<StdPicture>())
      return v.value<StdPicture>();
    if (v.metaType() == QMetaType::fromType<QImage>()) return StdPicture::fromImage(v.value<QImage>());
    if (v.metaType() == QMetaType::fromType<QIcon>()) return StdPicture::fromIcon(v.value<QIcon>());
    throw QString::fromLatin1(key);
  }
  QFont font(const char* key, const QFont& def) const {
    const QVariant v = raw(key, def);
    if (v.metaType() == QMetaType::fromType<QFont>()) return v.value<QFont>();
    QFont f;
    if (v.metaType() == QMetaType::fromType<QString>() && f.fromString(v.toString())) return f;
    throw QString::fromLatin1(key);
  }
};

}  // namespace

OleColor obButtons_H::AmbientBackColor() const {
  if (ambientBackColor_) return *ambientBackColor_;
  if (const QWidget* c = parentWidget())
    return obcolour::fromQRgb(c->palette().color(QPalette::Window).rgb());
  return kButtonFace;
}

void obButtons_H::InitProperties() {
  container_ = parentWidget();
  Caption(AmbientDisplayName());
  s_.CaptionAlign = 2;
  s_.ShowFocusRect = true;
  s_.HoverForeColor = kButtonText;
  s_.HoverBackColor = kButtonFace;
  if (QWidget* form = window(); form && form != this) setFont(form->font());
  s_.ContainerBackColor = SysColorToRGB(AmbientBackColor());
  s_.BackColor = kButtonFace;
  UpdateCache("BackColor");
  for (const char* key : {"Caption", "CapAlign", "Focus", "cFHover", "cBHover", "Font"}) propertyChanged(key);
}

bool obButtons_H::ReadProperties(const PropertyBag& bag, QString* error) {
  container_ = parentWidget();
  s_.ContainerBackColor = SysColorToRGB(AmbientBackColor());
  DelayDrawing(true);
  const BagReader r{bag};
  try {
    s_.Caption = r.text("Caption");
    s_.CaptionAlign = r.number("CapAlign", 2);
    s_.ButtonStyle = r.number("BackStyle", 0);
    s_.ButtonShape = r.number("Shape", 0);
    s_.GradientMode = r.number("Gradient", 0);
    s_.GradientColor = r.number("cGradient", kButtonFace);
    foreColor_ = r.number("cFore", kButtonText);
    setFont(r.font("Font", font()));
    s_.ShowFocusRect = r.boolean("Focus", true);
    s_.Mode = r.number("Mode", 0);
    s_.Value = r.boolean("Value", false);
    s_.CustomClick = r.number("CustomClick", 0);
    s_.Picture = r.picture("Image", StdPicture());
    s_.PictureSizePixels = static_cast<std::int16_t>(r.number("ImgSize", 16));
    s_.PictureAlign = r.number("ImgAlign", 0);
    s_.HoverForeColor = r.number("cFHover", kButtonText);
    QWidget::setEnabled(r.boolean("Enabled", true));
    const OleColor formBack = window() && window() != this
                                  ? obcolour::fromQRgb(window()->palette().color(QPalette::Window).rgb())
                                  : kButtonFace;
    s_.BackColor = r.number("cBack", formBack);
    s_.HoverBackColor = r.number("cBHover", s_.BackColor);
    s_.HoverColorLocks = r.number("LockHover", 0);
    s_.CaptionStyle = r.number("CapStyle", 0);
    MouseIcon(r.picture("mIcon", mouseIcon_));
    MousePointer(r.number("mPointer", 0));
  } catch (const QString& key) {
    if (error) *error = QStringLiteral("The stored value of \"%1\" cannot be read.").arg(key);
    return false;
  }
  UpdateCache("Picture");
  UpdateCache("BackColor");
  Caption(s_.Caption);
  if (s_.Mode == 2) OptionToggle(1);
  s_.DrawingDelayed = false;
  UserControl_Resize();
  return true;
}

void obButtons_H::WriteProperties(PropertyBag& bag) const {
  auto put = [&bag](const char* key, const QVariant& value, const QVariant& def = QVariant()) {
    bag.WriteProperty(QString::fromLatin1(key), value, def);
  };
  put("Caption", s_.Caption, QString());
  put("CapAlign", s_.CaptionAlign, 2);
  put("BackStyle", s_.ButtonStyle, 0);
  put("Shape", s_.ButtonShape, 0);
  put("Font", font());
  put("cFore", foreColor_, kButtonText);
  put("cFHover", s_.HoverForeColor, kButtonText);
  put("cBhover", s_.HoverBackColor, s_.BackColor);
  put("Focus", s_.ShowFocusRect, true);
  put("LockHover", s_.HoverColorLocks, 0);
  put("cGradient", s_.GradientColor, kButtonFace);
  put("Gradient", s_.GradientMode, 0);
  put("CapStyle", s_.CaptionStyle, 0);
  put("Mode", s_.Mode);
  put("Value", s_.Value);
  put("CustomClick", s_.CustomClick, 0);
  put("ImgAlign", s_.PictureAlign, 0);
  if (!s_.Picture.isNull()) put("Image", QVariant::fromValue(s_.Picture));
  put("ImgSize", static_cast<int>(s_.PictureSizePixels), 16);
  put("Enabled", !testAttribute(Qt::WA_ForceDisabled), true);
  put("cBack", s_.BackColor);
  put("mPointer", mousePointer_, 0);
  if (!mouseIcon_.isNull()) put("mIcon", QVariant::fromValue(mouseIcon_));
}

void obButtons_H::UserControl_Show() {
  if (designMode() && s_.ShowFocusRect && displayAsDefault_) {
    s_.StateFlags |= kFlagDefaultLook;
    RedrawButton();
  }
}

void obButtons_H::AmbientUserMode(bool userMode) {
  userMode_ = userMode;
  AmbientChanged("UserMode");
}

void obButtons_H::AmbientDisplayAsDefault(bool asDefault) {
  displayAsDefault_ = asDefault;
  AmbientChanged("DisplayAsDefault");
}

void obButtons_H::AmbientBackColor(OleColor colour) {
  ambientBackColor_ = colour;
  AmbientChanged("BackColor");
}

void obButtons_H::AmbientChanged(const QString& name) {
  if (name.compare("DisplayAsDefault", Qt::CaseInsensitive) == 0) {
    if (displayAsDefault_ && (s_.ShowFocusRect || designMode())) {
      s_.StateFlags |= kFlagDefaultLook;
    } else {
      s_.StateFlags &= ~kFlagDefaultLook;
    }
    if (s_.ButtonShape >= 7 && designMode()) {
      // A picture-shaped button shows its default look through the hover
      // outline while it is designed.
      s_.Hovering = defaultLook();
      RedrawButton();
      s_.Hovering = false;
    } else {
      RedrawButton();
    }
  } else if (name.compare("BackColor", Qt::CaseInsensitive) == 0) {
    s_.ContainerBackColor = SysColorToRGB(AmbientBackColor());
    if (s_.ButtonShape > 3 || s_.ButtonStyle == 5) RedrawButton();
  }
}

}  // namespace korvell
