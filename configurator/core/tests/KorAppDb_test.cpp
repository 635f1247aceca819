// korapp's database procedures against real SQLite files in a fresh program
// folder, checked through a second connection of their own.
#include "KorAppDb.h"

#include <gtest/gtest.h>

#include "schema.h"
#include "support/files.h"

namespace korvell::korapp {
namespace {

class KorappDb : public ::testing::Test {
 protected:
  void SetUp() override {
    d.programFolder = dir.path();
    std::string error;
    ASSERT_TRUE(db::setupProgramFolder(d.programFolder, &error)) << error;
  }

  db::Connection open(db::Database which) {
    db::Connection c;
    EXPECT_TRUE(c.open(db::databasePath(d.programFolder, which)));
    return c;
  }
  void sql(db::Database which, const std::string& text) {
    auto c = open(which);
    ASSERT_TRUE(c.executeScript(text)) << c.lastError().message;
  }
  std::string scalar(db::Database which, const std::string& query) {
    auto c = open(which);
    auto rs = c.query(query);
    EXPECT_TRUE(rs) << c.lastError().message;
    if (!rs || rs->empty()) return "<none>";
    return rs->field(0).value_or("<null>");
  }

  test::TempDir dir;
  KorAppData d;
};

constexpr auto KorCom = db::Database::KorCom;
constexpr auto Globinst = db::Database::Globinst;

TEST_F(KorappDb, ActiveArticlesLoadWithASpareRowAndNoneLeaveTheListAsItWas) {
  d.g_Artikler = {{"old", "row", "0"}};
  sql(KorCom,
      "INSERT INTO tblArtikkelMaster(ArtikkelPLU, ArtikkelNavn, ArtikkelStatus) VALUES ('9', 'Slettet', "
      "'1');");
  ASSERT_TRUE(lastArtikler_ADO(d));
  EXPECT_EQ(d.g_AntArtikler, 0);
  ASSERT_EQ(d.g_Artikler.size(), 1u);
  EXPECT_EQ(d.g_Artikler[0][0], "old");

  sql(KorCom,
      "INSERT INTO tblArtikkelMaster(ArtikkelPLU, ArtikkelNavn, ArtikkelStatus) VALUES "
      "('101', 'Kjøttdeig', '0'), ('102', NULL, '0'), ('103', 'Laks', '0');");
  ASSERT_TRUE(lastArtikler_ADO(d));
  EXPECT_EQ(d.g_AntArtikler, 3);
  const std::vector<ArticleRow> want = {
      {"101", "Kjøttdeig", "0"}, {"102", "", "0"}, {"103", "Laks", "0"}, {"", "", ""}};
  EXPECT_EQ(d.g_Artikler, want);
}

TEST_F(KorappDb, ManyArticlesCountPastSixteenBits) {
  sql(KorCom,
      "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 40000) "
      "INSERT INTO tblArtikkelMaster(ArtikkelPLU, ArtikkelNavn, ArtikkelStatus) SELECT k, 'A' || k, '0' FROM "
      "n;");
  ASSERT_TRUE(lastArtikler_ADO(d));
  EXPECT_EQ(d.g_AntArtikler, 40000);
  EXPECT_EQ(d.g_Artikler[39999][0], "40000");
  EXPECT_EQ(d.g_Artikler.size(), 40001u);
}

TEST_F(KorappDb, SettingsLoadAndSaveTheFirstRowWithoutAddingOne) {
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(d));
  EXPECT_EQ(d.instillinger.EnhetFontHeaderZQ, "^01;");
  EXPECT_EQ(d.instillinger.EnhetFontFooterPV, "^1;");
  EXPECT_EQ(d.instillinger.EnhetMaxTegnEtikett, 200);

  d.instillinger.EnhetFontDatoZQ = "^09;";
  d.instillinger.EnhetFontHeaderPV = "^7;";
  d.instillinger.EnhetMaxTegnEtikett = 75000;
  ASSERT_TRUE(lagreGlobaleInstillinger_ADO(d)) << d.dbFeil;
  EXPECT_EQ(scalar(Globinst, "SELECT count(*) FROM tblGlobaleInstillinger"), "1");
  EXPECT_EQ(scalar(Globinst,
                   "SELECT EnhetFontDatoZQ || EnhetFontHeaderPV || EnhetMaxTegnEtikett "
                   "FROM tblGlobaleInstillinger"),
            "^09;^7;75000");

