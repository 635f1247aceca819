// Arbitrary device answers to a whole fetch job: the transfer loop sends
// the attribute and fetch requests over a socket pair and takes whatever
// comes back (attribute answers, record blocks with their block numbers,
// end fields, QUIT and ELEV fields, keep-alive frames) into a table file.
// Whatever the bytes, the job ends with a level of 0 to 6, within the
// sanitizers' bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_peer.h"
#include "jobs/qdctcm.h"
#include "jobs/qdctrans.h"
#include "transport/tcp/qdtrtcp.h"

namespace {

// The fetched table's file, in a folder of this process; the working folder
// stays the fuzzer's.
const std::string& table_file() {
  static const std::string name = [] {
    const std::string dir = "/tmp/fuzz_fetch." + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir + "/PLST.QD";
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 30000) return 0;
  std::remove(table_file().c_str());
  // The answers wait in the pair; the device then sends nothing more.
  FuzzPeer peer(data + 1, size - 1);
  if (!peer.ok()) return 0;

  {
    FuzzEngine run;
    auto& s = run.s;
    QdcConf& c = s->qdc_conf;
    c._prot = 1;
    c._modart = 4;
    c._tmo_exec = 100;
    c.devno = 3;
    c.devtype = 'S';
    // The first byte chooses the device: program version and end fields.
    const std::uint8_t mode = data[0];
    c.devversion = (mode & 1) ? 250 : 0;
    s->device_version.VERS = (mode & 1) ? 2 : 0;
    s->device_version.REV = (mode & 1) ? 50 : 0;
    s->device_version.FLAG = (mode & 2) ? 0x40 : 0;
    qdc_jobstate& j = qdc_jobs(*s);
    qdc_tcp_silence(*j.lk, 1);
    j.lk->line.handle = peer.fd();
    j.lk->line.peer_closed = false;

    QdcJob job;
    job.cmd = 'H';
    job._D_Name = "PLST";
    job._fsw = table_file();
    job.kind = 2;
    job.tid = 1;
    if (mode & 4) job.opt |= 1u;
    const std::uint16_t lev = qdctrans(*s, job);
    if (lev > 6) std::abort();
    j.lk->line.handle = 0;
  }
  return 0;
}
