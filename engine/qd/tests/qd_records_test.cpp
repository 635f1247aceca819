// The record layer: positioning and its flags, the lazily built index, append,
// blank records, field defaults, and records outside the format.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <regex>

#include "qd/qd.h"
#include "qd/tests/qd_test_support.h"

namespace {

namespace fs = std::filesystem;
using qdtest::read_bytes;
using qdtest::TempDir;

std::string numbered(int n, int form = 2946) {
  std::string records;
  for (int i = 1; i <= n; ++i)
    records += std::string(i > 1 ? "," : "") + "{\"NUMR\": " + std::to_string(i) + ", \"NAME\": \"rec" +
               std::string(static_cast<size_t>(i % 5), 'x') + "\"}";
  return "{\"header_size\": " + std::to_string(form) +
         R"(, "trim_last": true, "fields": [{"symbol": "NUMR", "length": 6, "type": "INTEGER", "optional": 1},
                {"symbol": "NAME", "length": 12, "type": "STRING", "optional": 1}], "records": [)" +
         records + "]}";
}

i32 numr(qd_handle* h) {
  i32 v = -1;
  EXPECT_EQ(qd_get_long(h, "NUMR", &v), 0);
  return v;
}

class QdRecords : public ::testing::Test {
 protected:
  void SetUp() override { qd_lib() = qd_library{}; }
  qd_handle* open_numbered(int n) {
    qdtest::python_write(numbered(n), table);
    qd_handle* h = qd_open(table);
    EXPECT_NE(h, nullptr);
    return h;
  }
  TempDir dir;
  std::string table = dir / "NUM.QD";
};

TEST_F(QdRecords, GotoAndSkipEndWhereTheFlagsSay) {
  qd_handle* h = open_numbered(5);
  ASSERT_NE(h, nullptr);
  qd_goto(h, -2);
  EXPECT_EQ(numr(h), 5);
  qd_goto(h, -1);
  EXPECT_EQ(numr(h), 1);
  qd_goto(h, 3);
  qd_goto(h, 0);  // below 1: record 1, before first
  EXPECT_EQ(qd_record_number(h), 1);
  EXPECT_EQ(qd_bof(h), 1);
  EXPECT_EQ(qd_eof(h), 0);
  qd_goto(h, 4);
  qd_goto(h, 6);  // past last: the number stays, the buffer is a blank record
  EXPECT_EQ(qd_record_number(h), 4);
  EXPECT_EQ(qd_eof(h), 1);
  EXPECT_EQ(qd_bof(h), 0);
  EXPECT_EQ(numr(h), 0);
  qd_skip(h, -1);  // leaving the blank record goes back to the last
  EXPECT_EQ(numr(h), 5);
  EXPECT_EQ(qd_eof(h), 0);
  qd_skip(h, -2);
  EXPECT_EQ(numr(h), 3);
  EXPECT_EQ(qd_close(h), 0);
}

TEST_F(QdRecords, TheIndexGrowsOnlyAsFarAsARecordIsReached) {
  qd_handle* h = open_numbered(150);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->index_entries, 1);
  qd_goto(h, 100);
  EXPECT_EQ(numr(h), 100);
  EXPECT_EQ(h->index_entries, 100);
  ASSERT_EQ(qd_sync(h), 0);
  const auto index = read_bytes(dir / "NUM.###");
  ASSERT_EQ(index.size(), 400u);
  // Entry k is the offset of record k, as the independent reader finds it.
  const std::string json = qdtest::runCommand(qdtest::qdfile() + " dump " + qdtest::quote(table)).out;
  std::vector<u32> offsets;
  const std::regex re("\"offset\": ([0-9]+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), re); it != std::sregex_iterator(); ++it)
    offsets.push_back(static_cast<u32>(std::stoul((*it)[1])));
  ASSERT_EQ(offsets.size(), 150u);
  for (size_t k = 0; k < 100; ++k) {
    const u32 entry = index[4 * k] | index[4 * k + 1] << 8 | index[4 * k + 2] << 16 |
                      static_cast<u32>(index[4 * k + 3]) << 24;
    EXPECT_EQ(entry, offsets[k]) << "entry " << k + 1;
  }
  qd_goto(h, 50);
  EXPECT_EQ(numr(h), 50);
  EXPECT_EQ(h->index_entries, 100);
  EXPECT_EQ(qd_close(h), 0);
}

