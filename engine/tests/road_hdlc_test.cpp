// A whole engine run on a protocol-2 device file whose serial port is one end
// of a socat pty pair with the HDLC/A simulator on the other: the job gets a
// clear error while the framed job steps are missing, and the port has its
// old settings back after the run.
#include <gtest/gtest.h>

#include "road_util.h"
#include "support/child.h"
#include "support/stty.h"

namespace {

using korvell::test::sttyState;

class RoadHdlc : public road::Folder {};

TEST_F(RoadHdlc, SerialDeviceFileRunEndsWithAnErrorAndGivesThePortBack) {
  korvell::test::PtyPair pty;
  ASSERT_TRUE(pty.start(at("qa").string(), at("qb").string()));
  korvell::test::Child sim;
  ASSERT_TRUE(sim.start({KORVELL_PYTHON, std::string(KORVELL_SOURCE_DIR) + "/tools/hdlcsim/hdlcsim.py",
                         "--tty", at("qb").string(), "--log", at("wire.log").string()}));
  device("ERR.LOG", {"PROT=2", "MOST=1", "DEVI=" + at("qa").string(), "BAUD=9600", "PARI=E", "DBIT=8",
                     "STOP=2", "PFTI=5", "TOUT=200", "LOZE=0"});
  const std::string before = sttyState(at("qa").string());
  ASSERT_FALSE(before.empty());
  EXPECT_NE(qdcwin({"DEVTCP", "N", "UHR", "1"}, {"QDC_HDST=1"}), 0);
  EXPECT_NE(road::slurp(at("ERR.LOG")).find("Q25051"), std::string::npos) << road::slurp(at("ERR.LOG"));
  EXPECT_EQ(sttyState(at("qa").string()), before);
}

}  // namespace
