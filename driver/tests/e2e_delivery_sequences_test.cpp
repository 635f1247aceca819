// Seeded random sequences of deliveries through the whole chain (korcom,
// zq_transfer, zqascii, qdcwin, two simulated scales and korapp's own
// device and settings procedures), with faults between and during the runs,
// held against a model of each PLU's last delivered state: after every run
// each active scale holds each article at its last delivered state, or the
// answer names the article for that scale (under the scale, under the
// import's own machine, or the scale's whole send as failed); after a run
// without a fault the answer names nothing.
//
// A sequence delivers adds, changes and deletions of a few PLUs, a PLU given
// twice in one delivery or with leading zeros, values the import or a scale
// refuses and later mended, texts emptied; between and during its runs a
// scale is down or goes down, the driver is killed (the store system then
// hands over the same delivery again), a delivery is cut short (refused and
// kept; the whole one follows), a scale is switched off or on in korapp, the
// article font is changed through korapp's settings store or
// `nesteetiketttxt` in korcom.ini by hand. Half the seeds play a store
// system that sends only its changes (and again what the last answer
// named), the other half one that sends its whole range every time.
//
// The test command runs a few fixed seeds. Any others by hand:
//   KORVELL_RANDOM_SEED=1234 KORVELL_RANDOM_COUNT=20 build-asan/driver/driver_core_tests
//     --gtest_filter='HandSeeds.*'
// runs the sequences of seeds 1234 to 1253 (the count is 1 when not given;
// KORVELL_RANDOM_STEPS sets the steps of a sequence, 6 when not given). A
// failure names its seed, its step and the steps that led there.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <sstream>

#include "KorAppDb.h"
#include "chain_support.h"

namespace {

using namespace testing_korcom;
namespace korapp = korvell::korapp;

// The PLUs a sequence plays with: few, so that the same ones come back.
constexpr int kFirstPlu = 40, kPlus = 6;
// Vekt 1 listens at net.2 with the installed article table, which takes
// no sign; Vekt 2 at net.3 with one that does.
constexpr int kScales[] = {2, 3};
const char* const kFonts[] = {"^02;", "^10;", "^05;"};
const char* const kNextLabelTexts[] = {"Forts. neste etikett", "Se neste etikett", "Mer på neste"};

// An article's values as the store system delivers them.
struct Values {
  std::string price = "19.90", l1, l2 = "Norsk", prepare;
  bool longDeclaration = false;
};

// What every scale's article table refuses at the import: a label text no
// scale takes, a price with three decimals.
bool importRefuses(const Values& v) {
  const auto dot = v.price.find('.');
  return v.l1.size() > 300 || (dot != std::string::npos && v.price.size() - dot - 1 > 2);
}
// What the scale at net.`scale` refuses: a price below zero where its
// article table takes no sign.
bool scaleRefuses(const Values& v, int scale) {
  return scale == 2 && !v.price.empty() && v.price[0] == '-';
}
bool anyRefuses(const Values& v) {
  return importRefuses(v) || scaleRefuses(v, 2);
}

long long ore(const std::string& price) {
  return std::llround(std::stod(price) * 100);
}

std::string kroner(long long ore) {
  char t[32];
  std::snprintf(t, sizeof t, "%s%lld.%02lld", ore < 0 ? "-" : "", std::llabs(ore) / 100, std::llabs(ore) % 100);
  return t;
}

// One command of a delivery.
struct Command {
  std::string type;  // ADD, CHANGE_BY_REFRESH or DELETE
  std::string plu;   // as delivered: "42" or "0042"
  Values v;
};

std::string declaration(bool longOne) {
  std::string d = "Kjøtt (92%), vann, salt, krydder, antioksidant (E301).";
  if (longOne) {
    for (int i = 0; i < 60; ++i) d += " ingrediens";
  }
  return d;
}

std::string commandXml(const Command& c) {
  const Values& v = c.v;
  const long long price = ore(v.price);
  std::ostringstream x;
  x << "    <command>\n      <documentCommandHeader type=\"" << c.type << "\"/>\n"
    << "      <norPLU>" << c.plu << "</norPLU>\n      <shortText>Vare " << c.plu << "</shortText>\n"
    << "      <priceByMeasureType>WEIGHT</priceByMeasureType>\n"
    << "      <tradeItemPrice><value>" << v.price << "</value></tradeItemPrice>\n"
    << "      <taxAmount>" << kroner(price / 5) << "</taxAmount>\n      <norTara>2</norTara>\n"
    << "      <minimumTradeItemLifespanFromTimeOfProduction>5</minimumTradeItemLifespanFromTimeOfProduction>\n"
    << "      <norWeightItemType>1</norWeightItemType>\n      <norWeightOrigin>0</norWeightOrigin>\n"
    << "      <norDeclarationOfContent>" << declaration(v.longDeclaration) << "</norDeclarationOfContent>\n"
    << "      <norPrepareText>" << v.prepare << "</norPrepareText>\n"
    << "      <norServeText>Serveres varm</norServeText>\n      <norFreeText/>\n"
    << "      <norNutritionEnergyInKJoule>500.00</norNutritionEnergyInKJoule>\n"
    << "      <norNutritionEnergyInKCal>120.00</norNutritionEnergyInKCal>\n"
    << "      <norNutritionFat>1.50</norNutritionFat>\n      <norNutritionProtein>23.00</norNutritionProtein>\n"
    << "      <norNutritionSalt>0.80</norNutritionSalt>\n"
    << "      <norLabelInfo><l1>" << v.l1 << "</l1><l2>" << v.l2 << "</l2><l3>Oppbevares kjølig</l3></norLabelInfo>\n"
    << "    </command>\n";
  return x.str();
}

std::string deliveryXml(const std::vector<Command>& commands) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<delivery xmlns:sh=\"urn:test:header\">\n"
      "  <sh:Header><sh:Identifier>DOC-RANDOM</sh:Identifier></sh:Header>\n  <items>\n";
  for (const Command& c : commands) x += commandXml(c);
  return x + "  </items>\n</delivery>\n";
}

