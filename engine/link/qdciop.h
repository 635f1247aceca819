// Connection open, release and close: the link reaches the device through
// its transport's table (transport.h); the line below is the line layer's.
#pragma once

#include "core/qdc_codes.h"
#include "line/qdcline.h"
#include "link/qdcedv_state.h"

u16 qdc_open(qdc_link& lk);
u16 qdc_release(qdc_link& lk, char disconnect);
u16 qdc_close(qdc_link& lk);
