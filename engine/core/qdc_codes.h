// The engine's result codes: one table, one name per number, for the engine
// and the libraries under it (the HDLC/A link, its framed channel and packets
// use these names; QDC_H_ marks the codes only the link raises). Jobs, logs and
// callers see only the numbers; the names and texts are for the code and for
// traces that want to say what a number means.
#pragma once

#include <cstdint>

// X(name, number, text)
#define QDC_RESULT_CODES(X)                                                                              \
  X(QDC_H_NOFIT, 5001, "packed or unpacked data does not fit")                                           \
  X(QDC_E_IFINIT, 25004, "the connection cannot be opened: the interface is not initialised")            \
  X(QDC_H_BADCMD, 25005, "command or request unknown to the link")                                       \
  X(QDC_E_PARAM, 25051, "parameter wrong: device kind, environment override, or a buffer no queue head") \
  X(QDC_Q_NOHANDLE, 25053, "no handle free: every send slot of the line is taken")                       \
  X(QDC_H_ACTIVE, 25054, "the link is still connected")                                                  \
  X(QDC_Q_WAITSTATE, 25055, "the device stays in its waiting state: information, no acknowledgement")    \
  X(QDC_Q_QUEUE, 25056, "the frame stays in the queue: never acknowledged")                              \
  X(QDC_Q_NOTREADY, 25057, "the device is not ready")                                                    \
  X(QDC_H_DISCSLOT, 25058, "the send slot waiting when the link was cleared down")                       \
  X(QDC_Q_NOCONN, 25059, "no connection: the link cannot be set up")                                     \
  X(QDC_Q_CTS, 25060, "clear to send missing")                                                           \
  X(QDC_Q_LOGERR, 25061, "log error")                                                                    \
  X(QDC_H_NOCONN, 25062, "clear-down of a link that is not connected")                                   \
  X(QDC_H_NOXID, 25063, "no XID answer")                                                                 \
  X(QDC_H_NOTEST, 25064, "no TEST answer with the same text")                                            \
  X(QDC_H_OTHERCHECK, 25065, "UA only in the other block check")                                         \
  X(QDC_H_DM, 25066, "SABM answered with DM")                                                            \
  X(QDC_H_BADHEAD, 25067, "\"@HW\" header of another version, check word or flags")                      \
  X(QDC_Q_PARTWRITE, 25068, "not all bytes written")                                                     \
  X(QDC_Q_NOANSWER, 25069, "no complete answer")                                                         \
  X(QDC_M_DIAL1, 25070, "modem dial error")                                                              \
  X(QDC_M_DIAL2, 25071, "modem dial error")                                                              \
  X(QDC_M_INIT, 25072, "the modem does not answer its initialisation")                                   \
  X(QDC_M_BUSY, 25073, "the modem reports BUSY")                                                         \
  X(QDC_M_NOCARRIER, 25074, "the modem reports NO CARRIER or no connection")                             \
  X(QDC_M_CMDERR, 25075, "the modem reports a command error")                                            \
  X(QDC_M_NODIALTONE, 25076, "the modem reports NO DIALTONE")                                            \
  X(QDC_M_DIAL3, 25077, "modem dial error")                                                              \
  X(QDC_E_NODIAL, 25078, "no dialled line, or no modem answer")                                          \
  X(QDC_M_DIAL4, 25079, "modem dial error")                                                              \
  X(QDC_Q_NOCARRIER, 25080, "the line has lost its carrier")                                             \
  X(QDC_Q_BUSY, 25081, "the device is busy: nothing within the silence limit")                           \
  X(QDC_H_LOCKED, 25082, "receiving locked, or the line cannot be opened or set up")                     \
  X(QDC_E_LOCKED, 25084, "another engine holds the device")                                              \
  X(QDC_H_REJ, 25085, "faulty frame, answered REJ")                                                      \
  X(QDC_H_FRMR, 25086, "faulty frame, answered FRMR")                                                    \
  X(QDC_H_NOSTX, 25087, "DLE not followed by STX")                                                       \
  X(QDC_E_PORTSET, 25088, "serial port set-up failed")                                                   \
  X(QDC_H_NOINIT, 25089, "the line cannot be set up for the link")                                       \
  X(QDC_H_TOOLONG, 25090, "frame too long")                                                              \
  X(QDC_E_BLKNR, 25091, "block number wrong")                                                            \
  X(QDC_E_HANDLE, 25092, "handle of the answer wrong")                                                   \
  X(QDC_E_ACTION, 25093, "action letter wrong")                                                          \
  X(QDC_E_FOLGKENN, 25094, "continuation mark wrong")                                                    \
  X(QDC_E_TABLE, 25095, "table name wrong or too long")                                                  \
  X(QDC_E_FIELDS, 25096, "more than 100 fields")                                                         \
  X(QDC_E_SCALEID, 25097, "scale id wrong")                                                              \
  X(QDC_E_ERRLEVEL, 25098, "device error with a level of 10 or more")                                    \
  X(QDC_E_ATRTYP, 25099, "attribute type not carried")                                                   \
  X(QDC_E_NOFIELD, 25100, "no field of a record block matched")                                          \
  X(QDC_E_BLKLEN, 25101, "record or block length not acceptable")                                        \
  X(QDC_E_VSTKIND, 25102, "VARSTRUCT kind outside 0..5")                                                 \
  X(QDC_E_VDLEN, 25103, "VARDATA longer than its field")                                                 \
  X(QDC_E_NODESC, 25104, "answer without field descriptors")                                             \
  X(QDC_E_NOREPLY, 25105, "no further reply: not a block end field")                                     \
  X(QDC_E_MINVAL, 25111, "value below the field's minimum")                                              \
  X(QDC_E_MAXVAL, 25112, "value above the field's maximum")                                              \
  X(QDC_E_KEYMIN, 25113, "value below the key range")                                                    \
  X(QDC_E_KEYMAX, 25114, "value above the key range")                                                    \
  X(QDC_E_KEYNID, 25115, "key range names another symbol")                                               \
  X(QDC_E_NOSEL, 25116, "the selection found no record")                                                 \
  X(QDC_E_NOTABLE, 25119, "answer starts with an end field")                                             \
  X(QDC_E_FLAG, 25118, "device program flag not accepted")                                               \
  X(QDC_E_LETTER, 25121, "letter, telegram kind or prefix not carried")                                  \
  X(QDC_E_OPTION, 25123, "bad option, or value longer than its field")                                   \
  X(QDC_E_MISSING, 25124, "no device file or no command")                                                \
  X(QDC_E_SIZE, 25126, "dial text or header of a wrong size")                                            \
  X(QDC_E_NOINIT, 25127, "QDC_INIT folder empty")                                                        \
  X(QDC_Q_BREAK, 25128, "the user broke the run")                                                        \
  X(QDC_E_VERS, 25129, "device program version too old")                                                 \
  X(QDC_E_TELLEN, 25131, "telegram length outside its limits")                                           \
  X(QDC_E_MARK, 25132, "unknown status screen mark or modem type")                                       \
  X(QDC_E_FOPEN, 25133, "file cannot be opened or created")                                              \
  X(QDC_E_FWRITE, 25134, "file cannot be written, positioned or moved")                                  \
  X(QDC_E_FEMPTY, 25135, "file empty, unreadable, or bad header")                                        \
  X(QDC_E_LOGS, 25136, "a log cannot be created")                                                        \
  X(QDC_E_ERRLOG, 25137, "the error messages file cannot be opened")                                     \
  X(QDC_E_NOJOBFILE, 25140, "job file cannot be opened")                                                 \
  X(QDC_E_KEYNOTSENT, 25146, "a key field of the table is not sent")                                     \
  X(QDC_E_BLOCKCOUNT, 25147, "the table needs more than 65535 blocks")                                   \
  X(QDC_E_EOF, 25149, "no record to read or send")                                                       \
  X(QDC_E_PARONLY, 25151, "parameter file holds only its header")                                        \
  X(QDC_E_VERSION, 25152, "header of another device program version")                                    \
  X(QDC_E_DEVCREATE, 25155, "default device file cannot be created")                                     \
  X(QDC_E_MARKER, 25156, "init marker empty or unreadable")                                              \
  X(QDC_E_DEVREAD, 25158, "device file header cannot be read")                                           \
  X(QDC_E_DEVEMPTY, 25160, "device file holds no record")                                                \
  X(QDC_E_DEVINCOMPLETE, 25162, "device file's first record incomplete")                                 \
  X(QDC_E_DEVDEFAULT, 25163, "default device file written")                                              \
  X(QDC_E_TMPMARK, 25164, "the table's temporary marker file cannot be created")                      \
  X(QDC_E_JOBEMPTY, 25165, "job file holds no word")                                                     \
  X(QDC_E_NOFTPH, 25170, "fetch over FTP not carried")                                                   \
  X(QDC_H_NOMEM, 25181, "message larger than the channel holds")                                         \
  X(QDC_H_PLAIN, 25185, "a received telegram without \"@HW\" header")                                    \
  X(QDC_H_PAKTYPE, 25191, "packet of another type, or numbers that do not fit")                          \
  X(QDC_H_INCOMPLETE, 25193, "message incomplete or its sum wrong")                                      \
  X(QDC_H_MISMATCH, 25194, "packet does not match the message")                                          \
  X(QDC_H_NOANSWER, 25195, "awaited answer is no missing-packet answer")                                 \
  X(QDC_H_MISSING, 25196, "packet missing; the receiver gave up")                                        \
  X(QDC_H_TOOMANY, 25199, "more than 100 packets, or no room for data in a packet")                      \
  X(QDC_E_SOCKET, 25210, "no socket could be created")                                                   \
  X(QDC_E_HOST, 25211, "host cannot be resolved")                                                        \
  X(QDC_E_CONNECT, 25212, "connect failed, refused or timed out")                                        \
  X(QDC_E_PORTOPEN, 25213, "serial port cannot be opened")                                               \
  X(QDC_E_CLOSE, 25214, "shutdown or close failed")                                                      \
  X(QDC_E_SBUFF, 25220, "telegram does not fit the send buffer")                                         \
  X(QDC_E_NOINDEX, 25250, "every request index of the table is in use")                                  \
  X(QDC_E_FOLDER, 25251, "FTP folder index other than 0, 1, 2")                                          \
  X(QDC_E_NOTFOUND, 25252, "no listed file matches")                                                     \
  X(QDC_E_FTPCHAN, 25253, "FTP channel number out of range")                                             \
  X(QDC_E_ANSWERSIZE, 25254, "the answer does not fit the receive buffer")                               \
  X(QDC_E_FTPLIB, 25300, "FTP library error")                                                            \
  X(QDC_D_REJECT1, 52050, "the device rejected the block")                                               \
  X(QDC_D_NOPAUSE, 52056, "device code after which the batch connection reconnects at once")             \
  X(QDC_D_REJECT2, 52079, "the device rejected the block")

#define QDC_CODE_CONSTANT(name, number, text) inline constexpr std::uint16_t name = number;
QDC_RESULT_CODES(QDC_CODE_CONSTANT)
#undef QDC_CODE_CONSTANT

// What a result code means, in the manner of strerror; a number outside the
// table gives "unknown result code".
const char* qdc_strerror(std::uint16_t code);
// The name of a result code ("QDC_E_FOPEN"), or nullptr when it has none.
const char* qdc_codename(std::uint16_t code);