  KorAppData fresh;
  fresh.programFolder = d.programFolder;
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(fresh));
  EXPECT_EQ(fresh.instillinger.EnhetFontDatoZQ, "^09;");
  EXPECT_EQ(fresh.instillinger.EnhetMaxTegnEtikett, 75000);

  // A Null column leaves its value as it was.
  sql(Globinst, "UPDATE tblGlobaleInstillinger SET EnhetFontArtikkelZQ=NULL, EnhetMaxTegnEtikett=NULL;");
  fresh.instillinger.EnhetFontArtikkelZQ = "kept";
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(fresh));
  EXPECT_EQ(fresh.instillinger.EnhetFontArtikkelZQ, "kept");
  EXPECT_EQ(fresh.instillinger.EnhetMaxTegnEtikett, 75000);
}

TEST_F(KorappDb, AnEmptySettingsTableLoadsEmptyAndIsNotFilledBySaving) {
  sql(Globinst, "DELETE FROM tblGlobaleInstillinger;");
  d.instillinger.EnhetFontHeaderZQ = "^01;";
  d.instillinger.EnhetMaxTegnEtikett = 9;
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(d));
  EXPECT_EQ(d.instillinger.EnhetFontHeaderZQ, "");
  EXPECT_EQ(d.instillinger.EnhetMaxTegnEtikett, 0);
  d.instillinger.EnhetFontHeaderZQ = "^05;";
  EXPECT_FALSE(lagreGlobaleInstillinger_ADO(d));
  EXPECT_NE(d.dbFeil.find("ingen rad"), std::string::npos);
  EXPECT_EQ(scalar(Globinst, "SELECT count(*) FROM tblGlobaleInstillinger"), "0");
}

TEST_F(KorappDb, AMissingDatabaseIsReportedAndTheSettingsAreReset) {
  KorAppData other;
  other.programFolder = d.programFolder / "nowhere";
  other.instillinger.EnhetFontDatoPV = "x";
  EXPECT_FALSE(lastGlobaleInstillinger_ADO(other));
  EXPECT_EQ(other.instillinger.EnhetFontDatoPV, "");
  EXPECT_NE(other.dbFeil.find("globinst.mdb"), std::string::npos);
  EXPECT_FALSE(lastArtikler_ADO(other));
  EXPECT_NE(other.dbFeil.find("KorCom.mdb"), std::string::npos);
}

struct GridRecorder {
  std::vector<std::string> rows;
  std::vector<bool> ticks;
  DeviceGridRows grid() {
    return {[this](const std::string& r) { rows.push_back(r); }, [this](bool t) { ticks.push_back(t); }};
  }
};

