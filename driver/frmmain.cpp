#include "frmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cmath>

#include "WindowRole.h"
#include "log.h"

namespace korcom {

namespace {

const QColor kLightBlue(214, 227, 252);

QIcon makeIcon() {
  // A small scale-like mark drawn here, so that no picture file is needed.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 90, 170));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 18, 28, 10, 3, 3);
  p.drawRect(14, 8, 4, 10);
  p.drawRoundedRect(4, 4, 24, 6, 2, 2);
  return QIcon(pm);
}

// A control carries its form name, for tests and for tools from outside.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  w->setAccessibleDescription(name);
  return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h,
              bool bold = false) {
  auto* lb = named(new QLabel(text, parent), name);
  lb->setGeometry(twips(l), twips(t), twips(w), twips(h));
  if (bold) {
    QFont f = lb->font();
    f.setBold(true);
    lb->setFont(f);
  }
  return lb;
}

}  // namespace

bool interactivePlatform() {
  const QString p = QGuiApplication::platformName();
  return p != "offscreen" && p != "minimal";
}

frmMain::frmMain(DriverState& d) : d_(d) {
  korvell::shared::markAsWindow(this);
  setWindowTitle("KorCom CS");
  setWindowIcon(makeIcon());
  // No close command of its own; the button closes it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
  // Outside debug mode the window shows only its first 1305 twips (the
  // form's 1695 less a title bar and frame), so every
  // control lies wholly inside that height or wholly below it: the status
  // line above the bar, the figures and the article count in the strip under
  // it (a smaller type, so that a line fits its 210 twips), the caption of
  // the status list below, for the debug window.
  Lbl_progresjon = label(this, "Lbl_progresjon", "Progresjon: ", 120, 60, 1320, 255, true);
  lbl_statusMsg = label(this, "lbl_statusMsg", "", 1440, 60, 5445, 255);
  picProgress = named(new QWidget(this), "picProgress");
  picProgress->setGeometry(twips(120), twips(480), twips(6765), twips(615));
  btn_lukkprogram = named(new QPushButton("Avslutt", this), "btn_lukkprogram");
  btn_lukkprogram->setGeometry(twips(7260), twips(480), twips(1485), twips(585));
  Label_max = label(this, "Label_max", "", 120, kFigureTop, 1200, kFigureHeight);
  lbl_antprodukter = label(this, "lbl_antprodukter", "Produkter til oversending:", 1500, kFigureTop, 2700,
                           kFigureHeight, true);
  lbl_showAntprod = label(this, "lbl_showAntprod", "", 4230, kFigureTop, 1200, kFigureHeight);
  Label_value = label(this, "Label_value", "", 5685, kFigureTop, 1200, kFigureHeight);
  Label_value->setAlignment(Qt::AlignRight);
  for (QLabel* small : {Label_max, lbl_antprodukter, lbl_showAntprod, Label_value}) {
    QFont f = small->font();
    f.setPixelSize(kFigurePixels);
    small->setFont(f);
  }
  lbl_enhetStatusDisp = label(this, "lbl_enhetStatusDisp", "Status Enheter:", 60, 1590, 2400, 255);
  lst_enhetStatusDisp = named(new QListWidget(this), "lst_enhetStatusDisp");
  lst_enhetStatusDisp->setGeometry(twips(60), twips(1830), twips(6885), twips(3180));

  showProgress.DrawObject(picProgress);
  Timer_updateprogress = new QTimer(this);
  Timer_updateprogress->setInterval(20);
  QObject::connect(Timer_updateprogress, &QTimer::timeout, this, [this] { Timer_updateprogress_Timer(); });
  Timer_updateprogress->start();
  QObject::connect(btn_lukkprogram, &QPushButton::clicked, this, [this] {
    if (onClose) onClose();
  });
  QObject::connect(lst_enhetStatusDisp, &QListWidget::itemDoubleClicked, this,
                   [this] { lst_enhetStatusDisp_DblClick(); });
  setNormalLayout();
}

frmMain::~frmMain() = default;

void frmMain::setSizeTwips(int width, int height) {
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(twips(width), twips(height));
}

void frmMain::setNormalLayout() {
  // The client area itself, fixed: the window system adds its own frame,
  // whatever its height.
  setFixedSize(twips(kNormalWidth), twips(kNormalHeight));
}

void frmMain::setDebugLayout() {
  setSizeTwips(9120, 5895);
  lst_enhetStatusDisp->resize(twips(8865), lst_enhetStatusDisp->height());
}

