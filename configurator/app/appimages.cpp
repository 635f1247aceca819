#include "appimages.h"

#include <QApplication>
#include <QStyle>

#include "artwork.h"

namespace korvell::korapp {

std::unique_ptr<ui::ImageList> makeAppImageList() {
  auto list = std::make_unique<ui::ImageList>(32);
  const std::pair<AppPicture, QStyle::StandardPixmap> pictures[] = {
      {kPicDisplay, QStyle::SP_ComputerIcon},     {kPicKeyboard, QStyle::SP_FileDialogDetailedView},
      {kPicExit, QStyle::SP_DialogCloseButton},   {kPicError, QStyle::SP_MessageBoxCritical},
      {kPicMenu, QStyle::SP_DirHomeIcon},         {kPicLabels, QStyle::SP_FileIcon},
      {kPicDelete, QStyle::SP_TrashIcon},         {kPicTopBottom, QStyle::SP_FileDialogListView},
      {kPicActions, QStyle::SP_ArrowRight},       {kPicPrint, QStyle::SP_DialogSaveButton},
      {kPicLeave, QStyle::SP_DialogCancelButton}, {kPicSettings, QStyle::SP_FileDialogInfoView},
      {kPicOnline, QStyle::SP_DriveNetIcon},      {kPicDevices, QStyle::SP_DriveHDIcon},
  };
  QStyle* style = QApplication::style();
  for (const auto& [number, standard] : pictures)
    list->setPicture(number, style->standardIcon(standard).pixmap(32, 32));
  list->setPicture(kPicArticleList, QPixmap::fromImage(artwork::articleListIcon(32)));
  return list;
}

}  // namespace korvell::korapp
