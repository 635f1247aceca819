// The program's version: major, minor, revision, as its windows show it.
#pragma once

namespace korvell::korapp {

inline constexpr const char* kVersjon = "1.0.77";

}  // namespace korvell::korapp