// What a scale holds: the records it took, by key (deletions removed).
struct Holdings {
  std::map<long long, QJsonObject> plst, atst;
  // The text numbers the last article record of a PLU referred to.
  std::map<long long, std::vector<long long>> texts;
};

std::vector<long long> textReferences(const QString& tref) {
  std::vector<long long> out;
  for (qsizetype at = 0; at + 6 <= tref.size(); at += 6) out.push_back(tref.mid(at, 6).toLongLong());
  return out;
}

// What a scale holds once it took the records of `received` beyond those
// it took before (`taken`, by table, which grows by them).
void fold(Holdings& h, const QJsonObject& received, std::map<QString, qsizetype>& taken) {
  for (const QString table : {"PLST  ", "ATST  "}) {
    const QJsonArray records = received[table].toArray();
    for (qsizetype i = taken[table]; i < records.size(); ++i) {
      const QJsonObject r = records[i].toObject();
      const bool article = table == "PLST  ";
      const long long key = r[article ? "PNUM" : "TNUM"].toString().toLongLong();
      auto& held = article ? h.plst : h.atst;
      if (r["STAT"].toString() == "1") {
        held.erase(key);
        continue;
      }
      held[key] = r;
      if (article) h.texts[key] = textReferences(r["TREF"].toString());
    }
    taken[table] = records.size();
  }
}

// What one answer says for one scale.
struct Named {
  std::set<long long> plus;  // articles named by their PLU
  bool whole = false;        // its send named failed as a whole
  bool anything = false;     // any product at all
};

// The model: each PLU's last delivered state and the settings every label
// carries.
struct Model {
  std::map<int, std::optional<Values>> articles;  // nothing: never delivered, or deleted
  std::map<int, std::string> pluText;             // the form the PLU was last delivered in
  std::string font = kFonts[0], nextLabel = kNextLabelTexts[0];
  bool anyRefused() const {
    for (const auto& [plu, v] : articles)
      if (v && anyRefuses(*v)) return true;
    return false;
  }
};

class DeliverySequences : public Chain {
 protected:
  std::mt19937 rng;
  Model model;
  std::map<int, Holdings> holdings;
  std::map<int, std::map<QString, qsizetype>> taken;  // the records of each scale folded, by table
  std::map<int, bool> active;
  bool wholeRange = false;
  std::set<int> namedLast;  // PLUs the last answer named, which a store system sends again
  std::vector<std::string> history;

