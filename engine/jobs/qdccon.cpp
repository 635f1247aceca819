// The batch connection over the line, and the status of its internal jobs.
#include "jobs/qdccon.h"

#include <cstring>

#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "report/qdclog.h"

namespace {

void stat_info(QdcState& s, const QdcJob& job, const std::string* text = nullptr) {
  qdc_logstate& ls = qdclog_of(s);
  qdc_st_fromjob(ls.st, job);
  if (text) qdc_st_settext(ls.st, *text);
  ls.st.st_kind = 1;
  qdc_st_show(ls);
  qdc_st_write(ls);
}

std::string fixed(const char* p, std::size_t n) {
  return std::string(p, ::strnlen(p, n));
}

}  // namespace

void qdc_jobstatus(QdcState& s, const QdcJob& job) {
  if (job._E_Status == 0) return;
  qdc_link& lk = qdc_linkof(s);
  qdc_logstate& ls = qdclog_of(s);
  qdc_st_fromjob(ls.st, job);
  switch (job._E_Status) {
    case QDC_Q_WAITSTATE:
    case QDC_Q_QUEUE:
      qdc_st_settext(ls.st, ">QDC_GO timeout occured ");
      break;
    case QDC_M_NOCARRIER:
    case QDC_Q_NOCARRIER:
      qdc_st_settext(ls.st, ">QDC_CON  modem state = " + job.modemtext);
      break;
    case QDC_E_LOCKED:
      qdc_st_settext(ls.st, ">EDV_HDLC device locked");
      break;
    case QDC_E_NOINIT:
      qdc_st_settext(ls.st, "environment variable QDC_INIT is missing");
      break;
    default:
      break;
  }
  if (job.st_written) return;
  ls.st.st_kind = (lk.par.retry_counter < lk.par._wcmd && job._E_level != 6) ? 1 : 3;
  qdc_st_show(ls);
  qdc_st_write(ls);
}

std::uint16_t qdc_batch_con(QdcState& s, QdcJob& job, std::uint16_t& result) {
  qdc_jobstate& j = qdc_jobs(s);
  qdc_link& lk = *j.lk;
  qdc_jobops& ops = j.ops;
  const QdcConf& c = s.qdc_conf;
  qdc_trace(s, 9, "qdccon: start of qdc_batch_con\n");
  job._D_Name.clear();
  job.resume = 0;
  job.P_len = 0;
  job.P_Feld.fill(0);
  job.kind = 1;
  job._E_Status = 0;
  job._E_level = 0;
  job.modemtext.clear();
  job.st_written = 0;
  qdc_st_clear(qdclog_of(s).st);
  std::uint16_t rc = 0;

  // Hang up.
  if (lk.par.dial_state == -3) {
    job.cmd = 'T';
    job.set_pfeld("T");
    job.kind = 1;
    job.tid = 0;
    rc = ops.trans(s, job);
    result = job._E_Status;
    if (rc == 0 && job._E_Status == 0) {
      stat_info(s, job);
    } else {
      if (rc == 6) lk.par.retry_counter = lk.par._wcmd;
      qdc_jobstatus(s, job);
    }
    if (lk.par.dial_state == -3) return job._E_level;
  }

  // Dial.
  if (c._modem != 0) {
    job.cmd = 'W';
    job.set_pfeld(c.telno);
    job.kind = 1;
    rc = ops.trans(s, job);
    result = job._E_Status;
    if (rc == 0 && job._E_Status == 0) {
      const std::string text = ">QDC_CON  modem state = " + job.modemtext;
      stat_info(s, job, &text);
    } else {
      qdc_jobstatus(s, job);
      if (rc == 6)
        lk.par.retry_counter = lk.par._wcmd;
      else
        qdc_wait(s, 9000);
    }
    lk.par.dial_state = 0;
    if (rc != 0 || job._E_Status != 0) return job._E_level;
  }

  // Identify.
  const qdc_transport& tr = lk.transport();
  const bool hangs_up = qdc_tr_has(tr, QDC_TR_HANGUP);
  const bool reopens = qdc_tr_has(tr, QDC_TR_REOPEN);
  if (rc == 0 && qdc_tr_known(tr)) {
    if (qdc_tr_has(tr, QDC_TR_PASSWORD)) {
      // Identified with the password job, whose request sets the link up
      // afresh.
      job.cmd = 'P';
      job.tid = 0;
      job._D_Name = "PASSW ";
      job.kind = 1;
      job.P_Feld.fill(0);
      job.P_len = 8;
      if (c.passflag == 1) {
        const std::string pw = c.passtext.substr(0, 20);
        std::memcpy(job.P_Feld.data() + 8, pw.data(), pw.size());
        job.P_len = 29;
      }
    } else {
      if (c._modart == 3) {
        const std::uint16_t mo = ops.chkmo(s);
        if (mo != 0 && hangs_up) lk.par.dial_state = 0;
        if (hangs_up && mo == 0 && lk.par.dial_state == 0) ops.open(s);
      } else if (lk.par.dial_state == 0) {
        // The link the hang-up closed is opened again; the request that
        // follows shows whether it works.
        if (reopens) ops.close(s);
        ops.open(s);
      }
      if (reopens && c._modart == 3 && lk.par.dial_state == 0) ops.open(s);
      job.cmd = 'N';
      job.tid = 0;
      job.tel_kind = 2;
      job._D_Name = "PROG";
      job.kind = 2;
      qdc_trace(s, 2, "qdc_batch_con: file->_D_Name=%s\n", job._D_Name.c_str());
      qdc_trace(s, 2, "qdc_batch_con: file->_fsw=%s\n", job._fsw.c_str());
    }
    for (int attempt = 1; attempt <= 4; ++attempt) {
      rc = ops.trans(s, job);
      result = job._E_Status;
      if (rc == 0 && job._E_Status == 0) {
        std::string text = !c.telno.empty() ? lk.par.ddId + "[" + c.telno + "] : " : lk.par.ddId + " : ";
        text += fixed(s.device_version.PROG.data(), s.device_version.PROG.size()) + " : " +
                fixed(s.device_version.KUND.data(), s.device_version.KUND.size());
        stat_info(s, job, &text);
        break;
      }
      if (rc >= 5 && rc != 6) break;
      if (attempt == 4 || rc == 6) {
        qdc_jobstatus(s, job);
        return 6;
      }
    }
    if (rc == 5) return 5;
  }

  // The device's initial job.
  if (rc == 0 && c.firstcmd != ' ' && c.firstcmd != 0 && !c.firsttab.empty()) {
    for (lk.par.retry_counter = 0; lk.par.retry_counter <= lk.par._wcmd; ++lk.par.retry_counter) {
      job.cmd = c.firstcmd;
      job._D_Name = c.firsttab;
      job.resume = 0;
      job.kind = c.firstcmd == 'N' ? 1 : 2;
      job.P_len = 0;
      job.P_Feld.fill(0);
      job.tid = 0;
      job.tel_kind = 0;
      rc = ops.trans(s, job);
      result = job._E_Status;
      if (rc == 0 && job._E_Status == 0)
        stat_info(s, job);
      else
        qdc_jobstatus(s, job);
      if (rc != 2 && rc != 3) break;
      if (lk.par.retry_counter < lk.par._wcmd) qdc_wait(s, 1000);
    }
  }
  if (rc == 0 || rc == 1) lk.par.dial_state = 1;
  qdc_trace(s, 9, "qdccon: end of qdc_batch_con\n");
  return rc;
}
