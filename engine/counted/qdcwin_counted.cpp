// qdcwin_counted: the engine program on a clock that only counts its waits,
// for tests that run the whole chain against a device that never answers.
// Pauses cost nothing, and a read of the line waits 1 ms of its 100 ms for
// real, so an answer wait for a silent device (2000 empty reads) takes a few
// seconds; a device that answers at all must do so within them.
#include <ctime>

#include "run/qdcrun.h"

int main(int argc, char** argv) {
  QdcManualClock clock(std::time(nullptr), 1);
  QdcState s;
  s.clock = &clock;
  return qdc_program_main(s, argc, argv);
}
