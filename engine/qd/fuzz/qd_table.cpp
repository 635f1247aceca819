// Opens arbitrary bytes as a table file, walks every record and reads every
// field by its type, writes into the first record and appends one, lists the
// fields, then empties the table. Any overread, crash or leak is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qd/qd.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz_qd_table-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d != nullptr) std::atexit([] { ::rmdir(work_dir().c_str()); });
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

void read_field(qd_handle* h, const qd_field& f) {
  const char* sym = f.symbol;
  // A symbol may stand twice: the lookup serves the first field of that name.
  const qd_field* served = qd_field_info(h, sym);
  if (served == nullptr) return;
  std::vector<char> buf(static_cast<size_t>(qd_field_width(h, *served)) + 2);
  std::vector<unsigned char> bytes(buf.size());
  qd_bytes b{0, bytes.data()};
  qdc_int64 v{};
  i16 s;
  i32 l;
  qd_get_text(h, sym, buf.data());
  qd_get_text_raw(h, sym, buf.data());
  qd_get_bytes(h, sym, &b);
  qd_get_i64(h, sym, &v);
  qd_get_long(h, sym, &l);
  qd_get_short(h, sym, &s);
  qd_capacity(h, sym);
  qd_value_kind_any(h, sym, nullptr);
  // The value pointer has the type the field asks for.
  buf.back() = 0;
  const int t = served->type();
  const void* value = (t == QD_STRING || t == QD_VARSTR)       ? static_cast<const void*>(buf.data())
                      : (t == QD_VARDATA || t == QD_VARSTRUCT) ? static_cast<const void*>(&b)
                                                               : static_cast<const void*>(&v);
  qd_check_range(h, sym, value);
  char text[64];
  std::size_t size = sizeof text;
  qd_format_value(h, sym, text, &size, value);
}

void write_field(qd_handle* h, const qd_field& f) {
  const char* sym = f.symbol;
  unsigned char data[300] = {1, 2, 3};
  const qd_bytes b{300, data};
  const qdc_int64 v = i64_make(-123456789012LL);
  qd_put_text(h, sym, "Fuzz text that is longer than most fields are wide");
  qd_put_bytes(h, sym, &b);
  qd_put_i64(h, sym, &v);
  qd_put_long(h, sym, 70000);
  qd_put_short(h, sym, -3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = work_dir() + "/T.QD";
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  qd_lib() = qd_library{};

  if (qd_handle* h = qd_open(name)) {
    int walked = 0;
    for (qd_goto(h, -1); !qd_eof(h) && walked < 5000; qd_skip(h, 1), ++walked)
      for (const qd_field& fld : h->fields) read_field(h, fld);
    qd_goto(h, -2);
    qd_skip(h, -1);
    std::vector<char> list(108 * (static_cast<size_t>(h->field_count) + 1));
    std::size_t list_size = list.size();
    qd_list_fields(h, list.data(), &list_size);
    for (int n = 1; qd_optional_symbol(h, n) != nullptr; ++n) {
    }
    qd_goto(h, 1);
    for (const qd_field& fld : h->fields) write_field(h, fld);
    qd_append(h);
    if (!h->fields.empty()) write_field(h, h->fields.back());
    qd_reindex(h);
    qd_close(h);
  }
  int count = 0;
  std::string text;
  qd_list_wtable(name, &count, &text);
  qd_zap(name);
  std::remove(name.c_str());
  return 0;
}
