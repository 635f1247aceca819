#include "tablerows.h"

#include <algorithm>
#include <cctype>

#include "textlength.h"

namespace korcom {

std::string fyllNuller(std::string_view text, int length) {
  std::string r(text);
  // A negative number keeps its sign in front of the zeros ("-3450" in six
  // places is "-03450"): zeros before the sign make no number at all.
  const std::size_t at = !r.empty() && r[0] == '-' ? 1 : 0;
  if (static_cast<int>(r.size()) < length) r.insert(at, static_cast<std::size_t>(length) - r.size(), '0');
  return r;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to, bool ignoreCase) {
  if (from.empty()) return text;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // The leftmost occurrence at or after `at`, or npos.
  auto next = [&](std::size_t at) -> std::size_t {
    if (!ignoreCase) return text.find(from, at);
    const auto it =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), from.begin(), from.end(), eq);
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
  };
  std::size_t hit = next(0);
  // Most texts hold no occurrence: they go back as they came, uncopied.
  if (hit == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  do {
    out.append(text, done, hit - done);
    out += to;
    done = hit + from.size();
    hit = next(done);
  } while (hit != std::string::npos);
  out.append(text, done);
  return out;
}

std::string tableSafe(std::string_view value, std::string_view separator) {
  std::string t(value);
  if (t.find_first_of("\r\n") != std::string::npos) {
    t = replaceAll(std::move(t), "\r\n", "<LF>");
    t = replaceAll(std::move(t), "\n", "<LF>");
    t = replaceAll(std::move(t), "\r", "<LF>");
  }
  if (t.find(separator) != std::string::npos) t = replaceAll(std::move(t), separator, " ");
  return t;
}

std::string plstRecord(const GlobalSettings& g, std::string_view nesteetiketttxt, const Article& a) {
  constexpr std::string_view kSep = kTableSeparator;
  auto f = [](std::string_view v) { return tableSafe(v, kTableSeparator); };
  const std::string& plu = a[ArtikkelPLU];
  std::string r;
  r += f(a[ArtikkelStatus]);
  r += kSep;
  r += fyllNuller(f(plu), 4);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelPrisink]), 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelPriseks]), 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelTara]), 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelHoldb]), 3);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelVekttype]), 1);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelOppr]), 1);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelOpprLayout]), 1);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelTrykk]), 6);
  r += kSep;
  // The text reference list.
  const std::string p = f(plu);
  r += fyllNuller("1" + p, 6);
  r += fyllNuller(f(a[ArtikkelTrykkTekst]), 6);
  for (const char* k : {"3", "4", "5", "6", "7", "8"}) r += fyllNuller(k + p, 6);
  r += a[ArtikkelOkologi] != "0" ? fyllNuller("9" + p, 6) : fyllNuller("0", 6);
  r += fyllNuller("10" + p, 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelDebio]), 1);
  r += fyllNuller(f(a[ArtikkelNokkelhull]), 1);
  r += fyllNuller(f(a[ArtikkelGenmod]), 1);
  r += kSep;
  // Field 13: the label text.
  r += f(g.EnhetFontArtikkelZQ);
  r += f(a[norLabelText1] + "<LF>^04;" + a[norLabelText2]);
  const int limit = declarationLengthLimit(g.EnhetMaxTegnEtikett, a[ArtikkelNavn]);
  if (static_cast<long long>(textLength(a[ArtikkelDeklarasjon])) > limit) {
    r += "<LF><LF>^Ac;";
    r += f(g.EnhetFontDeklarasjonZQ);
    r += f(nesteetiketttxt);
  }
  r += "\r\n";
  return r;
}

namespace {

constexpr std::size_t kPartLength = 1400;

std::string lineBreaks(std::string t) {
  t = replaceAll(std::move(t), "\n", "<LF>^Al;");
  return replaceAll(std::move(t), "\r", "<LF>^Al;");
}

// Divides the declaration text at blanks into parts of about 1400
// characters: the word at which the running piece reaches the length begins
// the next part. Every part is kept (the scale gets the second and later ones
// in text 2), and the division never looks for a marker inside the text.
std::vector<std::string> divide(const std::string& text) {
  std::vector<std::string> parts(1);
  std::size_t piece = 0;  // characters of the running piece
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    piece += textLength(word) + 1;
    if (piece < kPartLength) {
      parts.back() += word + " ";
    } else {
      parts.emplace_back(word + " ");
      piece = 0;
    }
    start = end + 1;
  }
  return parts;
}

std::string bold(std::string t) {
  t = replaceAll(std::move(t), "<b>", "^b+", true);
  return replaceAll(std::move(t), "</b>", "^b-", true);
}

}  // namespace

