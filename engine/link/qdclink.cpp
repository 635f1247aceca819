#include "link/qdclink.h"

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "link/qdcedv_state.h"
#include "link/transport.h"

namespace {
constexpr std::size_t kTitleMax = 1024;
}

// Spelled out rather than delegating with own_tel: the base that holds it
// is made first here, so the telegram state is bound once it exists.
qdc_link::qdc_link()
    : qdc_linkown{std::make_unique<qdc_linkrecs>()},
      qdc_lineport(own_->bind(), own_tel),
      dev(own_->device),
      trcfile(own_->trcfile) {
  lines = lines_of;
}

qdc_link::qdc_link(edv_tel& shared)
    : qdc_linkown{std::make_unique<qdc_linkrecs>()},
      qdc_lineport(own_->bind(), shared),
      dev(own_->device),
      trcfile(own_->trcfile) {
  lines = lines_of;
}

qdc_link::qdc_link(edv_tel& shared, const qdc_linkbind& run)
    : qdc_lineport(run, shared), dev(run.device), trcfile(run.trcfile) {
  lines = lines_of;
}

// The line asks the lines of the transport the device kind has now.
const qdc_lines& qdc_link::lines_of(qdc_lineport& lp) {
  return static_cast<qdc_link&>(lp).transport().lines;
}

void qdc_linkdefaults(QdcState& s) {
  s.edv_chan = EdvChan{};
  s.edv_conf = EdvConf{};
  s.linkaddr = QdcLinkAddr{};
  QdcConf& c = s.qdc_conf;
  // Fields without a default keep what the previous job left.
  QdcConf fresh;
  fresh.passflag = c.passflag;
  fresh.passtext = c.passtext;
  fresh.firstcmd = c.firstcmd;
  fresh.firsttab = c.firsttab;
  fresh.telno = c.telno;
  fresh.attempts = c.attempts;
  fresh.byteorder = c.byteorder;
  fresh.devversion = c.devversion;
  c = std::move(fresh);
}

void qdc_lozemode(std::uint16_t loze, std::int32_t& statrow, std::uint16_t& dispmode) {
  if (loze > 2) {
    statrow = loze <= 25 ? loze - 1 : -1;
    dispmode = 0xFFFF;
  } else {
    statrow = -1;
    dispmode = loze;
  }
}

std::string qdc_title(const QdcState& s) {
  const QdcCmdPar& p = s.g_cmdpar;
  std::string t = "ZQCom WIN (ENG)";
  const std::pair<const char*, const std::string*> parts[] = {
      {"devf", &p.devf}, {"cmd ", &p.cmd},  {"tab ", &p.tab},  {"tid ", &p.tid},
      {"datf", &p.datf}, {"parf", &p.parf}, {"staf", &p.staf}, {"ptab", &p.ptab},
      {"ptyp", &p.ptyp}, {"pext", &p.pext}, {"host", &p.host},
  };
  for (const auto& [name, value] : parts)
    if (!value->empty()) t += std::string(" /") + name + *value;
  if (t.size() > kTitleMax) t.resize(kTitleMax);
  return t;
}

std::uint32_t qdc_baudtmo(const qdc_transport& tr, std::uint32_t mode, std::uint32_t baud,
                          std::uint32_t size) {
  switch (tr.form) {
    case qdc_recform::telegrams:
      return mode == 1 ? 1250 : 0;
    case qdc_recform::blocks:
    case qdc_recform::exchange:
    case qdc_recform::none:
      break;
  }
  if (baud == 0) return 0;
  const std::uint32_t sz = (size >= 1 && size <= 1000) ? size : 1000;
  switch (mode) {
    case 1: {
      const std::uint32_t t = (sz / 10) * 240552u / baud;
      return t < 1252 ? 1252 : t;
    }
    case 2:
      return sz * 4013u / baud * 2;
    case 3:
      return sz * 4013u / baud;
    case 4:
      return sz * 13104u / baud * 2;
    case 5:
      return sz * 13104u / baud;
    default:
      return 0;
  }
}

