// The connection's records inside a run: the link of an engine state object,
// its parameters taken from the run's link records, and its services (trace,
// status record, status screen, waits, link result checks) wired to the
// modules of the run.
#pragma once

#include "qdcedv_state.h"

struct QdcState;

// The one link of the run, created and wired on first use; its parameters
// are brought up to date from the run's records on every call.
qdc_link& qdc_link_of(QdcState& s);

// Copies the run's link records (edv_chan, edv_conf, qdc_conf, options,
// version records) into the link's parameters.
void qdc_link_load(qdc_link& lk, QdcState& s);

// Hands what the connection learnt back to the run's records: the address
// connected to, the baud factor, the device's identification and version.
void qdc_link_store(const qdc_link& lk, QdcState& s);