TEST_F(QdRecords, AnAppendedRecordCountsAtOnceAndReachesTheFileAtWriteBack) {
  qd_handle* h = open_numbered(3);
  ASSERT_NE(h, nullptr);
  const auto size = fs::file_size(table);
  ASSERT_EQ(qd_append(h), 0);
  EXPECT_EQ(qd_record_count(h), 4);
  EXPECT_EQ(qd_record_number(h), 4);
  EXPECT_EQ(h->current_offset, size);
  EXPECT_EQ(read_bytes(table)[2942], 3);
  ASSERT_EQ(qd_put_long(h, "NUMR", 44), 0);
  ASSERT_EQ(qd_put_text(h, "NAME", "fourth"), 0);
  ASSERT_EQ(qd_append(h), 0);  // writes the first one back
  EXPECT_EQ(read_bytes(table)[2942], 4);
  ASSERT_EQ(qd_discard(h, 1), 0);  // the second stays counted, blank
  ASSERT_EQ(qd_close(h), 0);
  const auto dump = qdtest::python_dump(table);
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.records, 5);
  EXPECT_EQ(dump.values.at({4, "NUMR"}), "44");
  EXPECT_EQ(dump.values.at({4, "NAME"}), "\"fourth\"");
  EXPECT_EQ(dump.values.at({5, "NUMR"}), "0");
}

TEST_F(QdRecords, DiscardDropsTheChangesOfTheCurrentRecord) {
  qd_handle* h = open_numbered(3);
  ASSERT_NE(h, nullptr);
  qd_goto(h, 2);
  ASSERT_EQ(qd_put_long(h, "NUMR", 99), 0);
  ASSERT_EQ(qd_discard(h, 1), 0);
  EXPECT_EQ(numr(h), 2);
  qd_goto(h, 3);
  qd_goto(h, 2);
  EXPECT_EQ(numr(h), 2);
  // Dropped without reading again: the change is gone once the record is reached anew.
  ASSERT_EQ(qd_put_long(h, "NUMR", 77), 0);
  ASSERT_EQ(qd_discard(h, 0), 0);
  qd_goto(h, 3);
  qd_goto(h, 2);
  EXPECT_EQ(numr(h), 2);
  EXPECT_EQ(qd_close(h), 0);
  EXPECT_EQ(qdtest::python_dump(table).values.at({2, "NUMR"}), "2");
}

TEST_F(QdRecords, ReadingOnAcrossManyWindowsSeesEveryRecordAndEveryWriteBack) {
  // About 100 KB of records: the walk fills the read-ahead window again and
  // again, with records lying across its ends.
  constexpr int kCount = 5000;
  qd_handle* h = open_numbered(kCount);
  ASSERT_NE(h, nullptr);
  int seen = 0;
  for (qd_goto(h, -1); !qd_eof(h); qd_skip(h, 1)) {
    ++seen;
    ASSERT_EQ(numr(h), seen);
    if (seen % 7 == 0) {
      ASSERT_EQ(qd_put_long(h, "NUMR", -seen), 0);
    }
  }
  EXPECT_EQ(seen, kCount);
  // Back over the same bytes, now changed through the window and the file.
  for (int n = kCount; n >= 1; n -= 13) {
    qd_goto(h, n);
    ASSERT_EQ(numr(h), n % 7 == 0 ? -n : n) << n;
  }
  ASSERT_EQ(qd_append(h), 0);
  ASSERT_EQ(qd_put_long(h, "NUMR", kCount + 1), 0);
  ASSERT_EQ(qd_close(h), 0);
  const auto dump = qdtest::python_dump(table);
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.records, kCount + 1);
  for (int n : {1, 7, 4999, 4998, 5000}) {
    EXPECT_EQ(dump.values.at({n, "NUMR"}), std::to_string(n % 7 == 0 ? -n : n)) << n;
  }
  EXPECT_EQ(dump.values.at({kCount + 1, "NUMR"}), std::to_string(kCount + 1));
}

