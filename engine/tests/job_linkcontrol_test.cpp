// The framed channel's settings the transfer loop gives each job of a
// protocol-2 device: by job and device program version, with the time-outs
// that follow them, and what the link's parameters then say.
#include <gtest/gtest.h>

#include "qdcedv_state.h"
#include "qdclink.h"
#include "qdcstate.h"
#include "qdctcm.h"
#include "qdctrans.h"
#include "run_fixture.h"

namespace {

class LinkControl : public RunFixture {};

TEST_F(LinkControl, ByJobAndDeviceVersion) {
  struct Case {
    char cmd;
    std::uint16_t version;
    EdvCtrl want;
    std::uint16_t blck;
  };
  const Case cases[] = {
      {'N', 444, {3, 100, 524}, 1950},
      {'N', 443, {0, 0, 0}, 0},  // an older program gets neither packing nor record blocks
      {'P', 500, {0, 0, 0}, 1950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.cmd) + std::to_string(c.version));
    fresh();
    QdcState& st = *s;
    st.qdc_conf._prot = 2;
    st.qdc_conf.devversion = c.version;
    st.qdc_conf.BLCK = 1950;
    st.dev.KENN = 3;
    st.dev.COMP = 100;
    st.dev.PACK = 524;
    st.dev.TOUT = 0;
    st.dev.PFTI = 0;
    st.edv_conf.baudrate = 9600;
    QdcJob job;
    job.cmd = c.cmd;
    job._D_Name = "UHR";
    qdctrans(st, job);
    const EdvCtrl& e = st.edv_conf.edvCtrl;
    EXPECT_EQ(e.kennung, c.want.kennung);
    EXPECT_EQ(e.size, c.want.size);
    EXPECT_EQ(e.paketSize, c.want.paketSize);
    EXPECT_EQ(st.qdc_conf.BLCK, c.blck);
    // The time-outs are taken again with the packet size of this job.
    EXPECT_EQ(static_cast<std::uint32_t>(st.edv_conf.pfTimer),
              qdc_baudtmo(qdc_transport_for(2), 2, 9600, c.want.paketSize));
    const qdc_linkpar& p = qdc_linkof(st).par;
    EXPECT_EQ(p.pack_flags, c.want.kennung);
    EXPECT_EQ(p.pack_size, c.want.paketSize);
    EXPECT_EQ(p.pfTimer, st.edv_conf.pfTimer);
  }
}

}  // namespace