std::vector<AtstText> atstTexts(const GlobalSettings& g, std::string_view xmlVersjon, Article& a) {
  // The declaration font of the texts is always "^04;".
  const std::string declarationFont = "^04;";

  // Line breaks. The allergen text is treated like the others, so that a
  // line break in it cannot split its record.
  for (Slot k : {ArtikkelDeklarasjon, ArtikkelNorPrepare, ArtikkelNorServe, ArtikkelNorFree, norLabelText1,
                 norLabelText2, ArtikkelAllerg}) {
    a[k] = lineBreaks(std::move(a[k]));
  }

  // Separators.
  if (!a[norLabelText2].empty()) a[norLabelText2] += "<LF><LF>^Al;";
  if (!a[ArtikkelNorPrepare].empty()) a[ArtikkelNorPrepare] += "<LF>^Al;";
  if (!a[ArtikkelNorServe].empty()) a[ArtikkelNorServe] += "<LF>^Al;";
  if (!a[ArtikkelAllerg].empty()) a[ArtikkelAllerg] = "^Al;<LF><LF>" + a[ArtikkelAllerg];

  // The declaration text in parts.
  const std::string D = g.EnhetFontArtikkelZQ + a[norLabelText1] + "<LF>^05;" + a[norLabelText2] +
                        declarationFont + "^Al;" + a[ArtikkelDeklarasjon] + a[ArtikkelAllerg] + "<LF>";
  std::vector<std::string> parts = divide(D);
  std::string part1 = bold(parts[0]);
  std::string part2;
  for (std::size_t i = 1; i < parts.size(); ++i) part2 += bold(parts[i]);

  // The nutrition table.
  const std::string& kj = a[ArtikkelEnergyInKCal];
  const std::string& kcal = a[ArtikkelEnergyInKJoule];
  const bool keyhole = a[ArtikkelNokkelhull] == "2";
  bool present = false;
  if (keyhole) {
    for (Slot k : {ArtikkelEnergyInKCal, ArtikkelEnergyInKJoule, ArtikkelProt, ArtikkelKarbo, ArtikkelSugar,
                   ArtikkelFett, ArtikkelSaturatedFattyAcid, ArtikkelFibres, ArtikkelNatrium}) {
      present = present || a[k] != "0";
    }
  } else {
    for (Slot k : {ArtikkelEnergyInKCal, ArtikkelEnergyInKJoule, ArtikkelProt, ArtikkelKarbo, ArtikkelFett}) {
      present = present || a[k] != "0";
    }
  }
  std::string H, L1, V1, L2, V2;
  if (present) {
    const std::string E = keyhole ? " kJ/" : " kJ /";
    H = "Næringsinnhold pr.100 gram";
    L1 = "Energi:<LF>Fett:<LF>Hvorav mettede<LF>- fettsyrer:<LF>";
    V1 = "(" + kj + E + kcal + " kcal)^Ar;<LF>" + a[ArtikkelFett] + " g^Ar;<LF><LF>" +
         a[ArtikkelSaturatedFattyAcid] + " g^Ar;<LF>";
    if (keyhole) {
      L2 = xmlVersjon == "5"
               ? "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Kostfiber:<LF>Protein:<LF>Natrium:<LF>"
               : "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Kostfiber:<LF>Protein:<LF>Salt:<LF>";
      for (Slot k : {ArtikkelKarbo, ArtikkelSugar, ArtikkelFibres, ArtikkelProt, ArtikkelNatrium}) {
        V2 += a[k] + " g^Ar;<LF>";
      }
    } else {
      L2 = "Karbohydrater:<LF>Hvorav sukkerarter:<LF>Protein:<LF>Salt:<LF>";
      for (Slot k : {ArtikkelKarbo, ArtikkelSugar, ArtikkelProt, ArtikkelNatrium}) V2 += a[k] + " g^Ar;<LF>";
    }
  }

  const std::string& store = g.EnhetFontOppbevaringZQ;
  std::vector<AtstText> texts;
  texts.reserve(10);
  // Texts 1 to 7.
  texts.push_back({1, std::move(part1)});
  texts.push_back({2, "^04;" + part2});
  texts.push_back({3, "^04;" + a[ArtikkelNorPrepare] + a[ArtikkelNorServe] + a[ArtikkelNorFree]});
  texts.push_back({4, store + L1});
  texts.push_back({5, "^Ar;" + store + V1});
  texts.push_back({6, store + L2});
  texts.push_back({7, "^Ar;" + store + V2});
  // 8 to 10.
  if (!a[norLabelText3].empty()) {
    a[norLabelText3] = lineBreaks(std::move(a[norLabelText3]));
    texts.push_back({8, store + a[norLabelText3]});
  }
  if (!a[ArtikkelOkologi].empty()) texts.push_back({9, g.EnhetFontArtikkelZQ + a[ArtikkelOkologi]});
  texts.push_back({10, store + H});
  return texts;
}

std::string atstRecord(const Article& a, const AtstText& t) {
  std::string r = fyllNuller(tableSafe(a[ArtikkelStatus], kTableSeparator), 1);
  r += kTableSeparator;
  r += fyllNuller(std::to_string(t.k) + tableSafe(a[ArtikkelPLU], kTableSeparator), 6);
  r += kTableSeparator;
  r += tableSafe(t.text, kTableSeparator);
  r += "\r\n";
  return r;
}

}  // namespace korcom
