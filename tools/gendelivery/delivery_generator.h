// Writes article delivery files of the store system's form, for tests,
// benchmarks and the demo.
#pragma once

#include <filesystem>
#include <string>

namespace gendelivery {

struct Options {
  long long articles = 100;
  // "UTF-8", "ISO-8859-1" or "windows-1252": the declared and written encoding.
  std::string encoding = "UTF-8";
  // Every article whose number is a multiple of changeEvery gets another
  // price (0: none); a second file with the same seed and changeEvery 100
  // changes 1% of the articles.
  long long changeEvery = 0;
  // First PLU.
  long long firstPlu = 1000;
  std::string identifier = "DOC-0001";
  // Every text at the length a store's articles carry: a declaration of
  // some 400 characters with its allergens in bold, an allergen text, a
  // preparation text of two lines, a serving text, a free text and three
  // label texts (false: the short texts of the first deliveries).
  bool fullTexts = false;
};

// Writes the file; false when it cannot be written.
bool writeDelivery(const std::filesystem::path& file, const Options& o);

}  // namespace gendelivery