  unsigned pick(unsigned n) { return rng() % n; }
  bool chance(unsigned in) { return pick(in) == 0; }

  std::string machine(int scale) const {
    return "Vekt " + std::to_string(scale - 1) + "(" + net + "." + std::to_string(scale) + ")";
  }
  fs::path input() const { return root / "ordre_20240101_120000.xml"; }

  // The simulated scales run from one run to the next and write each record
  // as they take it: what they took is in their files once a run has ended.
  QStringList simOptions() const override { return {"--out-each"}; }
  fs::path receivedFile(int s) const { return root / ("received" + std::to_string(s) + ".json"); }
  // Folds what a scale took since the last fold into what it holds.
  void takeReceived(int s) {
    if (fs::exists(receivedFile(s))) fold(holdings[s], received(s), taken[s]);
  }
  void takeAllReceived() {
    for (int s : kScales) takeReceived(s);
  }
  void bringUp(int s) {
    if (sims.count(s)) return;
    startSim(s, s == 3 ? source("tools/zqascii/sim-variants/PLST-signed.json") : fs::path());
    taken[s].clear();
  }
  void bringDown(int s) {
    if (!sims.count(s)) return;
    stopSim(s);
    takeReceived(s);
    fs::remove(receivedFile(s));
    taken[s].clear();
  }

  // korapp's state on this installation, its device list loaded.
  korapp::KorAppData korappData() {
    korapp::KorAppData d;
    d.programFolder = folder();
    EXPECT_TRUE(korapp::lastEnheter_ADO(d, true)) << d.dbFeil;
    return d;
  }
  void switchScale(int scale, bool on) {
    korapp::KorAppData d = korappData();
    const korapp::DeviceEntry e = d.g_Enheter[static_cast<std::size_t>(scale - 2)];
    ASSERT_EQ(e[korapp::kEnhetsNavn], "Vekt " + std::to_string(scale - 1));
    const korapp::DeviceValues v = {e[korapp::kEnhetsNavn], e[korapp::kEnhetsIP], e[korapp::kEnhetsType],
                                    on ? "1" : "0",         "0",                   "0",
                                    e[korapp::kEnhetIdent]};
    ASSERT_EQ(korapp::oppdaterEnhet_ADO(d, e, v), korapp::DeviceWrite::Done) << d.dbFeil;
    active[scale] = on;
  }
  void setFont(const std::string& font) {
    korapp::KorAppData d;
    d.programFolder = folder();
    ASSERT_TRUE(korapp::lastGlobaleInstillinger_ADO(d)) << d.dbFeil;
    d.instillinger.EnhetFontArtikkelZQ = font;
    ASSERT_TRUE(korapp::lagreGlobaleInstillinger_ADO(d)) << d.dbFeil;
    model.font = font;
  }

  // A value to deliver, now and then one the import or a scale refuses.
  Values changed(Values v, int plu) {
    const unsigned what = pick(6);
    if (what <= 1) {
      const unsigned kind = pick(8);
      if (kind == 0)
        v.price = kroner(-1000 - static_cast<long long>(pick(9000)));
      else if (kind == 1)
        v.price = kroner(1000 + pick(9000)) + std::to_string(1 + pick(9));
      else
        v.price = kroner(1000 + pick(9000));
    } else if (what == 2) {
      v.l1 = chance(8) ? std::string(400, 'L') : "Vare" + std::to_string(plu) + " v" + std::to_string(pick(100));
    } else if (what == 3) {
      v.prepare = chance(3) ? "" : "Stekes v" + std::to_string(pick(100));
    } else if (what == 4) {
      v.l2 = v.l2.empty() ? "Norsk" : "";
    } else {
      v.longDeclaration = !v.longDeclaration;
    }
    return v;
  }
  // The refused values of `v` mended.
  Values mended(Values v, int plu) {
    v.price = kroner(1000 + pick(9000));
    v.l1 = "Vare" + std::to_string(plu) + " fikset";
    return v;
  }
  std::string pluForm(int plu) { return chance(5) ? "00" + std::to_string(plu) : std::to_string(plu); }