TEST_F(KorappDb, DevicesAreAddedChangedAndDeletedIncludingIdsPastSixteenBits) {
  // The database's next key lies past the 16-bit range.
  sql(KorCom, "INSERT INTO sqlite_sequence(name, seq) VALUES ('tblEnheter', 40000);");
  GridRecorder g;
  const auto grid = g.grid();
  const auto a = nyEnhet_ADO(d, {"Kjøtt", "10.0.0.5", "ZQ", "1", "1", "0", "3"}, &grid);
  const auto b = nyEnhet_ADO(d, {"Fisk", "vekt-fisk", "ZQ", "0", "0", "1", "4"}, &grid);
  ASSERT_TRUE(a && b) << d.dbFeil;
  EXPECT_EQ(*a, 40001);
  EXPECT_EQ(g.rows, (std::vector<std::string>{"\t3\tKjøtt\t10.0.0.5\tZQ", "\t4\tFisk\tvekt-fisk\tZQ"}));
  EXPECT_EQ(g.ticks, (std::vector<bool>{true, false}));
  ASSERT_TRUE(settEnhetNy_ADO(d));
  EXPECT_EQ(scalar(Globinst, "SELECT EnhetNy FROM tblGlobaleInstillinger"), "True");

  // A flag that is no number stores nothing and appends no grid row.
  EXPECT_FALSE(nyEnhet_ADO(d, {"X", "h", "PV", "ja", "0", "0", "5"}, &grid));
  EXPECT_EQ(g.rows.size(), 2u);

  sql(KorCom,
      "UPDATE tblEnheter SET EnhetIdentAuth='DOK-1', EnhetsToppTekst='Topp', "
      "EnhetsTypeBetegnelse='QX-300' WHERE EnhetsID=40001;");
  ASSERT_TRUE(lastEnheter_ADO(d, true));
  const DeviceEntry kjott = d.g_Enheter[0], fisk = d.g_Enheter[1];
  ASSERT_EQ(oppdaterEnhet_ADO(d, kjott, {"Kjøtt 2", "10.0.0.6", "PV", "0", "0", "1", "7"}), DeviceWrite::Done)
      << d.dbFeil;
  EXPECT_EQ(scalar(KorCom,
                   "SELECT EnhetsNavn||'|'||EnhetsIP||'|'||EnhetsType||'|'||EnhetAktiv||'|'||"
                   "EnhetOpprinnelse||'|'||EnhetOpprinnelseFisk||'|'||EnhetIdent||'|'||EnhetIdentAuth||'|'||"
                   "EnhetsToppTekst||'|'||EnhetsTypeBetegnelse||'|'||EnhetsProgramversjon "
                   "FROM tblEnheter WHERE EnhetsID=40001"),
            "Kjøtt 2|10.0.0.6|PV|0|0|1|7|DOK-1|Topp|QX-300|Null");
  EXPECT_EQ(scalar(KorCom, "SELECT EnhetsNavn FROM tblEnheter WHERE EnhetsID=40002"), "Fisk");

  ASSERT_TRUE(lastEnheter_ADO(d, true));
  ASSERT_EQ(d.g_AntEnheter, 2);
  ASSERT_EQ(d.g_Enheter.size(), 3u);
  const DeviceEntry want = {"40002", "0", "0", "Fisk", "ZQ", "vekt-fisk", "Null", "Null", "4", "1", "0"};
  EXPECT_EQ(d.g_Enheter[1], want);

  // A row changed since it was read in any shown field, or gone, is left
  // alone; a change of a field no window shows is no reason.
  const DeviceEntry kjott2 = d.g_Enheter[0];
  sql(KorCom, "INSERT INTO tblTastatur(TastaturFKEnhetsID, TastaturPOS) VALUES (40001, 0);");
  sql(KorCom, "UPDATE tblEnheter SET EnhetsProgramversjon='2.1' WHERE EnhetsID=40001;");
  EXPECT_EQ(oppdaterEnhet_ADO(d, kjott, {"n", "i", "ZQ", "1", "0", "0", "1"}), DeviceWrite::Changed);
  EXPECT_EQ(slettEnhet_ADO(d, kjott), DeviceWrite::Changed);
  int posisjon = 0;
  ASSERT_EQ(slettEnhet_ADO(d, kjott2, &posisjon), DeviceWrite::Done) << d.dbFeil;
  EXPECT_EQ(posisjon, 1);
  EXPECT_EQ(scalar(KorCom, "SELECT group_concat(EnhetsID) FROM tblEnheter"), "40002");
  EXPECT_EQ(scalar(KorCom, "SELECT count(*) FROM tblTastatur WHERE TastaturFKEnhetsID=40001"), "0");
  EXPECT_EQ(slettEnhet_ADO(d, kjott2), DeviceWrite::Gone);
  EXPECT_EQ(oppdaterEnhet_ADO(d, kjott2, {"n", "i", "ZQ", "1", "0", "0", "1"}), DeviceWrite::Gone);
  DeviceEntry injected = fisk;
  injected[kEnhetsID] = "7 OR 1=1";
  EXPECT_EQ(slettEnhet_ADO(d, injected), DeviceWrite::Failed);
  EXPECT_EQ(scalar(KorCom, "SELECT count(*) FROM tblEnheter"), "1");
}

