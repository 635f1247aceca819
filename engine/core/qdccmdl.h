// The engine's command line: the option table, the option block, the usage
// text and the job file of polling mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/qdc_codes.h"

struct QdcState;

// Widths of the option block's text fields, terminator included. A value
// must fit its field; table name, scale id and command text are kept whole
// (up to 256 characters) so that the job parameter check can refuse them
// with its own result codes.
inline constexpr std::size_t QDC_TEXT_MAX = 256;
inline constexpr std::size_t QDC_NAME_MAX = 127;  // host, user, password

// g_cmdpar: the option block. Text fields hold what the command line gave
// (empty when not given); integers as the option table defines them.
struct QdcCmdPar {
  std::string devf;            // device file name
  std::string cmd;             // command text (letter and flag letter)
  std::string tab;             // table name
  std::string tid;             // scale id text
  std::string datf;            // data file name
  std::string parf;            // parameter file name (kept between job files)
  std::string datd;            // data folder
  std::string staf;            // status file name (kept between job files)
  std::string ptab;            // parameter table
  std::string ptyp;            // parameter type
  std::string pext;            // parameter extension
  std::string log;             // batch log name
  std::string err;             // error messages file name
  std::string debg;            // debug file name
  std::string trcf;            // telegram trace file name
  std::string conf;            // configuration file name
  std::string host;            // host or device name
  std::string user;            // FTP user (kept between job files)
  std::string pass;            // FTP password (kept between job files)
  std::int32_t wait = -1;      // polling cycle, ms
  std::int32_t disp = 0;       // display mode
  std::int32_t test = -1;      // test mode
  std::int32_t trcm = 0;       // trace mode (kept between job files)
  std::int32_t lsiz = 100000;  // size limit of the debug and trace files
  std::int32_t ment = -1;      // menu time
  std::int32_t filt = 0;       // data filter mode
};

// One row of the option table g_cmdlCtrl.
struct QdcCmdlCtrl {
  const char* name;         // 4 characters; three-letter names end in a blank
  unsigned compared;        // characters compared: 3 or 4
  unsigned kind;            // 0: signed decimal integer, 256: text
  std::size_t field_max;    // longest value the field takes
  const char* description;  // printed by the usage text
};

inline constexpr std::size_t QDC_CMDL_ROWS = 26;
extern const QdcCmdlCtrl g_cmdlCtrl[QDC_CMDL_ROWS];

// The text field of row `row` (0-based) of the option table, or nullptr for
// an integer row; qdc_cmdpar_int gives the integer rows.
std::string* qdc_cmdpar_text(QdcCmdPar& par, std::size_t row);
std::int32_t* qdc_cmdpar_int(QdcCmdPar& par, std::size_t row);

// Parses argv (argv[0], the program or job file name, is skipped) into
// s.g_cmdpar. Returns 0, QDC_E_LETTER, QDC_E_OPTION or QDC_E_MISSING.
// An argument is an option when it begins with "/" and the name of a table
// row; everything else is positional (paths contain "/" here).
std::uint16_t qdc_cmdl(QdcState& s, const std::vector<std::string>& argv);

// Prints the banner and the usage text to s.out.
void qdc_usage(QdcState& s);
// The banner line as the usage text prints it (without its line end).
std::string qdc_banner();

// Reads the job file `name` ("qdc_cmd.dat" in the current folder when empty)
// and parses its first line. Mode 1 reads; mode 2 also removes the file once
// more. Returns the parse result, QDC_E_JOBEMPTY or QDC_E_NOJOBFILE.
std::uint16_t qdc_rjob(QdcState& s, const std::string& name, int mode);
