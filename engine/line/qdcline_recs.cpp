// The records of a link on its own, and the link parameters bound to records.
#include "line/qdcline_recs.h"

qdc_linkrecs::qdc_linkrecs() {
  conf.flowcontrol = 0;
  conf.retryLimit = 0;
  conf.blockcheck = 0;
  qc._prot = 1;
  qc._modart = 4;
  qc._tmo_exec = 1250;
  engine.VERS = 9;
  engine.REV = 16;
}

qdc_linkpar::qdc_linkpar(const qdc_linkbind& b)
    : edv_chan(b.chan),
      edv_conf(b.conf),
      qdc_conf(b.qc),
      ddId(b.chan.ddId),
      IPAddr(b.chan.IPAddr),
      PortAddr(b.chan.PortAddr),
      baudrate(b.conf.baudrate),
      parity(b.conf.parity),
      databits(b.conf.databits),
      stopbits(b.conf.stopbits),
      flow(b.conf.flowcontrol),
      retryLimit(b.conf.retryLimit),
      blockcheck(b.conf.blockcheck),
      pfTimer(b.conf.pfTimer),
      frameTimer(b.conf.frameTimer),
      synTime(b.conf.synTime),
      idleDisc(b.conf.idleDisc),
      windowSize(b.conf.windowSize),
      synChar(b.conf.synChar),
      dsta(b.addr.dest),
      srca(b.addr.src),
      _prot(b.qc._prot),
      _modart(b.qc._modart),
      _modem(b.qc._modem),
      _modem_tmo(b.qc._modem_tmo),
      _wcmd(b.qc._wcmd),
      _wblk(b.qc._wblk),
      _tmo_exec(b.qc._tmo_exec),
      retry_counter(b.qc.attempts),
      dial_state(b.qc.connstate),
      DDID(b.qc.devno),
      STYP(b.qc.devtype),
      KENN(b.qc.KENN),
      devversion(b.qc.devversion),
      pack_flags(b.conf.edvCtrl.kennung),
      pack_threshold(b.conf.edvCtrl.size),
      pack_size(b.conf.edvCtrl.paketSize),
      INMO(b.qc.byteorder),
      wrne(b.qc.wrne),
      init_dir(b.qc.initdir),
      eng_version(b.engine.VERS),
      eng_revision(b.engine.REV),
      eng_date(b.engine.DATE),
      trcm(b.trcm),
      trconf(b.trconf) {}