TEST_F(QdRecords, BlankRecordsShortenOnlyAPlainLastTextOrCountedField) {
  struct Case {
    const char* fields;
    int shorter;
  };
  const Case cases[] = {
      {R"({"symbol": "A", "length": 4, "type": "INTEGER"}, {"symbol": "B", "length": 20, "type": "STRING"})",
       19},
      {R"({"symbol": "A", "length": 4, "type": "INTEGER"}, {"symbol": "B", "length": 20, "type": "VARSTR"})",
       19},
      {R"({"symbol": "A", "length": 4, "type": "INTEGER"}, {"symbol": "B", "length": 20, "type": "VARDATA"})",
       18},
      {R"({"symbol": "A", "length": 4, "type": "INTEGER"}, {"symbol": "B", "length": 20, "type": "STRING", "optional": 1})",
       0},
      {R"({"symbol": "B", "length": 20, "type": "STRING"}, {"symbol": "A", "length": 4, "type": "INTEGER"})",
       0},
      {R"({"symbol": "B", "length": 20, "type": "VARDATA"}, {"symbol": "A", "length": 4, "type": "INTEGER"})",
       0},
  };
  for (const Case& c : cases) {
    qdtest::python_write(std::string(R"({"header_size": 1346, "fields": [)") + c.fields + "]}", table);
    qd_handle* h = qd_open(table);
    ASSERT_NE(h, nullptr);
    const int blklen = 22;
    EXPECT_EQ(h->record[0] | h->record[1] << 8, blklen + 2 - c.shorter) << c.fields;
    qd_close(h);
  }
}

TEST_F(QdRecords, FieldDefaultsByTypeAndDigits) {
  struct Case {
    int type, length;
    std::int64_t max_in, min, max;
    int length_out;
  };
  const std::int64_t i64min = std::numeric_limits<std::int64_t>::min(),
                     i64max = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {QD_GELD, 4, 0, -32768, 32767, 4},
      {QD_INTEGER, 9, 0, -2147483648LL, 2147483647LL, 9},
      {QD_GEWICHT, 12, 0, i64min, i64max, 12},
      {QD_INTBFEX, 0, 40000, 0, 40000, 9},
      {QD_INTBFEX, 0, 100, 0, 100, 4},
      {QD_INTBFHX, 0, 17, 0, 17, 9},
      {QD_INTBFDB, 0, 16, 0, 16, 4},
      {QD_STRING, 30, 0, 0, 30, 30},
      {QD_DATUM, 4, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    qd_field f;
    f.attr = static_cast<u32>(c.type) << 12;
    f.length = static_cast<i16>(c.length);
    f.max = i64_make(c.max_in);
    qd_field_defaults(&f);
    EXPECT_EQ(i64_value(f.min), c.min) << c.type << "/" << c.length;
    EXPECT_EQ(i64_value(f.max), c.max) << c.type << "/" << c.length;
    EXPECT_EQ(f.length, c.length_out) << c.type << "/" << c.length;
  }
}

TEST_F(QdRecords, ATableEndsWhereItsRecordsLeaveTheFormat) {
  qdtest::python_write(numbered(10), table);
  auto bytes = read_bytes(table);
  // Truncated: the header counts 10 records, the file holds 7 and a piece.
  std::vector<unsigned char> cut = bytes;
  size_t off = 2946;
  for (int i = 0; i < 7; ++i) off += cut[off] | cut[off + 1] << 8;
  cut.resize(off + 5);
  qdtest::write_bytes(table, cut);
  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr);
  int n = 0;
  for (; !qd_eof(h); qd_skip(h, 1)) ++n;
  EXPECT_EQ(n, 7);
  EXPECT_EQ(qd_error(), QD_ERR_READ);
  qd_goto(h, 9);
  EXPECT_EQ(qd_eof(h), 1);
  EXPECT_EQ(numr(h), 0);  // a blank record, not the bytes of record 7
  qd_close(h);
  EXPECT_EQ(read_bytes(table), cut);

  // Length words 0, 1 and above the record length end the table at that record.
  for (unsigned bad : {0u, 1u, 24u + 3u, 0xFFFFu}) {
    std::vector<unsigned char> b = bytes;
    size_t at = 2946;
    for (int i = 0; i < 4; ++i) at += b[at] | b[at + 1] << 8;
    b[at] = static_cast<unsigned char>(bad);
    b[at + 1] = static_cast<unsigned char>(bad >> 8);
    qdtest::write_bytes(table, b);
    h = qd_open(table);
    ASSERT_NE(h, nullptr);
    qd_goto(h, 7);
    EXPECT_EQ(qd_eof(h), 1) << bad;
    qd_goto(h, 4);
    EXPECT_EQ(numr(h), 4) << bad;
    qd_goto(h, 5);
    EXPECT_EQ(qd_eof(h), 1) << bad;
    qd_close(h);
    EXPECT_EQ(read_bytes(table), b) << bad;
  }
}

