// The sound of a balloon.
#pragma once

#include <QString>

namespace korvell::hoverly {

// Plays a wave file without waiting for it, through the system's player
// (aplay) when there is one; without a player nothing is heard. A file that
// does not exist gives the system's bell instead. Nothing is reported.
void PlayWavFile(const QString& file);

}  // namespace korvell::hoverly