std::uint16_t qdc_timeouts(QdcState& s, const QdcDevice& dev) {
  QdcConf& c = s.qdc_conf;
  EdvConf& e = s.edv_conf;
  const qdc_transport& tr = qdc_transport_for(c._prot);
  const auto baud = static_cast<std::uint32_t>(e.baudrate);
  const std::uint32_t pack = e.edvCtrl.paketSize;
  auto pick = [&](std::uint32_t device_value, std::uint32_t mode) {
    return static_cast<std::int32_t>(device_value != 0 ? device_value : qdc_baudtmo(tr, mode, baud, pack));
  };
  c._tmo_exec = pick(dev.TOUT, 1);
  switch (tr.form) {
    case qdc_recform::blocks:
      e.pfTimer = pick(dev.PFTI, 2);
      e.frameTimer = pick(dev.FRTI, 3);
      e.idleDisc = pick(dev.IDLE, 4);
      e.synTime = pick(dev.SYNT, 5);
      break;
    case qdc_recform::exchange:
      e.pfTimer = dev.PFTI != 0 ? static_cast<std::int32_t>(dev.PFTI) : 100;
      break;
    case qdc_recform::telegrams:
    case qdc_recform::none:
      break;
  }
  return 0;
}

std::uint16_t qdc_ipar(QdcState& s, QdcDevice& dev) {
  QdcConf& c = s.qdc_conf;
  EdvConf& e = s.edv_conf;
  qdc_trace(s, 2, "qdc_ipar      : Statuszeile=%hd\n", static_cast<short>(dev.LOZE));

  // Console: title, cursor, window (the console module saves and restores them).
  s.hooks.console_setup(s, qdc_title(s));
  qdc_lozemode(dev.LOZE, c.statrow, c.dispmode);

  // Line record and address pair.
  s.edv_chan.ddId = dev.DEVI;
  s.edv_chan.IPAddr = dev.TELN;
  s.edv_chan.PortAddr = static_cast<std::int32_t>(dev.BASE);
  s.linkaddr.dest = static_cast<std::uint8_t>(dev.DSTA);
  s.linkaddr.src = static_cast<std::uint8_t>(dev.SRCA);

  // HDLC/A settings.
  e.baudrate = static_cast<std::int32_t>(dev.BAUD);
  if (!dev.PARI.empty()) {
    switch (dev.PARI[0]) {
      case 'E':
      case 'e':
        e.parity = 'e';
        break;
      case 'N':
      case 'n':
        e.parity = 'n';
        break;
      case 'O':
      case 'o':
        e.parity = 'o';
        break;
      default:
        break;
    }
  }
  e.databits = static_cast<std::uint8_t>(dev.DBIT);
  e.stopbits = static_cast<std::uint8_t>(dev.STOP);
  e.flowcontrol = static_cast<std::uint8_t>(dev.FLOW);
  e.blockcheck = static_cast<std::uint8_t>(dev.BCHK);
  e.retryLimit = static_cast<std::uint8_t>(dev.RETR);
  e.windowSize = static_cast<std::uint8_t>(dev.WIND);
  e.synChar = static_cast<std::int8_t>(dev.SYNC & 0xFF);

  // Statistics switch: an empty password becomes the start time.
  if (c.hdst > 0 && dev.PASS == 0) {
    dev.PASS = 1;
    dev.PTXT = qdc_timestr(s);
  }

  // Configuration record.
  c._prot = static_cast<std::uint8_t>(dev.PROT);
  c.devtype = dev.STYP.empty() ? 0 : dev.STYP[0];
  c.passflag = dev.PASS;
  c.passtext = dev.PTXT;
  c._modem = static_cast<std::int16_t>(dev.MOTY);
  c._modem_tmo = dev.MTMO;
  c.telno = dev.TELN;
  c._modart = dev.MOST;
  c._wblk = dev.RETR;
  c.rcv_retries = dev.RETR & 0xFF;
  c.rcv_pause = 1;
  c.rcv_limit = 1;
  c.attempts = 0;
  c._wcmd = dev.RCMD;
  c.byteorder = static_cast<std::uint8_t>(dev.INMO);
  c.devno = dev.DDID;
  c.KENN = dev.KENN;
  c.COMP = dev.COMP;
  c.PACK = dev.PACK;
  c.BLCK = dev.BLCK;
  e.edvCtrl.kennung = static_cast<std::int16_t>(dev.KENN);
  e.edvCtrl.size = dev.COMP;
  e.edvCtrl.paketSize = dev.PACK;

  qdc_timeouts(s, dev);

  // The settings only the device kind's transport reads: its own record.
  s.trconf.reset();
  const qdc_transport& tr = qdc_transport_for(c._prot);
  if (!tr.configure) return 0;
  qdc_trrun run;
  run.scale_option = s.g_cmdpar.tid;
  const auto log = qdc_getenv(s, "QDC_LOG");
  run.log_folder = log ? *log : s.qdc_conf.initdir;
  run.trace = [&s](int level, const char* text) { qdc_trace(s, level, "%s", text); };
  return tr.configure(dev, run, s.trconf);
}
