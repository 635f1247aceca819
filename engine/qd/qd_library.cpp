// The library-wide values of the table-file library.
#include "qd/qd.h"

qd_library& qd_lib() {
  static qd_library lib;
  return lib;
}
