// The exchange file: writer against hand-written golden files, limits,
// reader windows and references, and round trips of random records through
// writer and reader in every encoding kind.
#include "transport/ftp/zq_xmlfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qd/qdc_charset.h"
#include "support/files.h"
#include "transport/ftp/ftp_xml.h"

namespace fs = std::filesystem;
using korvell::test::readBytes;
using korvell::test::TempDir;

namespace {

const unsigned char ESC = 27;

fs::path golden(const char* name) {
  return fs::path(KORVELL_SOURCE_DIR) / "engine/transport/ftp/tests/golden" / name;
}

xml_val text_val(std::string& s) {
  return xml_val{static_cast<u16>(s.size()), static_cast<u16>(s.size()),
                 reinterpret_cast<unsigned char*>(s.data())};
}

// A request file written through the engine's two calls.
u16 write_request(ftp_xml& msg, const fs::path& dir, const char* table, char cmd, u16 scale,
                  const std::vector<std::string>& records) {
  msg.dir = dir;
  std::memcpy(msg.table, table, 6);
  std::snprintf(msg.fname, sizeof msg.fname, "request.xml");
  msg.cmd = cmd;
  msg.scale = scale;
  u16 rc = XMLWriteHeader(msg);
  if (rc == XML_OK) rc = XMLWriteData(msg, XML_D_OPEN);
  for (const auto& r : records) {
    if (rc != XML_OK) break;
    std::memcpy(msg.dbuf, r.data(), r.size());
    msg.dlen = static_cast<u16>(r.size());
    rc = XMLWriteData(msg, XML_D_RECORD);
  }
  if (rc == XML_OK) rc = XMLWriteData(msg, XML_D_CLOSEDATA);
  if (rc == XML_OK) rc = XMLWriteData(msg, XML_D_END);
  return rc;
}

// An open document for reading a file.
struct Reader {
  xml_doc doc;
  explicit Reader(const fs::path& p) {
    xml_docinit(doc, std::fopen(p.c_str(), "rb"), "test", 0, true, 0, nullptr);
  }
  ~Reader() {
    if (doc.file) std::fclose(doc.file);
  }
  std::vector<std::string> records(u16& last) {
    std::vector<std::string> out;
    unsigned char buf[FTP_BUFSIZE];
    xml_val v{sizeof buf, 0, buf};
    for (int mode = XML_REC_FIRST;; mode = XML_REC_NEXT) {
      last = xml_readrec(doc, false, mode, v);
      if (last != XML_OK) break;
      out.emplace_back(reinterpret_cast<char*>(buf), v.len);
    }
    return out;
  }
  std::string element(const char* name) {
    unsigned char buf[64];
    xml_val v{sizeof buf, 0, buf};
    return xml_element(doc, name, v) == XML_OK ? std::string(reinterpret_cast<char*>(buf), v.len) : "?";
  }
};

fs::path write_file(const fs::path& dir, const std::string& name, const std::string& bytes) {
  korvell::test::writeBytes(dir / name, bytes);
  return dir / name;
}

// A well-formed 8-bit file around the given data part lines.
std::string file_with(const std::string& data, const std::string& tail = "") {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<zq_xmlfile>\n<zq_header>\n"
         "<zq_table>UHR </zq_table>\n<zq_cmd>n</zq_cmd>\n<zq_id>5</zq_id>\n</zq_header>\n" +
         data + tail + "</zq_xmlfile>\n";
}

}  // namespace