  // The commands of one delivery, the model's articles taking their last.
  std::vector<Command> commands(bool first) {
    std::vector<Command> out;
    std::set<int> touched;
    auto add = [&](Command c, int plu) {
      out.push_back(c);
      touched.insert(plu);
      model.pluText[plu] = c.plu;
      if (c.type == "DELETE")
        model.articles[plu].reset();
      else
        model.articles[plu] = c.v;
    };
    for (int i = 0; i < kPlus; ++i) {
      const int plu = kFirstPlu + i;
      auto& now = model.articles[plu];
      const bool change = first || chance(3);
      if (!change) continue;
      Command c{"ADD", pluForm(plu), {}};
      if (first) {
        c.v.l1 = "Vare" + std::to_string(plu);
        c.v.prepare = "Stekes v0";
      } else if (now && chance(5)) {
        c.type = "DELETE";
        c.v = *now;
      } else {
        c.type = chance(2) ? "ADD" : "CHANGE_BY_REFRESH";
        Values base;
        base.l1 = "Vare" + std::to_string(plu);
        if (now) base = *now;
        c.v = now && anyRefuses(*now) && chance(2) ? mended(base, plu) : changed(base, plu);
      }
      // The same PLU given twice: an earlier command with other values, or
      // the other kind, and this one last.
      if (!first && chance(5)) {
        Command earlier{c.type == "DELETE" ? "ADD" : (chance(2) ? "DELETE" : "CHANGE_BY_REFRESH"),
                        pluForm(plu), mended(c.v, plu)};
        add(earlier, plu);
      }
      add(c, plu);
    }
    // A store system sends again what the last answer named, and one that
    // sends its whole range sends every article it holds.
    for (const auto& [plu, v] : model.articles) {
      if (!v || touched.count(plu)) continue;
      if (wholeRange || namedLast.count(plu)) out.push_back({"CHANGE_BY_REFRESH", model.pluText[plu], *v});
    }
    return out;
  }

  // The answer read as the store system reads it, for one scale.
  Named named(int scale) {
    Named n;
    const auto machines = answeredMachines(answer());
    for (const std::string& m : {machine(scale), std::string("VAREUTLEGG")}) {
      if (!machines.count(m)) continue;
      for (const std::string& text : productTexts(answer(), m)) {
        n.anything = true;
        std::smatch at;
        if (std::regex_search(text, at, std::regex("^PLU ([0-9]+)[ ]")))
          n.plus.insert(std::stoi(at[1]));
        else if (m != "VAREUTLEGG")
          n.whole = true;
      }
    }
    return n;
  }

  // Why the scale does not hold `plu` at its last delivered state, or "".
  std::string lacking(int scale, int plu) {
    const Holdings& h = holdings[scale];
    const auto& want = model.articles[plu];
    const auto rec = h.plst.find(plu);
    if (!want) {
      if (rec != h.plst.end()) return "holds a deleted article: " + rec->second["PLTE"].toString().toStdString();
      if (const auto t = h.texts.find(plu); t != h.texts.end()) {
        for (long long k : t->second)
          if (k != 0 && h.atst.count(k)) return "holds text " + std::to_string(k) + " of a deleted article";
      }
      return "";
    }
    if (rec == h.plst.end()) return "lacks the article";
    const QJsonObject& r = rec->second;
    const long long price = r["GPR1"].toString().toLongLong();
    if (price != ore(want->price))
      return "holds price " + std::to_string(price) + ", delivered " + want->price;
    // The label text, and after a declaration too long for one label the
    // text that sends the reader to the next.
    const std::string plte = r["PLTE"].toString().toStdString();
    const std::string label = model.font + want->l1 + "<LF>^04;" + want->l2;
    const std::string more = "<LF><LF>^Ac;";
    const bool held = want->longDeclaration
                          ? plte.rfind(label + more, 0) == 0 && plte.ends_with(model.nextLabel)
                          : plte == label;
    if (!held)
      return "holds label \"" + plte + "\", delivered \"" + label + "\"" +
             (want->longDeclaration ? " with a long declaration and \"" + model.nextLabel + "\"" : "");
    const std::vector<long long>& refs = h.texts.at(plu);
    if (refs.size() < 3) return "holds text references \"" + r["TREF"].toString().toStdString() + "\"";
    const auto text1 = h.atst.find(refs[0]), text3 = h.atst.find(refs[2]);
    if (text1 == h.atst.end()) return "lacks text 1 (" + std::to_string(refs[0]) + ")";
    const std::string t1 = text1->second["TEXT"].toString().toStdString();
    if (t1.rfind(model.font + want->l1, 0) != 0) return "holds text 1 \"" + t1 + "\"";
    if (text3 == h.atst.end()) return "lacks text 3 (" + std::to_string(refs[2]) + ")";
    const std::string t3 = text3->second["TEXT"].toString().toStdString();
    if (want->prepare.empty() ? t3.find("Stekes") != std::string::npos : t3.find(want->prepare) == std::string::npos)
      return "holds text 3 \"" + t3 + "\", delivered \"" + want->prepare + "\"";
    return "";
  }

