// gendelivery: writes an article delivery file of N articles.
//
//   gendelivery N FILE [--encoding ENC] [--change-every K] [--first-plu P] [--id TEXT] [--texts short|full]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "delivery_generator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: gendelivery N FILE [--encoding UTF-8|ISO-8859-1|windows-1252] [--change-every K] "
                 "[--first-plu P] [--id TEXT] [--texts short|full]\n");
    return 2;
  }
  gendelivery::Options o;
  char* end = nullptr;
  o.articles = std::strtoll(argv[1], &end, 10);
  if (*end != '\0' || o.articles < 0) return std::fprintf(stderr, "gendelivery: N must be a number\n"), 2;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return std::fprintf(stderr, "gendelivery: %s needs a value\n", a.c_str()), 2;
    const std::string v = argv[++i];
    if (a == "--encoding")
      o.encoding = v;
    else if (a == "--change-every")
      o.changeEvery = std::atoll(v.c_str());
    else if (a == "--first-plu")
      o.firstPlu = std::atoll(v.c_str());
    else if (a == "--id")
      o.identifier = v;
    else if (a == "--texts" && (v == "short" || v == "full"))
      o.fullTexts = v == "full";
    else if (a == "--texts")
      return std::fprintf(stderr, "gendelivery: --texts is short or full\n"), 2;
    else
      return std::fprintf(stderr, "gendelivery: unknown option %s\n", a.c_str()), 2;
  }
  if (!gendelivery::writeDelivery(argv[2], o)) {
    std::fprintf(stderr, "gendelivery: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
