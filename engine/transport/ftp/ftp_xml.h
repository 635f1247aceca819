// The FTP view of a telegram record: what the engine needs to write a request
// as an exchange file, and (later) to read the device's answer file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "transport/ftp/zq_xmlfile.h"

inline constexpr int FTP_BUFSIZE = 6000;   // data buffer of one record, answer buffer
inline constexpr int FTP_RECVALUE = 4000;  // longest record text after escaping

struct ftp_xml {
  xml_doc doc;                           // the request file being written
  std::filesystem::path dir;             // the working folder the file is made in ("" = current)
  char table[6] = {};                    // the job's table, blank-padded; 4 characters become zq_table
  char fname[14] = {};                   // the 12-character request file name
  u16 xml_vers[2] = {1, 0};              // zqxml_vers 1.0
  u16 com_vers[2] = {9, 16};             // zqcom_vers 9.16
  u16 scale = 0;                         // zq_id
  char cmd = 0;                          // zq_cmd
  u16 dlen = 0;                          // length of the text in dbuf
  unsigned char dbuf[FTP_BUFSIZE] = {};  // text of one zq_r record
  // Trace sink of the engine (level, text); none in tests.
  std::function<void(int, const std::string&)> trace;
};

// Creates the request file fname in dir and writes its declaration, comment
// and header. The first failure is returned (QDC_E_FOPEN when the file cannot
// be made); a file whose header failed is removed again.
u16 XMLWriteHeader(ftp_xml& msg);
// Modes of XMLWriteData.
inline constexpr int XML_D_OPEN = 1, XML_D_RECORD = 2, XML_D_CLOSEDATA = 3, XML_D_END = 4;
// 1 opens the data part, 2 writes dbuf as one record, 3 closes the data part,
// 4 ends the document and closes the file. A record whose text, escaped, is
// longer than FTP_RECVALUE is refused with XML_ESIZE and nothing is written.
u16 XMLWriteData(ftp_xml& msg, int mode);
// Closes and removes a request file that is not to be sent.
void XMLDiscard(ftp_xml& msg);
// The request file's path.
std::filesystem::path XMLFilePath(const ftp_xml& msg);