  std::string story() const {
    std::string s;
    for (const std::string& h : history) s += "\n  " + h;
    return s;
  }

  // After a run that wrote its answer: every active scale holds each
  // article at its last delivered state or the answer names it there; with
  // `clean` the answer names nothing.
  void check(bool clean) {
    namedLast.clear();
    for (int s : kScales) {
      const Named n = named(s);
      namedLast.insert(n.plus.begin(), n.plus.end());
      if (clean) {
        EXPECT_FALSE(n.anything) << machine(s) << " named in a run without a fault:\n"
                                 << readFile(answer()) << story();
      }
      if (!active[s] || n.whole) continue;
      for (const auto& [plu, v] : model.articles) {
        if (n.plus.count(plu)) continue;
        const std::string why = lacking(s, plu);
        EXPECT_EQ(why, "") << machine(s) << " PLU " << plu << " (last delivered as \"" << model.pluText[plu]
                           << "\"), not named in the answer" << story();
      }
    }
  }

  // One step: the events before the run, the delivery, the faults during it,
  // the check after it.
  void step(int number) {
    std::string what = "step " + std::to_string(number) + ":";
    const bool first = number == 1;
    if (!first && chance(5)) {
      // Keep one scale on: with none, the driver stops on a message.
      const int s = kScales[pick(2)];
      const bool on = !active[s];
      if (on || active[5 - s]) {
        switchScale(s, on);
        what += std::string(" ") + machine(s) + (on ? " switched on;" : " switched off;");
      }
    }
    if (!first && chance(6)) {
      if (chance(2)) {
        std::string f = model.font;
        while (f == model.font) f = kFonts[pick(3)];
        setFont(f);
        what += " article font " + f + " saved in korapp;";
      } else {
        std::string t = model.nextLabel;
        while (t == model.nextLabel) t = kNextLabelTexts[pick(3)];
        setIniKey(folder(), "nesteetiketttxt", t);
        model.nextLabel = t;
        what += " nesteetiketttxt \"" + t + "\" set in korcom.ini;";
      }
    }
    const std::vector<Command> cmds = commands(first);
    const std::string xml = deliveryXml(cmds);
    what += " delivery";
    for (const Command& c : cmds)
      what += " " + c.type.substr(0, 3) + " " + c.plu +
              (c.type == "DELETE" ? "" : "(" + c.v.price + "," + std::to_string(c.v.l1.size()) + "ch l1," +
                                              (c.v.l2.empty() ? "no l2," : "") +
                                              (c.v.prepare.empty() ? "no prep" : c.v.prepare) +
                                              (c.v.longDeclaration ? ",long decl" : "") + ")");
    bool fault = std::any_of(cmds.begin(), cmds.end(), [](const Command& c) { return anyRefuses(c.v); });

    // Faults: before the run, in it, and a scale down or going down.
    const bool cut = !first && chance(8), kill = !first && chance(7);
    const char* const points[] = {"#09 Starter: hentProdukter_ADO", "#10 Starter: genererData", ""};
    const std::string point = points[pick(3)];
    std::set<int> up;
    int downDuring = 0;
    for (int s : kScales) {
      if (active[s] && !first && chance(6)) {
        what += "; " + machine(s) + " down";
        fault = true;
      } else {
        up.insert(s);
        if (active[s] && !first && !downDuring && chance(7)) downDuring = s;
      }
    }
    if (cut) what += "; cut short first";
    if (kill) what += "; driver killed at " + (point.empty() ? std::string("a scale's first record") : point);
    if (downDuring) {
      what += "; " + machine(downDuring) + " down after its first record";
      fault = true;
    }
    history.push_back(what);
    SCOPED_TRACE(what);

    for (int s : kScales) up.count(s) ? bringUp(s) : bringDown(s);
    // When a scale last wrote what it took.
    const auto written = [&](int s) {
      std::error_code e;
      return fs::last_write_time(receivedFile(s), e);
    };
    std::map<int, fs::file_time_type> before;
    for (int s : kScales) before[s] = written(s);
    const auto tookOne = [&](int s) { return written(s) != before[s]; };

    if (cut) {
      writeFile(input(), xml.substr(0, xml.size() / 2));
      fs::remove(answer());
      korcom(input());
      EXPECT_FALSE(fs::exists(answer())) << "a delivery cut short was answered" << story();
      EXPECT_TRUE(fs::exists(input())) << "a delivery cut short was not kept" << story();
    }
    if (kill) {
      writeFile(input(), xml);
      fs::remove(answer());
      fs::remove(folder() / "korcom_always.log");
      const bool killed = killedRun(input(), [&] {
        if (!point.empty()) return log().find(point) != std::string::npos;
        return tookOne(2) || tookOne(3);
      });
      if (!killed) history.back() += " (the run ended first)";
      takeAllReceived();
      for (int s : kScales) before[s] = written(s);
    }

    // The store system hands the delivery over (again, after a killed run).
    writeFile(input(), xml);
    fs::remove(answer());
    if (downDuring) {
      QProcess p;
      startKorcom(p, input());
      ASSERT_TRUE(p.waitForStarted(patienceMs(30000)));
      waitWhileRunning(
          p, [&] { return tookOne(downDuring); }, milliseconds(180000));
      bringDown(downDuring);
      ASSERT_TRUE(waitForEnd(p, milliseconds(180000)));
    } else {
      korcom(input());
    }
    takeAllReceived();
    ASSERT_TRUE(fs::exists(answer())) << "no answer" << story();
    check(!fault && !model.anyRefused());
  }