TEST(ZqXmlWriter, RequestFilesMatchGoldenFiles) {
  TempDir tmp;
  ftp_xml msg;
  const std::string rec =
      std::string("PLNU42") + char(ESC) + "PLTE\xe4pler \xb2 kg \"fersk\" > 2 \x93" + char(ESC);
  ASSERT_EQ(write_request(msg, tmp.path(), "PLST  ", 'S', 1, {"a<b&c", "", rec}), XML_OK);
  EXPECT_EQ(readBytes(tmp.path() / "request.xml"), readBytes(golden("plst_s_01.zqx")));
  EXPECT_EQ(msg.doc.file, nullptr);

  ftp_xml uhr;
  ASSERT_EQ(write_request(uhr, tmp.path(), "UHR   ", 'N', 5, {std::string("UUHR1700000000") + char(ESC)}),
            XML_OK);
  EXPECT_EQ(readBytes(tmp.path() / "request.xml"), readBytes(golden("uhr_n_05.zqx")));

  // Without ESC in its records the file is XML an ordinary parser takes
  // (ESC itself is no XML character: the device reads by byte patterns).
  ftp_xml plain;
  ASSERT_EQ(write_request(plain, tmp.path(), "PLST  ", 'S', 1, {"a<b&c", "\"x' > \xe4"}), XML_OK);
  const std::string check =
      std::string(KORVELL_PYTHON) +
      " -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot();"
      " print(r.find(\"zq_header/zq_table\").text, [x.text for x in r.iter(\"zq_r\")])' " +
      (tmp.path() / "request.xml").string() + " > " + (tmp.path() / "parsed").string();
  ASSERT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(readBytes(tmp.path() / "parsed"), "PLST ['a<b&c', '\"x\\' > \xc3\xa4']\n");
}

TEST(ZqXmlWriter, SixteenBitKindsMatchGoldenFiles) {
  TempDir tmp;
  for (u16 kind : {XML_KIND_UTF16LE, XML_KIND_UTF16BE}) {
    const fs::path p = tmp.path() / "piece";
    std::FILE* f = std::fopen(p.c_str(), "w+b");
    xml_doc doc;
    xml_docinit(doc, f, "piece", 0, false, kind, "1.0");
    std::string comment = "<!-- Kommentar -->";
    std::string value = std::string("x&lt;") + char(ESC) + "\xe4\x93";
    xml_val c = text_val(comment), v = text_val(value);
    EXPECT_EQ(xml_write(doc, nullptr, XML_W_DECL, nullptr), XML_OK);
    EXPECT_EQ(xml_write(doc, nullptr, XML_W_COMMENT, &c), XML_OK);
    EXPECT_EQ(xml_write(doc, "zq_r", XML_W_ELEMENT, &v), XML_OK);
    std::fclose(f);
    EXPECT_EQ(readBytes(p),
              readBytes(golden(kind == XML_KIND_UTF16LE ? "piece_kind2.zqx" : "piece_kind3.zqx")));
  }
}

TEST(ZqXmlWriter, LimitsRefuseAndWriteNothing) {
  TempDir tmp;
  // A record that fits only unescaped is refused whole; so is one longer
  // than the value; the file is left as it was.
  ftp_xml msg;
  std::snprintf(msg.fname, sizeof msg.fname, "plst__01.S00");
  std::memcpy(msg.table, "PLST  ", 6);
  msg.dir = tmp.path();
  ASSERT_EQ(XMLWriteHeader(msg), XML_OK);
  ASSERT_EQ(XMLWriteData(msg, XML_D_OPEN), XML_OK);
  std::fflush(msg.doc.file);
  const auto before = fs::file_size(tmp.path() / "plst__01.S00");
  struct Case {
    std::string text;
    u16 rc;
  };
  const Case cases[] = {
      {std::string(3996, 'x') + "&", XML_ESIZE},  // 4001 escaped
      {std::string(4001, 'x'), XML_ESIZE},        // over the value before escaping
      {std::string(FTP_BUFSIZE, 'x'), XML_ESIZE},
  };
  for (const auto& c : cases) {
    std::memcpy(msg.dbuf, c.text.data(), c.text.size());
    msg.dlen = static_cast<u16>(c.text.size());
    EXPECT_EQ(XMLWriteData(msg, XML_D_RECORD), c.rc) << c.text.size();
  }
  std::fflush(msg.doc.file);
  EXPECT_EQ(fs::file_size(tmp.path() / "plst__01.S00"), before);
  // Exactly 4000 after escaping fits.
  const std::string fits = std::string(3995, 'x') + "&";
  std::memcpy(msg.dbuf, fits.data(), fits.size());
  msg.dlen = static_cast<u16>(fits.size());
  EXPECT_EQ(XMLWriteData(msg, XML_D_RECORD), XML_OK);
  XMLDiscard(msg);
  EXPECT_FALSE(fs::exists(tmp.path() / "plst__01.S00"));

  char tag[40];
  EXPECT_EQ(xml_mktag(std::string(27, 'a').c_str(), tag, false), XML_OK);
  EXPECT_EQ(xml_mktag(std::string(28, 'a').c_str(), tag, false), XML_ETAG);
  EXPECT_EQ(xml_mktag("", tag, true), XML_ETAG);

  std::FILE* f = std::fopen((tmp.path() / "x").c_str(), "w+b");
  xml_doc doc;
  xml_docinit(doc, f, "x", 0, false, 0, "1.0");
  std::string big(XML_VALUEMAX + 1, 'v');
  xml_val v = text_val(big);
  EXPECT_EQ(xml_write(doc, "zq_r", XML_W_ELEMENT, &v), XML_EVALUE);
  EXPECT_EQ(xml_write(doc, "zq_data", XML_W_OPEN, nullptr), XML_OK);
  EXPECT_EQ(xml_write(doc, nullptr, XML_W_DECL, nullptr), XML_EVALUE);  // not into a non-empty file
  std::fclose(f);

  // A request file that cannot be created.
  ftp_xml bad;
  bad.dir = tmp.path() / "missing-folder";
  std::snprintf(bad.fname, sizeof bad.fname, "plst__01.S00");
  EXPECT_EQ(XMLWriteHeader(bad), QDC_E_FOPEN);
}

