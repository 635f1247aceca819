// Writing a request telegram as an exchange file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "transport/ftp/ftp_xml.h"

namespace {

void trace(const ftp_xml& msg, int level, const std::string& text) {
  if (msg.trace) msg.trace(level, text);
}

std::string file_name(const ftp_xml& msg) {
  std::string name(msg.fname, strnlen(msg.fname, sizeof msg.fname));
  const auto end = name.find_first_of("\r\n");
  return end == std::string::npos ? name : name.substr(0, end);
}

// One header element with its value; values are escaped like record texts.
u16 element(ftp_xml& msg, const char* name, const std::string& text) {
  unsigned char buf[64];
  xml_val v{sizeof buf, 0, buf};
  if (text.size() > sizeof buf) return XML_ESIZE;
  std::memcpy(buf, text.data(), text.size());
  v.len = static_cast<u16>(text.size());
  const u16 rc = xml_escape(v);
  return rc != XML_OK ? rc : xml_write(msg.doc, name, XML_W_ELEMENT, &v);
}

std::string version_text(const u16 v[2]) {
  return std::to_string(static_cast<short>(v[0])) + "." + std::to_string(static_cast<short>(v[1]));
}

}  // namespace

std::filesystem::path XMLFilePath(const ftp_xml& msg) {
  return msg.dir.empty() ? std::filesystem::path(file_name(msg)) : msg.dir / file_name(msg);
}

void XMLDiscard(ftp_xml& msg) {
  if (msg.doc.file) std::fclose(msg.doc.file);
  msg.doc.file = nullptr;
  std::error_code ec;
  std::filesystem::remove(XMLFilePath(msg), ec);
}

u16 XMLWriteHeader(ftp_xml& msg) {
  trace(msg, 9, "XMLWriteHeader: start of XMLWriteHeader\n");
  const std::string name = file_name(msg);
  const auto path = XMLFilePath(msg);
  std::FILE* f = name.empty() ? nullptr : std::fopen(path.c_str(), "w+b");
  if (!f) {
    const int err = name.empty() ? ENOENT : errno;
    trace(msg, 2,
          "XMLWriteHeader: fopen " + name + " failed [" + std::strerror(err) +
              "]: errno=" + std::to_string(err) + " \n");
    return QDC_E_FOPEN;
  }
  xml_docinit(msg.doc, f, name.c_str(), 0, false, XML_KIND_8BIT, "1.0");

  static const char comment[] = "<!-- Kommentar -->";
  xml_val note{sizeof comment - 1, sizeof comment - 1,
               reinterpret_cast<unsigned char*>(const_cast<char*>(comment))};
  const std::string table(msg.table, strnlen(msg.table, 4));
  // The first failure ends the header: a later write that works must not
  // make a broken file look good.
  u16 rc = xml_write(msg.doc, nullptr, XML_W_DECL, nullptr);
  if (rc == XML_OK) rc = xml_write(msg.doc, nullptr, XML_W_COMMENT, &note);
  if (rc == XML_OK) rc = xml_write(msg.doc, "zq_xmlfile", XML_W_OPEN, nullptr);
  if (rc == XML_OK) rc = xml_write(msg.doc, "zq_header", XML_W_OPEN, nullptr);
  if (rc == XML_OK) rc = element(msg, "zqxml_vers", version_text(msg.xml_vers));
  if (rc == XML_OK) rc = element(msg, "zqcom_vers", version_text(msg.com_vers));
  if (rc == XML_OK) rc = element(msg, "zq_table", table);
  if (rc == XML_OK) rc = element(msg, "zq_cmd", std::string(1, msg.cmd));
  if (rc == XML_OK) rc = element(msg, "zq_id", std::to_string(static_cast<short>(msg.scale)));
  if (rc == XML_OK) rc = xml_write(msg.doc, "zq_header", XML_W_CLOSE, nullptr);
  if (rc != XML_OK) XMLDiscard(msg);
  return rc;
}

u16 XMLWriteData(ftp_xml& msg, int mode) {
  trace(msg, 9, "XMLWriteData: start of XMLWriteData\n");
  trace(msg, 9, "XMLWriteData: modus <" + std::to_string(mode) + ">\n");
  switch (mode) {
    case XML_D_OPEN:
      return xml_write(msg.doc, "zq_data", XML_W_OPEN, nullptr);
    case XML_D_RECORD: {
      // A record is sent whole or not at all: one that does not fit is
      // refused, never cut.
      if (msg.dlen > FTP_RECVALUE) return XML_ESIZE;
      unsigned char value[FTP_RECVALUE];
      std::memcpy(value, msg.dbuf, msg.dlen);
      xml_val v{FTP_RECVALUE, msg.dlen, value};
      const u16 rc = xml_escape(v);
      return rc != XML_OK ? rc : xml_write(msg.doc, "zq_r", XML_W_ELEMENT, &v);
    }
    case XML_D_CLOSEDATA:
      return xml_write(msg.doc, "zq_data", XML_W_CLOSE, nullptr);
    case XML_D_END: {
      u16 rc = xml_write(msg.doc, "zq_xmlfile", XML_W_CLOSE, nullptr);
      const int closed = msg.doc.file ? std::fclose(msg.doc.file) : 0;
      msg.doc.file = nullptr;
      if (rc == XML_OK && closed != 0) rc = XML_EIO;  // the last bytes may not have reached the disk
      trace(msg, 9,
            "XMLWriteData: file <" + std::string(msg.doc.name) + "> closed,clerr=" + std::to_string(closed) +
                "\n");
      return rc;
    }
    default:
      return XML_OK;
  }
}
