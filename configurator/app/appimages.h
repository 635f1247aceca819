// The program's picture store (appImageList): numbered 32 x 32 pictures that
// the device window's bars, the keyboard editor's bars and the error display
// borrow by number.
#pragma once

#include <memory>

#include "ImageList.h"

namespace korvell::korapp {

// The numbers in use and what they show.
enum AppPicture {
  kPicDisplay = 0,
  kPicKeyboard = 1,
  kPicExit = 3,
  kPicError = 4,
  kPicMenu = 7,
  kPicLabels = 8,
  kPicDelete = 11,
  kPicTopBottom = 12,
  kPicActions = 13,
  kPicPrint = 15,
  kPicLeave = 16,
  kPicSettings = 19,
  kPicOnline = 20,
  kPicDevices = 21,
  // The keyboard editor's article list bar: its own picture, so that the
  // list does not carry the error display's symbol.
  kPicArticleList = 22,
};

// Builds the list; the pictures come from the widget style's standard icons,
// the article list's from the program's artwork.
std::unique_ptr<ui::ImageList> makeAppImageList();

}  // namespace korvell::korapp