TEST(ZqXmlReader, HeadRecordsAndWindows) {
  TempDir tmp;
  // The golden request reads back: header values and the records, the empty
  // one skipped.
  {
    Reader r(golden("plst_s_01.zqx"));
    ASSERT_EQ(xml_readhead(r.doc), XML_OK);
    EXPECT_EQ(r.doc.kind, XML_KIND_8BIT);
    EXPECT_STREQ(r.doc.version, "1.0");
    EXPECT_STREQ(r.doc.encoding, "ISO-8859-1");
    EXPECT_EQ(r.doc.standalone, 1);
    EXPECT_EQ(r.element("zq_table"), "PLST");
    EXPECT_EQ(r.element("zq_cmd"), "S");
    EXPECT_EQ(r.element("zq_id"), "1");
    u16 last = 0;
    const auto recs = r.records(last);
    EXPECT_EQ(last, XML_EOF);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0], "a<b&c");
    EXPECT_EQ(recs[1],
              std::string("PLNU42") + char(ESC) + "PLTE\xe4pler \xb2 kg \"fersk\" > 2 \x93" + char(ESC));
  }
  struct Case {
    const char* what;
    std::string bytes;
    u16 head;
    std::vector<std::string> records;
    u16 kind = XML_KIND_8BIT;
  };
  const std::string decl = "<?xml version=\"1.0\"?>\n";
  const std::string hdr = "<zq_xmlfile>\n<zq_header>\n<zq_id>5</zq_id>\n</zq_header>\n";
  const Case cases[] = {
      {"empty and one-character records",
       file_with("<zq_data>\n<zq_r>a</zq_r><zq_r></zq_r>\n<zq_r>bc</zq_r>\n</zq_data>\n"),
       XML_OK,
       {"a", "bc"}},
      {"header without data part", file_with(""), XML_OK, {}},
      {"end of data part more than 1000 bytes before the end",
       file_with("<zq_data>\n<zq_r>a</zq_r>\n</zq_data>\n", "<!--" + std::string(1100, ' ') + "-->\n"),
       XML_EIO,
       {}},
      {"a tag behind a broken partial match",
       file_with("<zq_data>\n<<zq_r>ab</zq_r>\n</zq_data>\n"),
       XML_OK,
       {"ab"}},
      {"FE BB BF is the 8-bit kind with mark",
       "\xfe\xbb\xbf" + decl + hdr + "<zq_data><zq_r>q</zq_r></zq_data>\n</zq_xmlfile>\n",
       XML_OK,
       {"q"},
       XML_KIND_8BITMARK},
      {"EF BB BF is no mark", "\xef\xbb\xbf" + decl + hdr + "</zq_xmlfile>\n", XML_OK, {}, XML_KIND_8BIT},
      {"declaration too far in", std::string(100, ' ') + decl + hdr + "</zq_xmlfile>\n", XML_ENOTFOUND, {}},
      {"version missing", "<?xml encoding=\"x\"?>\n" + hdr + "</zq_xmlfile>\n", XML_ENOTFOUND, {}},
      {"empty declaration", "<?xml?>\n" + hdr + "</zq_xmlfile>\n", XML_ENOTFOUND, {}},
      {"no root", decl + "<zq_header></zq_header>\n", XML_EIO, {}},
      {"too short for a mark", "<?", XML_EIO, {}},
      {"header never closed", decl + "<zq_xmlfile>\n<zq_header>\n<zq_id>5", XML_EIO, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(write_file(tmp.path(), "case", c.bytes));
    EXPECT_EQ(xml_readhead(r.doc), c.head);
    EXPECT_EQ(r.doc.kind, c.kind);
    u16 last = 0;
    EXPECT_EQ(r.records(last), c.records);
    EXPECT_EQ(last, XML_EOF);
  }
  {  // declaration details
    Reader r(
        write_file(tmp.path(), "decl", "<?xml version=\"1.0\" encoding=\"X\"?>\n" + hdr + "</zq_xmlfile>\n"));
    std::strcpy(r.doc.encoding, "before");
    ASSERT_EQ(xml_readhead(r.doc), XML_OK);
    EXPECT_STREQ(r.doc.encoding, "before");  // a one-character name is not taken
    EXPECT_EQ(r.doc.standalone, 1);          // no standalone means yes
    Reader n(write_file(tmp.path(), "decl2",
                        "<?xml version=\"1.0\" standalone=\"no\"?>\n" + hdr + "</zq_xmlfile>\n"));
    ASSERT_EQ(xml_readhead(n.doc), XML_OK);
    EXPECT_EQ(n.doc.standalone, 0);
  }
}

