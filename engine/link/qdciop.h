// Connection open, release and close: the link reaches the device through
// its transport's table (transport.h); the line below is the line layer's.
#pragma once

#include "qdc_codes.h"
#include "qdcedv_state.h"
#include "qdcline.h"

u16 qdc_open(qdc_link& lk);
u16 qdc_release(qdc_link& lk, char disconnect);
u16 qdc_close(qdc_link& lk);