// A device switched on, or reached at another address or as another type,
// holds nothing korcom sent meanwhile: the update asks for a send of every
// article, as an add does; other changes do not.
TEST_F(KorappDb, SwitchingADeviceOnOrMovingItAsksForASendOfEveryArticle) {
  const DeviceValues on = {"Vekt", "10.0.0.5", "ZQ", "1", "0", "0", "1"};
  const auto with = [&](std::string DeviceValues::*field, const char* value) {
    DeviceValues v = on;
    v.*field = value;
    return v;
  };
  const DeviceValues off = with(&DeviceValues::aktiv, "0");
  struct Case {
    const char* what;
    DeviceValues from, to;
    bool asks;
  } cases[] = {
      {"switched on", off, on, true},
      {"new address", on, with(&DeviceValues::ip, "vekt-2"), true},
      {"new type", on, with(&DeviceValues::type, "PV"), true},
      {"switched off", on, off, false},
      {"name, number, origins", on, {"Fisk", "10.0.0.5", "ZQ", "1", "1", "1", "2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sql(KorCom, "DELETE FROM tblEnheter;");
    sql(Globinst, "UPDATE tblGlobaleInstillinger SET EnhetNy=0;");
    ASSERT_TRUE(nyEnhet_ADO(d, c.from)) << d.dbFeil;
    ASSERT_TRUE(lastEnheter_ADO(d, true));
    ASSERT_EQ(oppdaterEnhet_ADO(d, d.g_Enheter[0], c.to), DeviceWrite::Done) << d.dbFeil;
    EXPECT_EQ(
        scalar(Globinst, "SELECT CASE WHEN EnhetNy THEN 'ja' ELSE 'nei' END FROM tblGlobaleInstillinger"),
        c.asks ? "ja" : "nei");
    EXPECT_EQ(scalar(KorCom, "SELECT EnhetsIP||'|'||EnhetsType||'|'||EnhetAktiv FROM tblEnheter"),
              c.to.ip + "|" + c.to.type + "|" + c.to.aktiv);
  }

  // Without a settings row to ask in, the device is not stored switched on:
  // it would never get the articles that do not change.
  sql(KorCom, "UPDATE tblEnheter SET EnhetAktiv=0;");
  sql(Globinst, "DELETE FROM tblGlobaleInstillinger;");
  ASSERT_TRUE(lastEnheter_ADO(d, true));
  EXPECT_EQ(oppdaterEnhet_ADO(d, d.g_Enheter[0], with(&DeviceValues::type, "PV")), DeviceWrite::Failed);
  EXPECT_NE(d.dbFeil.find("korcom ble ikke bedt om å sende alle artikler: "), std::string::npos) << d.dbFeil;
  EXPECT_EQ(scalar(KorCom, "SELECT EnhetAktiv||'' FROM tblEnheter"), "0");
}

TEST_F(KorappDb, TheDeviceListLoadsInRowOrderWithItsGridRows) {
  sql(KorCom,
      "INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv, EnhetIdent) VALUES "
      "(9, 'C', '10.0.0.9', 'ZQ', 1, '1'), (2, 'A', NULL, 'PV', 0, '2');");
  // rowid is the key: the second row (key 2) comes first.
  GridRecorder g;
  const auto grid = g.grid();
  d.g_Enheter = {{}, {}, {}, {}, {}};
  ASSERT_TRUE(lastEnheter_ADO(d, false, &grid));
  EXPECT_EQ(d.g_AntEnheter, 2);
  ASSERT_EQ(d.g_Enheter.size(), 3u);
  EXPECT_EQ(d.g_Enheter[0][kEnhetsID], "2");
  EXPECT_EQ(d.g_Enheter[0][kEnhetsIP], "");  // Null, not the neighbour's address
  EXPECT_EQ(d.g_Enheter[1][kEnhetAktiv], "1");
  EXPECT_EQ(d.g_Enheter[1][kEnhetOnline], "0");
  EXPECT_EQ(g.rows, (std::vector<std::string>{"\t2\tA\t\tPV", "\t1\tC\t10.0.0.9\tZQ"}));

  sql(KorCom, "DELETE FROM tblEnheter;");
  g.rows.clear();
  ASSERT_TRUE(lastEnheter_ADO(d, false, &grid));
  EXPECT_EQ(d.g_AntEnheter, 0);
  EXPECT_EQ(d.g_Enheter.size(), 3u);  // kept as it was
  EXPECT_TRUE(g.rows.empty());
}

std::array<KeyboardKey, kLagredeTaster> keys(const std::string& prefix) {
  std::array<KeyboardKey, kLagredeTaster> k;
  for (int i = 0; i < kLagredeTaster; ++i) {
    k[static_cast<std::size_t>(i)] = {prefix + std::to_string(100 + i), prefix + " key " + std::to_string(i),
                                      static_cast<std::uint32_t>(0x10000 * i + 5)};
  }
  return k;
}

TEST_F(KorappDb, KeyboardsSaveFiftyKeysInPlaceAndLoadBack) {
  auto first = keys("a");
  first[49].tekst = kKnappDesignTekst;
  ASSERT_TRUE(lagreTastatur_ADO(d, "40000", first)) << d.dbFeil;
  ASSERT_TRUE(lagreTastatur_ADO(d, "7", keys("other")));
  EXPECT_EQ(scalar(KorCom,
                   "SELECT count(*)||' '||min(TastaturPOS)||' '||max(TastaturPOS)||' '||"
                   "count(DISTINCT TastaturPOS) FROM tblTastatur WHERE TastaturFKEnhetsID=40000"),
            "50 0 49 50");
  EXPECT_EQ(scalar(KorCom,
                   "SELECT TastaturKnappTekst||' '||TastaturKnappFarge FROM tblTastatur "
                   "WHERE TastaturFKEnhetsID=40000 AND TastaturPOS=49"),
            "50 16777215");

  // A later save overwrites in place, "Knapp 02" included; the other device stays.
  auto second = keys("b");
  second[49].tekst = kKnappDesignTekst;
  second[3].tekst = "Kjøttdeig\r\nKarbonade 400 g ekstra lang tekst her";  // 35+ characters
  ASSERT_TRUE(lagreTastatur_ADO(d, "40000", second));
  EXPECT_EQ(scalar(KorCom, "SELECT count(*) FROM tblTastatur WHERE TastaturFKEnhetsID=40000"), "50");
  EXPECT_EQ(scalar(KorCom,
                   "SELECT TastaturKnappTekst FROM tblTastatur WHERE TastaturFKEnhetsID=40000 "
                   "AND TastaturPOS=49"),
            "Knapp 02");
  EXPECT_EQ(
      scalar(KorCom,
             "SELECT count(*) FROM tblTastatur WHERE TastaturFKEnhetsID=7 AND TastaturPLU LIKE 'other%'"),
      "50");

  // A load of 47 keys fills 0 to 46 and leaves the rest; labels show 30
  // characters, their line breaks not counted.
  std::array<KeyboardKey, 54> editor;
  for (auto& k : editor) k = {"0000", kKnappDesignTekst, kHvit};
  ASSERT_EQ(lastTastatur_ADO(d, "40000", 47, editor), KeyboardLoad::Loaded);
  EXPECT_EQ(editor[0].plu, "b100");
  EXPECT_EQ(editor[46].tekst, "b key 46");
  EXPECT_EQ(editor[46].farge, 0x10000u * 46 + 5);
  EXPECT_EQ(editor[3].tekst, "Kjøttdeig\r\nKarbonade 400 g ekstr");
  EXPECT_EQ(editor[47].plu, "0000");
  EXPECT_EQ(editor[49].tekst, kKnappDesignTekst);

  ASSERT_EQ(lastTastatur_ADO(d, "12", 50, editor), KeyboardLoad::NoneStored);
  ASSERT_TRUE(slettTastatur_ADO(d, "40000"));
  EXPECT_EQ(scalar(KorCom, "SELECT count(*)||'/'||sum(TastaturFKEnhetsID=7) FROM tblTastatur"), "50/50");
}

TEST_F(KorappDb, AKeyboardWithMissingRowsGetsThemBackOnTheNextSave) {
  ASSERT_TRUE(lagreTastatur_ADO(d, "5", keys("a")));
  sql(KorCom, "DELETE FROM tblTastatur WHERE TastaturPOS >= 45;");
  ASSERT_TRUE(lagreTastatur_ADO(d, "5", keys("c")));
  EXPECT_EQ(
      scalar(KorCom,
             "SELECT count(*)||' '||max(TastaturPOS)||' '||sum(TastaturPLU LIKE 'c%') FROM tblTastatur"),
      "50 49 50");
}

TEST_F(KorappDb, StorageTextsRoundTripByTheirSlots) {
  for (int i = 0; i < kAntTekster; ++i) {
    d.g_Tekster[static_cast<std::size_t>(i)] = {"Oppbevares kjølig " + std::to_string(i + 1), "1"};
  }
  d.g_Tekster[1].type = "2";
  d.g_Tekster[2].type = "4";  // the blank item of the type list
  d.g_Tekster[3].type = "x";
  d.g_Tekster[4].type = "";
  d.g_Tekster[19].tekst = "Tjue ¤ æøå";
  sql(KorCom, "DELETE FROM tblTekster WHERE Slot = 20;");  // a missing slot row is made again
  ASSERT_TRUE(lagreTekster_ADO(d)) << d.dbFeil;
  EXPECT_EQ(scalar(KorCom, "SELECT count(*) FROM tblTekster"), "20");

  KorAppData back;
  back.programFolder = d.programFolder;
  ASSERT_TRUE(lastTekster_ADO(back));
  for (int i = 0; i < kAntTekster; ++i)
    EXPECT_EQ(back.g_Tekster[static_cast<std::size_t>(i)].tekst,
              d.g_Tekster[static_cast<std::size_t>(i)].tekst);
  EXPECT_EQ(back.g_Tekster[0].type, "1");
  EXPECT_EQ(back.g_Tekster[1].type, "2");
  EXPECT_EQ(back.g_Tekster[2].type, "0");
  EXPECT_EQ(back.g_Tekster[3].type, "0");
  EXPECT_EQ(back.g_Tekster[4].type, "0");
}

TEST_F(KorappDb, DisplayAndTopBottomTextsAreStoredInTheDevicesRow) {
  sql(KorCom,
      "INSERT INTO tblDisplay(EnhetID, DisplayTekst) VALUES (3, 'Annen');"
      "INSERT INTO tblEnheter(EnhetsID, EnhetsNavn) VALUES (40000, 'Vekt');");
  EXPECT_FALSE(lastDisplay_ADO(d, "40000").has_value());
  ASSERT_TRUE(lagreDisplay_ADO(d, "40000", "Velkommen"));
  ASSERT_TRUE(lagreDisplay_ADO(d, "40000", "God jul ¤"));
  EXPECT_EQ(lastDisplay_ADO(d, "40000").value_or("-"), "God jul ¤");
  ASSERT_TRUE(lagreDisplay_ADO(d, "3", "Ny"));
  EXPECT_EQ(scalar(KorCom, "SELECT group_concat(EnhetID||'='||DisplayTekst, ',') FROM tblDisplay"),
            "3=Ny,40000=God jul ¤");

  auto tb = lastToppBunn_ADO(d, "40000");
  ASSERT_TRUE(tb);
  EXPECT_EQ(tb->topp, "");
  EXPECT_EQ(tb->bunn, "");
  ASSERT_TRUE(lagreToppBunn_ADO(d, "40000", "Butikk<LF>Gate 1", ""));
  EXPECT_EQ(scalar(KorCom, "SELECT EnhetsToppTekst||'|'||ifnull(EnhetsBunnTekst,'NULL') FROM tblEnheter"),
            "Butikk<LF>Gate 1|NULL");
  tb = lastToppBunn_ADO(d, "40000");
  ASSERT_TRUE(tb);
  EXPECT_EQ(tb->topp, "Butikk<LF>Gate 1");
  EXPECT_FALSE(lagreToppBunn_ADO(d, "40001", "x", "y"));
  EXPECT_FALSE(lastToppBunn_ADO(d, "40001"));
}

}  // namespace
}  // namespace korvell::korapp