void frmMain::applyRunLook() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kLightBlue);
  setPalette(pal);
  setAutoFillBackground(true);
  showProgress.Min(0);
  showProgress.Value(0);
  showProgress.BackColor(0xFCE3D6);  // 214, 227, 252 as an OLE colour
  showProgress.BarColor(static_cast<std::int32_t>(0x8000000D));
  showProgress.ShowText(true);
  showProgress.XpStyle(false);
}

void frmMain::closeEvent(QCloseEvent* e) {
  if (allowClose) {
    e->accept();
  } else {
    e->ignore();
  }
}

void frmMain::syncFromState() {
  const auto& list = d_.core.statusList;
  if (shownLines_ < list.size()) {
    for (; shownLines_ < list.size(); ++shownLines_) {
      lst_enhetStatusDisp->addItem(QString::fromStdString(list[shownLines_]));
    }
    lst_enhetStatusDisp->setCurrentRow(lst_enhetStatusDisp->count() - 1);
  }
  const QString msg = QString::fromStdString(d_.statusMsg);
  if (lbl_statusMsg->text() != msg) lbl_statusMsg->setText(msg);
  const QString count = QString::fromStdString(d_.core.articleCountCaption);
  if (lbl_showAntprod->text() != count) lbl_showAntprod->setText(count);
  if (showProgress.Max() != d_.core.progressMax) showProgress.Max(d_.core.progressMax);
  if (showProgress.Value() != d_.core.progressValue) showProgress.Value(d_.core.progressValue);
  btn_lukkprogram->setEnabled(d_.closeButtonEnabled);
}

void frmMain::Timer_updateprogress_Timer() {
  syncFromState();
  // Halves round to the even number (the display's rounding).
  const double pct = std::nearbyint(showProgress.Percent());
  const QString text = QString::number(static_cast<long long>(pct)) + "%";
  if (showProgress.Text() != text) showProgress.Text(text);
}

void frmMain::lst_enhetStatusDisp_DblClick() {
  auto* item = lst_enhetStatusDisp->currentItem();
  const QString text = item ? item->text() : QString();
  if (interactivePlatform()) QMessageBox::information(this, QApplication::applicationName(), text);
}

// ---------------------------------------------------------------- tray icon

SysTray::SysTray() = default;
SysTray::~SysTray() = default;

void SysTray::initSysTray(DriverState& d, QWidget& form) {
  if (QSystemTrayIcon::isSystemTrayAvailable() && interactivePlatform()) {
    icon_ = std::make_unique<QSystemTrayIcon>(form.windowIcon());
    icon_->setToolTip(QString());
    icon_->show();
  }
  added_ = true;
  skrivLogg(d.core, "Slutt  : initSysTray" + errSuffix(d.core));
}

void SysTray::visBalongTips(DriverState& d, const std::string& title, const std::string& text) {
  // Without an icon (before initSysTray, after removeSysTray) no balloon
  // shows, and the run goes on.
  if (added_) {
    const QString t = QString::fromStdString(title).left(63), x = QString::fromStdString(text).left(255);
    balloons_.push_back({t.toStdString(), x.toStdString(), 3000});
    if (icon_) icon_->showMessage(t, x, QSystemTrayIcon::Information, 3000);
  }
  skrivLogg(d.core, "Slutt  : visBalongTips" + errSuffix(d.core));
}

void SysTray::removeSysTray(DriverState& d) {
  if (icon_) {
    icon_->hide();
    icon_.reset();
  }
  added_ = false;
  skrivLogg(d.core, "Slutt  : removeStsTray" + errSuffix(d.core));
}

// ---------------------------------------------------------------- placement

QPoint centredPosition(const QRect& screen, const QSize& form) {
  // Integer division drops the remainder toward zero, also for a form larger
  // than the screen.
  return QPoint(screen.x() + (screen.width() - form.width()) / 2,
                screen.y() + (screen.height() - form.height()) / 2);
}

QPoint bottomRightPosition(const QRect& workArea, const QSize& form) {
  return QPoint(workArea.x() + workArea.width() - form.width(),
                workArea.y() + workArea.height() - form.height());
}

void sCenterForm(DriverState& d, QWidget& form) {
  if (QScreen* s = form.screen() ? form.screen() : QGuiApplication::primaryScreen()) {
    form.move(centredPosition(s->geometry(), form.frameGeometry().size()));
  }
  skrivLogg(d.core, "Slutt  : sCenterForm" + errSuffix(d.core));
}

void formNedeHoyre(DriverState& d, QWidget& form) {
  if (QScreen* s = form.screen() ? form.screen() : QGuiApplication::primaryScreen()) {
    form.move(bottomRightPosition(s->availableGeometry(), form.frameGeometry().size()));
  }
  skrivLogg(d.core, "Slutt  : formNedeHoyre" + errSuffix(d.core));
}

}  // namespace korcom