TEST_F(QdRecords, ReindexRebuildsEveryEntryAndReturnsToTheCurrentRecord) {
  qd_handle* h = open_numbered(20);
  ASSERT_NE(h, nullptr);
  qd_goto(h, 7);
  qdtest::write_text(dir / "NUM.###", "garbage");
  ASSERT_EQ(qd_reindex(h), 0);
  EXPECT_EQ(qd_record_number(h), 7);
  EXPECT_EQ(numr(h), 7);
  EXPECT_EQ(h->index_entries, 20);
  ASSERT_EQ(qd_sync(h), 0);
  EXPECT_EQ(fs::file_size(dir / "NUM.###"), 80u);
  EXPECT_EQ(qd_close(h), 0);
}

TEST_F(QdRecords, ReindexOfATableWhoseHeaderChangedFailsAndCloseStillDeletesTheIndex) {
  qd_handle* h = open_numbered(3);
  ASSERT_NE(h, nullptr);
  auto bytes = read_bytes(table);
  bytes[0] = 1346 & 0xFF;  // another program made it a table of another form
  bytes[1] = 1346 >> 8;
  qdtest::write_bytes(table, bytes);
  EXPECT_EQ(qd_reindex(h), -1);
  EXPECT_EQ(qd_error(), QD_ERR_HEADER);
  ASSERT_TRUE(fs::exists(dir / "NUM.###"));
  qd_close(h);
  EXPECT_FALSE(fs::exists(dir / "NUM.###"));
}

TEST_F(QdRecords, AHeaderCountBeyondTheFileReservesNoMoreThanTheFileHolds) {
  qdtest::python_write(numbered(3), table);
  auto bytes = read_bytes(table);
  for (int i = 0; i < 4; ++i) bytes[2942 + static_cast<size_t>(i)] = i < 3 ? 0xFF : 0x7F;  // 2^31 - 1
  qdtest::write_bytes(table, bytes);
  qd_handle* h = qd_open(table);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(qd_record_count(h), std::numeric_limits<i32>::max());
  qd_goto(h, -2);  // the last record the header claims
  EXPECT_EQ(qd_eof(h), 1);
  EXPECT_EQ(qd_error(), QD_ERR_READ);
  EXPECT_LE(h->index.capacity(), fs::file_size(table));
  EXPECT_EQ(qd_close(h), 0);
}

TEST_F(QdRecords, AWriteThatFailsIsReportedAtSyncAndClose) {
  qd_handle* h = open_numbered(3);
  ASSERT_NE(h, nullptr);
  // Let the file grow by no more than a few bytes.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = static_cast<rlim_t>(fs::file_size(table) + 4);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_EQ(qd_append(h), 0);
  ASSERT_EQ(qd_put_text(h, "NAME", "no room"), 0);
  qd_lib().error = 0;
  const int sync = qd_sync(h);
  const int close = qd_close(h);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(sync, -1);
  EXPECT_EQ(close, -1);
  EXPECT_EQ(qd_error(), QD_ERR_OPEN);
  // The header still counts the records that are whole.
  const auto d = qdtest::python_dump(table);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.records, 3);
}

}  // namespace
