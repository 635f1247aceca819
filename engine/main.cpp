// qdcwin: the communication engine. One job per run against one device, or
// with /wait above 0 one job after another from the job file qdc_cmd.dat.
#include "run/qdcrun.h"

int main(int argc, char** argv) {
  QdcState s;
  return qdc_program_main(s, argc, argv);
}