TEST(ZqXmlReader, RecordsWithHeaderAndCutRecords) {
  TempDir tmp;
  Reader r(write_file(tmp.path(), "f",
                      file_with("<zq_data>\n<zq_r>abcdef</zq_r>\n<zq_r>gh</zq_r>\n</zq_data>\n")));
  ASSERT_EQ(xml_readhead(r.doc), XML_OK);
  std::memcpy(r.doc.rh_table, "UHR\0\0\0", 6);
  r.doc.rh_cmd = 'n';
  r.doc.rh_scale[0] = '5';
  unsigned char buf[64];
  xml_val v{sizeof buf, 0, buf};
  ASSERT_EQ(xml_readrec(r.doc, true, XML_REC_FIRST, v), XML_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), v.len),
            "UHR   \x1bn05\x1b"
            "abcdef");
  // The same record again, into a value too small: cut and reported.
  xml_val small{4, 0, buf};
  EXPECT_EQ(xml_readrec(r.doc, false, XML_REC_AGAIN, small), XML_ESIZE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), small.len), "abcd");
  xml_val tiny{1, 0, buf};
  EXPECT_EQ(xml_readrec(r.doc, false, XML_REC_NEXT, tiny), XML_ESIZE);  // no room at all
  EXPECT_EQ(xml_readrec(r.doc, false, XML_REC_NEXT, v), XML_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), v.len), "gh");
  EXPECT_EQ(xml_readrec(r.doc, false, XML_REC_NEXT, v), XML_EOF);
}

TEST(ZqXmlReader, References) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#65;&#x41;&#1065;&#x141;", "AAAA"},  // only the last 3 decimal / 2 hex digits count
      {"&#300;", ","},                        // modulo 256
      {"&lt x", "&lt x"},                     // a name needs its ";"
      {"&#0000000065;", "&#0000000065;"},     // ";" not within ten characters
      {"&#;&#x;&#6a;&#xg1;", "&#;&#x;&#6a;&#xg1;"},
      {"a&b", "a&b"},
      {"&", "&"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    xml_val v = text_val(s);
    EXPECT_EQ(xml_unescape(v), XML_OK);
    EXPECT_EQ(std::string(s.data(), v.len), c.out) << c.in;
  }
}

