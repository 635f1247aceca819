// frmDash: the old start menu, never shown. It carries the program's picture
// list and builds its menu, a list bar of one group "Hovedmeny", when it
// loads; unloading it runs the exit procedure.
#pragma once

#include <QLabel>
#include <QWidget>

#include "KorAppState.h"
#include "ListBar.h"
#include "frmDash_V2.h"

namespace korvell::ui {
class ImageList;
}

namespace korvell::korapp {

class frmDash : public QWidget {
  Q_OBJECT

 public:
  // `appImageList`: the program's picture list, which this window carries.
  frmDash(KorAppState& state, const ui::ImageList* appImageList, frmDash_V2::DashActions handlinger,
          QWidget* parent = nullptr);
  ~frmDash() override;

  const ui::ImageList* appImageList;
  ui::ListBar* vbalLBar_Hovedmeny;
  QLabel* Label_version;
  QLabel* Picture1;

  void Form_Load();
  void vbalLBar_Hovedmeny_ItemClick(QListWidgetItem* item);
  void Form_Unload();

 private:
  KorAppState& state_;
  frmDash_V2::DashActions handlinger_;
  bool unloaded_ = false;
};

}  // namespace korvell::korapp
