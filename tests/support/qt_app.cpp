// Makes the harness's one offscreen QApplication for test programs whose tests
// need a running application but never include the harness themselves.
#include "support/forms.h"