  void sequence(std::uint32_t seed, int steps) {
    rng.seed(seed);
    model = {};
    holdings.clear();
    taken.clear();
    active = {{2, true}, {3, true}};
    namedLast.clear();
    wholeRange = seed % 2 == 1;
    history = {std::string("seed ") + std::to_string(seed) + ", a store system that sends " +
               (wholeRange ? "its whole range" : "only its changes")};
    for (int i = 1; i <= steps && !HasFailure(); ++i) step(i);
  }
};

int envNumber(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : otherwise;
}

class DefaultSeeds : public DeliverySequences, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DefaultSeeds, EveryActiveScaleHoldsEachArticlesLastStateOrTheAnswerNamesIt) {
  sequence(GetParam(), envNumber("KORVELL_RANDOM_STEPS", 6));
}

// Seeds of a store system that sends only its changes, whose six steps
// switch a scale off, delete articles and switch it on again (8, 52), change
// the article font or nesteetiketttxt (18, 52), give a PLU with and without
// leading zeros (8, 52), with a price of three decimals, a label text no
// scale takes, scales down and deliveries cut short between.
INSTANTIATE_TEST_SUITE_P(DeliverySequences, DefaultSeeds, ::testing::Values(8u, 18u, 52u));

// Seeds given by hand; without one, skipped before any installation.
class HandSeeds : public DeliverySequences {
 protected:
  void SetUp() override {
    if (envNumber("KORVELL_RANDOM_SEED", -1) < 0) GTEST_SKIP() << "KORVELL_RANDOM_SEED gives the first seed";
    DeliverySequences::SetUp();
  }
};

TEST_F(HandSeeds, SeedsGivenByHand) {
  const char* seed = std::getenv("KORVELL_RANDOM_SEED");
  const auto first = static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10));
  const int count = envNumber("KORVELL_RANDOM_COUNT", 1), steps = envNumber("KORVELL_RANDOM_STEPS", 6);
  for (int i = 0; i < count && !HasFailure(); ++i) {
    if (i > 0) {
      // Each seed on an installation of its own.
      TearDown();
      SetUp();
    }
    sequence(first + static_cast<std::uint32_t>(i), steps);
  }
}

}  // namespace