TEST(ZqXmlReader, CheckHeaderTellsExchangeFilesApart) {
  TempDir tmp;
  u16 kind = 7;
  EXPECT_EQ(XMLCheckHeader(golden("uhr_n_05.zqx").c_str(), kind), XML_OK);
  EXPECT_EQ(kind, 3);
  kind = 7;
  const std::string table("\x02\x00QD table\x00\x00\x01\xff\xfe", 15);
  EXPECT_NE(XMLCheckHeader(write_file(tmp.path(), "PLST.QD", table).c_str(), kind), XML_OK);
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(XMLCheckHeader((tmp.path() / "none").c_str(), kind), QDC_E_FOPEN);
}

// Random records of every character that has an equivalent in the file's
// encoding (ESC, the markup characters and the upper half included) come
// back unchanged from every kind.
TEST(ZqXmlRoundTrip, ThousandRandomRecordsEveryKind) {
  TempDir tmp;
  std::mt19937 rng(20261212);
  for (u16 kind = 0; kind <= 3; ++kind) {
    SCOPED_TRACE(kind);
    std::vector<unsigned char> alphabet;
    for (int c = 1; c < 256; ++c) {
      u16 ucs = 0;
      u8 b = 0;
      const bool wide = kind >= 2;
      const bool mapped = wide ? cp_to_ucs(static_cast<u8>(c), 0, 0, ucs) == CP_OK
                               : cp_map8(static_cast<u8>(c), 0, 0, b) == CP_OK && (c < 128 || b != 0x01);
      if (mapped) alphabet.push_back(static_cast<unsigned char>(c));
    }
    ASSERT_GT(alphabet.size(), 200u);
    std::vector<std::string> records;
    for (int i = 0; i < 1000; ++i) {
      std::string r(1 + rng() % 300, ' ');
      for (auto& ch : r) ch = static_cast<char>(alphabet[rng() % alphabet.size()]);
      if (i % 7 == 0) r[rng() % r.size()] = static_cast<char>(ESC);
      records.push_back(r);
    }
    const fs::path p = tmp.path() / ("kind" + std::to_string(kind));
    std::FILE* f = std::fopen(p.c_str(), "w+b");
    xml_doc w;
    xml_docinit(w, f, "rt", 0, false, kind, "1.0");
    ASSERT_EQ(xml_write(w, nullptr, XML_W_DECL, nullptr), XML_OK);
    ASSERT_EQ(xml_write(w, "zq_xmlfile", XML_W_OPEN, nullptr), XML_OK);
    ASSERT_EQ(xml_write(w, "zq_header", XML_W_OPEN, nullptr), XML_OK);
    ASSERT_EQ(xml_write(w, "zq_header", XML_W_CLOSE, nullptr), XML_OK);
    ASSERT_EQ(xml_write(w, "zq_data", XML_W_OPEN, nullptr), XML_OK);
    for (auto r : records) {
      unsigned char buf[FTP_RECVALUE];
      std::memcpy(buf, r.data(), r.size());
      xml_val v{sizeof buf, static_cast<u16>(r.size()), buf};
      ASSERT_EQ(xml_escape(v), XML_OK);
      ASSERT_EQ(xml_write(w, "zq_r", XML_W_ELEMENT, &v), XML_OK);
    }
    ASSERT_EQ(xml_write(w, "zq_data", XML_W_CLOSE, nullptr), XML_OK);
    ASSERT_EQ(xml_write(w, "zq_xmlfile", XML_W_CLOSE, nullptr), XML_OK);
    std::fclose(f);

    Reader r(p);
    ASSERT_EQ(xml_readhead(r.doc), XML_OK);
    EXPECT_EQ(r.doc.kind, kind);
    u16 last = 0;
    const auto back = r.records(last);
    EXPECT_EQ(last, XML_EOF);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(back[i], records[i]) << i;
  }
}
