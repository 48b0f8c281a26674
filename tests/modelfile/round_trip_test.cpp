// Load -> save -> load keeps every field: on the shipped example and on a model built in code
// that sets every field a host can set to something other than its default.

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "libfluvix/modelfile/model_file.h"
#include "tests/modelfile/model_equality.h"
#include "tests/modelfile/temp_dir.h"

namespace Kwe::Fluvix::FluvixModel::Testing {
namespace {

// FLUVIX_SOURCE_DIR has to be defined by the build. Starting from it makes the path independent of
// the directory the tests run in.
std::string ExamplePath(const std::string& name) { return std::string(FLUVIX_SOURCE_DIR) + "/examples/" + name; }

// Gives an empty string only for an empty list, so comparing the result with "" checks that there
// are no entries and prints them all when there are.
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}
std::string Joined(const std::vector<ModelFileError>& v) {
  std::string s;
  for (const auto& e : v) s += e.ToString() + "\n";
  return s;
}

// Builds a series table with `states` values per row. The values come as doubles so that one
// helper serves both kinds of table, and are narrowed to float or 32-bit integer. Each row must
// list at least `states` values, since the index is not checked; extra ones are ignored.
// Rows(false, 2, ...) with {10, 12} gives one row whose integer columns are 10 and 12.
SeriesTable Rows(bool isFloat, int states, std::initializer_list<std::pair<Date, std::vector<double>>> rows) {
  SeriesTable t(isFloat, states);
  for (const auto& [d, values] : rows) {
    const int r = t.AddRow(d);
    for (int s = 0; s < states; ++s) {
      if (isFloat) t.SetFloat(r, s, static_cast<float>(values[static_cast<std::size_t>(s)]));
      else t.SetInt(r, s, static_cast<std::int32_t>(values[static_cast<std::size_t>(s)]));
    }
  }
  return t;
}

Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// Every field the file can carry, set away from its default.
std::unique_ptr<Model> FullModel() {
  // Goes from settings to nodes and links and only then to the fields that refer to them, because
  // those references are plain pointers to nodes and links that must already exist.
  auto m = std::make_unique<Model>();
  Model& model = *m;
  model.name = "Every field";
  model.defaultFlowUnits = "cfs";
  model.defaultStorageUnits = "AF";
  model.iut = 1;
  model.timeStep = FluvixRunTimeStep::Weekly;
  model.runType = FluvixRunType::Conditional_Rules;
  model.iplot = 1;
  model.Nyears = 3;
  model.nlags = 12;
  model.useLags = 0;
  model.constMonthly = 1;
  model.maxit = 77;
  model.nomaxitmessage = 1;
  model.WRinitialpriority = 9;
  model.gw_cp = 0.1f;
  model.flowthru_cp = 0.001f;
  model.relaxAccrual = 1;
  model.accuracy = 1;
  model.backRouting = true;
  model.HasOwnerLinks = model.HasRentLinks = model.ExtLastFillRentActive = model.ExtStorageRightActive =
      model.ExtManualStorageRightActive = model.ExtWaterRightsActive = true;

  TimeManager& tm = *model.TimeStepManager;
  // The data period encloses the run: data from October 1970 to October 1975, run from October
  // 1971 to October 1974. Four different dates also reveal any two that get swapped.
  tm.dataStartDate = D(1970, 10, 1);
  tm.dataEndDate = D(1975, 10, 1);
  tm.startingDate = D(1971, 10, 1);
  tm.endingDate = D(1974, 10, 1);
  // Called once all four dates are set, and with the weekly step chosen above, so that what it
  // works out rests on this model's values.
  tm.UpdateTimeStepsInfo(model.timeStep);
  model.accrualDate = Date::MinValue();  // accrual switched off
  model.seasCapDate = D(1970, 11, 1);
  model.rentPoolDates.Add(D(1971, 4, 1));
  model.rentPoolDates.Add(D(1971, 8, 15));
  model.accBalanceDates.Add(D(1971, 6, 1));

  model.dimensions_x1 = 5;
  model.dimensions_y1 = 6;
  model.dimensions_x2 = 700;
  model.dimensions_y2 = 800;
  model.graphics.nonstorageSize = 1;
  model.graphics.demandSize = 2;
  model.graphics.reservoirSize = 3;
  model.graphics.linkSize = 4;
  model.graphics.imageLocation = "map.png";
  model.graphics.imageSize = 1.5f;
  Annotate note;
  // The quotes and the line break must be escaped in JSON, so this text checks the escaping in
  // both directions.
  note.Text = "Gauge \"A\"\nnew line";
  note.x = 10;
  note.y = -20;
  note.ID = 7;
  model.Annotations.Add(note);
  // Names and types are parallel lists, so they have the same length.
  model.controlinfo.variableOutputNames = {"Storage", "Spill"};
  model.controlinfo.variableOutputTypes = {1, 2};

  auto node = [&](const char* name, NodeTypes t) {
    Node* n = model.AddNewNode(true);
    n->name = name;
    n->SetNodeType(t);
    return n;
  };
  Node* lake = node("Lake", NodeTypes::Reservoir);
  // In a JSON pointer `~` becomes `~0` and `/` becomes `~1`, so this name reads `Lake~1Account
  // ~01`. Without the first replacement its own `~1` would be read back as a slash.
  Node* account = node("Lake/Account ~1", NodeTypes::Reservoir);  // characters JSON pointers escape
  Node* account2 = node("Lake Account 2", NodeTypes::Reservoir);
  Node* other = node("Other Lake", NodeTypes::Reservoir);
  Node* farm = node("Farm", NodeTypes::Demand);
  Node* city = node("City", NodeTypes::Demand);
  Node* junction = node("Junction", NodeTypes::NonStorage);
  Node* sea = node("Sea", NodeTypes::Sink);

  auto link = [&](const char* name, Node* from, Node* to) {
    Link* l = model.AddRealLink(from, to);
    l->name = name;
    return l;
  };
  Link* inflow = link("Junction to Lake", junction, lake);
  Link* release = link("Lake release", lake, sea);
  Link* canal = link("Farm canal", lake, farm);
  Link* pipe = link("City pipe", other, city);
  Link* bypass = link("Bypass", junction, sea);
  Link* accrual = link("Accrual", junction, other);

  // A mother and her two children, ring in that order.
  lake->numChildren = 2;
  // The ring runs lake, account, account2 and back to lake, with RESprev as the exact reverse. It
  // has three members although numChildren is 2, because the mother is part of the ring but not
  // counted.
  lake->RESnext = account;
  account->RESprev = lake;
  account->RESnext = account2;
  account2->RESprev = account;
  account2->RESnext = lake;
  lake->RESprev = account2;
  account->myMother = account2->myMother = lake;
  account->parentFlag = account2->parentFlag = false;

  HydrologicStateTable t1;
  t1.TableName = "Basin";
  t1.Reservoirs = {lake, other};
  t1.StateLevelIndex = 1;
  t1.VariesByMonth = false;
  t1.hydDates.Add(D(1970, 10, 1));
  t1.hydDates.Add(D(1971, 4, 1));
  // The four bounds all differ, so exchanged rows and columns would show: (0, 1) is 0.35 while (1,
  // 0) is 0.6.
  t1.hydBounds = Array2D<float>(2, 2);
  t1.hydBounds(0, 0) = 0.3f;
  t1.hydBounds(0, 1) = 0.35f;
  t1.hydBounds(1, 0) = 0.6f;
  t1.hydBounds(1, 1) = 0.65f;
  HydrologicStateTable t2;  // no name: referred to by number
  t2.Reservoirs = {other};
  t2.hydBounds = Array2D<float>(1, 1, 0.5f);
  model.HydStateTables = {t1, t2};
  // Kept equal to the number of tables by hand. The hydTable fields below count from 1: 1 is the
  // table named Basin and 2 is the unnamed one.
  model.numHydTables = 2;

  Mnode& r = *lake->m;
  r.max_volume = 100000;
  r.min_volume = 1000;
  // Lies between min_volume and max_volume; a starting volume above the capacity would make the
  // writer refuse the model.
  r.starting_volume = 50000;
  r.reservoir_units = "AF";
  // apoints, cpoints, epoints and hpoints are columns of one table, so each has three entries.
  // flowpts and twelevpts form a second table with two.
  r.apoints = {0.0f, 10.5f, 20.25f};
  r.area_units = "acres";
  r.cpoints = {0, 50000, 100000};
  r.capacity_units = "AF";
  r.epoints = {100.0f, 110.1f, 120.2f};
  r.hpoints = {0, 3000, 5000};
  r.hcapacity_units = "cfs";
  r.flowpts = {0, 1000};
  r.twelevpts = {90.0f, 91.5f};
  r.powmax = 25.5f;
  r.elev = 88.8f;
  r.peakGeneration = true;
  r.qt = {100, 200, 300};
  r.qt_units = "cfs";
  r.ht = {10.0f, 20.0f};
  // One row for each of the two ht values and one column for each of the three qt values.
  r.efft = Array2D<float>(2, 3);
  // Fills the table through its flat storage with 0.80, 0.81 and so on up to 0.85. No value
  // repeats, so an entry that lands in the wrong cell is noticed.
  for (int i = 0; i < 6; ++i) r.efft.Data()[static_cast<std::size_t>(i)] = 0.8f + 0.01f * static_cast<float>(i);
  r.seepg = 0.01f;
  r.pcap = 40;
  r.pcapUnits = "cfs";
  r.pcost = -5;
  r.spyld = 0.2f;
  r.trans = 1500.0f;
  r.Distance = 2.5f;
  r.dem = {3, 4};
  r.infil = {0.1f, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.12f};
  r.demd = Array2D<float>(2, 12, 0.25f);
  r.demr = {10, 20, 30};
  // The entries before index 4 keep their defaults, so the position has to survive as well as the
  // value.
  r.idstrmfraction[4] = 0.5f;
  // The last of the fifteen factors; a writer or reader that stops early would lose it.
  r.watchFactors[14] = 2.0f;
  r.powvalue = 1.5f;
  r.import = 1;
  r.dist = {0, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0, 0};
  r.priority = {5, 6, 7};
  r.resBypassL = bypass;
  r.hydTable = 1;
  r.resOutLink = release;
  r.lastFillLink = inflow;
  r.sysnum = 2;
  r.selected = true;
  r.resBalance = std::make_unique<ResBalance>();
  r.resBalance->incrPriorities = {1, 2};
  r.resBalance->targetPercentages = {50.0f, 100.0f};
  r.resBalance->PercentBasedOnMaxCapacity = true;
  // The first row of each series is dated 1970-10-01, the data start date, as the writer demands.
  // The first argument of Rows has to suit the setter: false for setDataL, true for setDataF.
  r.adaTargetsM.setDataL(Rows(false, 3, {{D(1970, 10, 1), {1, 2, 3}}, {D(1971, 1, 1), {4, 5, 6}}}), tm.dataStartDate);
  r.adaForcastsM.setDataL(Rows(false, 1, {{D(1970, 10, 1), {7}}}), tm.dataStartDate);
  r.adaForcastsM.units = "AF";
  r.adaEvaporationsM.setDataF(Rows(true, 1, {{D(1970, 10, 1), {0.1}}, {D(1971, 3, 1), {0.35}}}), tm.dataStartDate);
  r.adaEvaporationsM.Interpolate = true;
  // The flag below is assigned after the data, so nothing this call derives from the rows can
  // replace it. The same order is used for the other overridden flags.
  r.adaGeneratingHrsM.setDataF(Rows(true, 1, {{D(1970, 10, 1), {720}}}), tm.dataStartDate);
  r.adaGeneratingHrsM.VariesByYear = true;  // set by the host, not implied by one row
  r.adaInflowsM.setDataL(Rows(false, 1, {{D(1970, 10, 1), {100}}, {D(1973, 10, 1), {200}}}), tm.dataStartDate);
  r.adaInflowsM.VariesByYear = false;  // the host overrode what the rows imply
  r.GWStorageOnly = true;

  Mnode& f = *farm->m;
  f.jdstrm = city;
  f.pdstrm = bypass;
  f.idstrmx[0] = junction;
  f.idstrmx[1] = sea;
  f.idstrmx[3] = junction;  // a gap stays a gap
  f.idstrmfraction[0] = 0.25f;
  f.idstrmfraction[1] = 0.75f;
  f.demDirect = lake;
  f.watchFactors = {0.5f, 1.25f, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1, 1};
  // Each of the seven watch lists is filled at an index of its own, so links written to or read
  // from the wrong list cannot go unnoticed.
  f.watchMaxLinks[0] = inflow;
  f.watchMinLinks[1] = release;
  f.watchLnLinks[2] = canal;
  f.watchLogLinks[3] = pipe;
  f.watchExpLinks[4] = bypass;
  f.watchSqrLinks[5] = inflow;
  f.watchPowLinks[14] = release;
  f.hydTable = 2;
  f.PartialFlows = std::make_shared<std::vector<std::int32_t>>(std::vector<std::int32_t>{1, -2, 3});
  // The lag entries form a list chained through next, and infLagi points at the head, so their
  // order matters. The two percents add up to 1. The first entry has three factors to match its
  // numLags of 3; the second sets neither and so covers the defaults.
  auto* lag1 = new LagInfo();
  lag1->location = junction;
  lag1->percent = 0.6f;
  lag1->numLags = 3;
  lag1->lagInfoData = {0.5f, 0.3f, 0.2f};
  auto* lag2 = new LagInfo();
  lag2->location = sea;
  lag2->percent = 0.4f;
  lag1->next = lag2;
  f.infLagi = lag1;
  // A list of one entry with percent left at its default, where infLagi covers a longer chain.
  auto* pump = new LagInfo();
  pump->location = junction;
  pump->numLags = 2;
  pump->lagInfoData = {0.7f, 0.3f};
  f.pumpLagi = pump;
  // Two values per row would imply MultiColumn; it is switched off below, after the data is set,
  // to check that the file carries the override.
  f.adaDemandsM.setDataL(Rows(false, 2, {{D(1970, 10, 1), {10, 12}}, {D(1971, 5, 1), {40, 48}}}), tm.dataStartDate);
  f.adaInfiltrationsM.setDataF(Rows(true, 1, {{D(1970, 10, 1), {0.15}}}), tm.dataStartDate);
  f.adaDemandsM.MultiColumn = false;  // host override of the derived flag

  farm->description = "Irrigation district";
  farm->Graphics().point = {1.5f, -2.25f};
  farm->Graphics().labelsize = {30, 12};
  farm->Graphics().visible = false;
  farm->Graphics().storageRightReservoir = true;
  farm->Graphics().defaultLabel = true;
  farm->Graphics().labelVisible = false;

  Mlink& c = *canal->m;
  c.maxVariable.setDataL(Rows(false, 1, {{D(1970, 10, 1), {500}}, {D(1971, 6, 1), {800}}}), tm.dataStartDate);
  // maxConstant stays 0: the builder derives it from the series, and the file does not carry it.
  // A constant capacity is a one-row series; the reader also stores it as maxConstant.
  pipe->m->maxVariable.setDataL(Rows(false, 1, {{D(1970, 10, 1), {700}}}), tm.dataStartDate);
  // Must equal the value of the single row: the reader sets both from the one constant in the
  // file, and a different number here would count as a difference between the models.
  pipe->m->maxConstant = 700;
  c.capacityOwned = 4000;
  c.initialStglft = 1000;
  c.min = 5;
  c.cost = -100;
  c.relativeUseOrder = 2;
  c.loss_coef = 0.15f;
  c.spyldc = 0.2f;
  c.transc = 1000.0f;
  c.distc = 1.25f;
  c.returnNode = junction;
  c.lnkallow = 12000;
  c.lagfactors[0] = 0.5f;
  c.lagfactors[1] = 0.25f;
  // Far from the first two factors, with defaults in between, so it shows that a long list keeps
  // its positions up to this index.
  c.lagfactors[1199] = 0.125f;
  c.accuralLink = inflow;
  // Lies long before the data period, which a water right's date may do.
  c.waterRightsDate = D(1899, 4, 1);
  c.waterRightsRank = 3;
  c.adminNumber = 12345.5f;
  c.rentLimit = {0, 0, -1, 0, 5, 0, 0};
  c.lastFill = 1;
  c.upsOwner = true;
  c.exchangeLimitLinks = pipe;
  c.selected = true;
  c.hydTable = 1;
  c.flagSecondStgStepOnly = 1;
  c.flagStorageStepOnly = 1;
  c.flagSTGeqNF = 1;
  c.linkConstraintUPS = inflow;
  c.linkConstraintDWS = release;
  c.linkChannelLoss = bypass;
  c.numberOfGroups = 2;
  // Two entries here and in stgAmount, matching numberOfGroups.
  c.initStglft = {10, 20};
  c.stgAmount = {30, 40};
  c.groupNumber = 1;
  canal->description = "Main canal";
  canal->type = 3;
  canal->IsAccrualLink = true;
  inflow->IsAccrualLink = true;  // the canal accrues through it, and the reader marks such links
  canal->Graphics().points = {{0, 0}, {10.5f, 20.25f}};
  canal->Graphics().visible = false;
  // Refers to the table without a name, so this link's reference can only be written as a number.
  accrual->m->hydTable = 2;
  return m;
}

class ModelFileRoundTrip : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so files saved by one test are not seen
  // by another.
  TempDir dir;
};

TEST_F(ModelFileRoundTrip, ExampleSurvivesSaveAndReload) {
  // The second has storage rights, owners, an accrual date and a reservoir group.
  for (const char* example : {"small-basin.json", "accounts/two-owners.json"}) {
    // Adds the example's name to any failure in this round of the loop.
    SCOPED_TRACE(example);
    ModelFileResult first = LoadModelFile(ExamplePath(example));
    ASSERT_TRUE(first.ok()) << Joined(first.errors);
    const std::string saved = dir.File("saved.json");
    // The save returns its errors, so an empty result means the file was written. The check is
    // fatal because the file is loaded next.
    ASSERT_TRUE(SaveModelFile(*first.model, saved).empty());
    ModelFileResult second = LoadModelFile(saved);
    ASSERT_TRUE(second.ok()) << Joined(second.errors);
    EXPECT_EQ(Joined(ModelDifferences(*first.model, *second.model)), "");
    // The writer is deterministic: saving the reloaded model gives the same text.
    EXPECT_EQ(SaveModelString(*second.model).text, ReadText(saved));
    // A loaded model remembers the path it came from, here the saved copy and not the example.
    EXPECT_EQ(second.model->fname, saved);
  }
}

TEST_F(ModelFileRoundTrip, EveryHostFieldSurvivesSaveAndLoad) {
  std::unique_ptr<Model> built = FullModel();
  OutputControlInfo& out = built->controlinfo;
  // These switches are set to both true and false, so a reader that forced them all one way would
  // fail. stor_end is left alone on purpose and is checked below.
  out.ver7OutputFiles = true;
  out.stor_beg = false;
  out.natflow = false;
  out.partial_flows = true;
  out.DeleteTempVer8OutputFiles = false;
  out.noTimeStepsInMemory = 3;

  ModelWriteResult text = SaveModelString(*built);
  ASSERT_TRUE(text.ok()) << Joined(text.errors);
  ModelFileResult loaded = LoadModelString(text.text, "full.json", dir.path().string());
  ASSERT_TRUE(loaded.ok()) << Joined(loaded.errors) << text.text;
  EXPECT_EQ(Joined(ModelDifferences(*built, *loaded.model)), "") << text.text;

  // The switches are the model's: loading the file set the loaded model's.
  const OutputControlInfo& in = loaded.model->controlinfo;
  EXPECT_TRUE(in.ver7OutputFiles);
  EXPECT_FALSE(in.stor_beg);
  EXPECT_FALSE(in.natflow);
  EXPECT_TRUE(in.partial_flows);
  EXPECT_FALSE(in.DeleteTempVer8OutputFiles);
  // Not touched above, so this shows that a default survives next to switches that were changed,
  // stor_beg among them.
  EXPECT_TRUE(in.stor_end);
  EXPECT_EQ(in.noTimeStepsInMemory, 3);
  // Saving the loaded model must give the same text again, which also catches changes in order or
  // formatting that a comparison of fields cannot see.
  EXPECT_EQ(SaveModelString(*loaded.model).text, text.text);
}

TEST_F(ModelFileRoundTrip, NewModelWritesOnlyWhatEveryFileHas) {
  Model fresh;
  ModelWriteResult text = SaveModelString(fresh);
  ASSERT_TRUE(text.ok()) << Joined(text.errors);
  // Defaults are left out, so a wrong default in the writer's tables shows up as an extra key.
  EXPECT_EQ(text.text,
            "{\n"
            "  \"formatVersion\": 1,\n"
            "  \"name\": \"BASIC TITLE\",\n"
            "  \"settings\": {\"timeStep\": \"Monthly\", \"runType\": \"Explicit_Targets\"},\n"
            "  \"time\": {\n"
            "    \"dataStartDate\": \"1980-01-01\",\n"
            "    \"dataEndDate\": \"1981-01-01\",\n"
            "    \"startingDate\": \"1980-01-01\",\n"
            "    \"endingDate\": \"1981-01-01\"\n"
            "  },\n"
            "  \"nodes\": [],\n"
            "  \"links\": []\n"
            "}\n");
  // The smallest document must load as a default-built model, so the reader's defaults are held
  // against those of Model itself.
  ModelFileResult loaded = LoadModelString(R"({"formatVersion": 1})");
  ASSERT_TRUE(loaded.ok()) << Joined(loaded.errors);
  EXPECT_EQ(Joined(ModelDifferences(fresh, *loaded.model)), "");
}

TEST_F(ModelFileRoundTrip, NumbersFollowTheFileOrder) {
  // The names are out of alphabetical order on purpose: numbering by sorted name would give A the
  // number 1 and put the link "first" before "second".
  ModelFileResult r = LoadModelString(R"({
    "formatVersion": 1,
    "nodes": [{"name": "C", "type": "NonStorage"}, {"name": "A", "type": "Demand"}, {"name": "B", "type": "Sink"}],
    "links": [{"name": "second", "from": "C", "to": "B"}, {"name": "first", "from": "C", "to": "A"}]
  })");
  ASSERT_TRUE(r.ok()) << Joined(r.errors);
  const Model& m = *r.model;
  EXPECT_EQ(m.FindNode("C", true)->number, 1);
  EXPECT_EQ(m.FindNode("A", true)->number, 2);
  EXPECT_EQ(m.FindNode("B", true)->number, 3);
  EXPECT_EQ(m.FindLink("second", true)->number, 1);
  EXPECT_EQ(m.FindLink("first", true)->number, 2);
  EXPECT_EQ(m.NodeCount(), 3);
  // One past the highest link number in use: two links, so the next is 3.
  EXPECT_EQ(m.NextLinkNum, 3);
  // Compares addresses: the link must point at the model's own node, not at a copy with the same
  // name.
  EXPECT_EQ(m.FindLink("first", true)->from, m.FindNode("C", true));
  EXPECT_EQ(m.FindNode("C", true)->out->Count(), 2);
}

TEST_F(ModelFileRoundTrip, GroupsAndTimeAxisAreBuiltAsTheEngineReadsThem) {
  ModelFileResult r = LoadModelString(R"({
    "formatVersion": 1,
    "settings": {"timeStep": "Daily"},
    "time": {"dataStartDate": "2000-01-01", "dataEndDate": "2000-02-01", "startingDate": "2000-01-01", "endingDate": "2000-01-11"},
    "nodes": [{"name": "M", "type": "Reservoir"}, {"name": "C1", "type": "Reservoir"}, {"name": "C2", "type": "Reservoir"},
              {"name": "Alone", "type": "Reservoir"}],
    "reservoirGroups": [{"mother": "M", "children": ["C1", "C2"]}]
  })");
  ASSERT_TRUE(r.ok()) << Joined(r.errors);
  const Model& m = *r.model;
  Node* mother = m.FindNode("M", true);
  Node* c1 = m.FindNode("C1", true);
  Node* c2 = m.FindNode("C2", true);
  Node* alone = m.FindNode("Alone", true);
  EXPECT_EQ(mother->myMother, nullptr);
  EXPECT_TRUE(mother->parentFlag);
  EXPECT_EQ(mother->numChildren, 2);
  EXPECT_EQ(c1->myMother, mother);
  EXPECT_FALSE(c1->parentFlag);
  // Follows the ring from the mother through the children in file order and back. The engine walks
  // these pointers, so the last child must lead to the mother and not to null.
  EXPECT_EQ(mother->RESnext, c1);
  EXPECT_EQ(c1->RESnext, c2);
  EXPECT_EQ(c2->RESnext, mother);
  EXPECT_EQ(mother->RESprev, c2);
  // A reservoir outside any group is a ring of one, so a walk around it ends where it began.
  EXPECT_EQ(alone->RESnext, alone);
  // The step table exists for the file's dates and step kind.
  EXPECT_EQ(m.TimeStepManager->TimeStep(), FluvixRunTimeStep::Daily);
  // The ending date is not a step of its own: daily steps from January 1 to January 11 make 10,
  // not 11.
  EXPECT_EQ(m.TimeStepManager->noModelTimeSteps(), 10);
}

// The network builder takes a link's capacity from its maxVariable series only, so a constant
// capacity in the file must arrive there as one row, and go back out as maxConstant.
TEST_F(ModelFileRoundTrip, ConstantCapacityIsAOneRowSeriesBothWays) {
  struct Case {
    const char* name;
    const char* capacity;    // the link's capacity keys in the file
    int rows;                // rows of maxVariable after loading
    std::int32_t first;      // its first value
    std::int32_t constant;   // Mlink.maxConstant after loading
    const char* written;     // the one capacity key (and value) the writer gives back; null for none
  };
  // A closed link and one without a capacity differ only in the number of rows: 0 is stored as one
  // row holding 0, while a missing key leaves no rows. A one-row series loads with maxConstant 0,
  // yet is written back as a constant.
  const Case cases[] = {
      {"constant", R"(, "maxConstant": 100)", 1, 100, 100, R"("maxConstant": 100)"},
      {"closed", R"(, "maxConstant": 0)", 1, 0, 0, R"("maxConstant": 0)"},
      {"one-row series", R"(, "maxVariable": [["1990-01-01", 40]])", 1, 40, 0, R"("maxConstant": 40)"},
      {"varying series", R"(, "maxVariable": [["1990-01-01", 40], ["1990-03-01", 60]])", 2, 40, 0, R"("maxVariable")"},
      {"none", "", 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capacity text goes inside the link object, so each case starts with its own comma, and
    // the empty one leaves the link without a capacity key.
    const std::string text = std::string(R"({"formatVersion": 1,
      "time": {"dataStartDate": "1990-01-01", "dataEndDate": "1991-01-01", "startingDate": "1990-01-01", "endingDate": "1991-01-01"},
      "nodes": [{"name": "A"}, {"name": "B", "type": "Sink"}],
      "links": [{"name": "L", "from": "A", "to": "B")") + c.capacity + "}]}";
    ModelFileResult r = LoadModelString(text);
    ASSERT_TRUE(r.ok()) << Joined(r.errors);
    const Mlink& m = *r.model->FindLink("L", true)->m;
    // Fatal, since row 0 is read next and must exist.
    ASSERT_EQ(m.maxVariable.getSize(), c.rows);
    if (c.rows > 0) {
      // The constant has no date in the file, so its row has to be given the data start date.
      EXPECT_EQ(m.maxVariable.getDate(0), D(1990, 1, 1));
      EXPECT_EQ(m.maxVariable.getDataL(0, 0), c.first);
    }
    EXPECT_EQ(m.maxConstant, c.constant);
    ModelWriteResult saved = SaveModelString(*r.model);
    ASSERT_TRUE(saved.ok()) << Joined(saved.errors);
    // Counts how often a text occurs, moving on by one character after each hit.
    const auto count = [&](const std::string& key) {
      std::size_t n = 0;
      for (auto at = saved.text.find(key); at != std::string::npos; at = saved.text.find(key, at + 1)) ++n;
      return n;
    };
    if (c.written) {
      EXPECT_EQ(count(c.written), 1u) << saved.text;
    }
    // The two keys are counted together, so a writer that put out both the constant and its series
    // would be caught.
    EXPECT_EQ(count("\"maxConstant\"") + count("\"maxVariable\""), c.written ? 1u : 0u) << saved.text;
    // Compares texts and not models, because the one-row series returns as a constant: maxConstant
    // is 0 after the first load and 40 after this one, while the text stays the same.
    ModelFileResult again = LoadModelString(saved.text);
    ASSERT_TRUE(again.ok()) << Joined(again.errors);
    EXPECT_EQ(SaveModelString(*again.model).text, saved.text);
  }
}

TEST_F(ModelFileRoundTrip, FloatsReadBackBitForBit) {
  // Values whose shortest decimal forms are long or near a rounding boundary: in a list, and the
  // largest ones in a field that takes any finite float (a drawing coordinate).
  std::unique_ptr<Model> m = std::make_unique<Model>();
  Node* n = m->AddNewNode(true);
  n->name = "N";
  // Includes the smallest normal float, the smallest subnormal one (1e-45) and negative zero,
  // which differs from zero only in its sign bit.
  n->m->apoints = {0.1f, 1.0f / 3.0f, 9999999.0f, 1.17549435e-38f, 1e-45f, -0.0f, 7.038531e-26f};
  // The other columns of the table need as many entries as apoints for the model to be written and
  // read.
  n->m->cpoints.assign(n->m->apoints.size(), 0);
  n->m->epoints.assign(n->m->apoints.size(), 0);
  // 16777216 is 2 to the power 24, after which floats no longer hold every whole number;
  // 3.4028235e38 is the largest finite float.
  n->Graphics().point = {16777216.0f, 3.4028235e38f};
  n->Graphics().labelsize = {-3.4028235e38f, 1.0f / 3.0f};
  ModelWriteResult text = SaveModelString(*m);
  ASSERT_TRUE(text.ok()) << Joined(text.errors);
  ModelFileResult back = LoadModelString(text.text);
  ASSERT_TRUE(back.ok()) << Joined(back.errors);
  const Node* b = back.model->FindNode("N", true);
  std::vector<float> want = n->m->apoints, got = b->m->apoints;
  // Lists the four drawing numbers in a fixed order, so the same index means the same field in
  // both vectors.
  auto drawing = [](const Node* x) {
    return std::vector<float>{x->Graphics().point.x, x->Graphics().point.y, x->Graphics().labelsize.width,
                              x->Graphics().labelsize.height};
  };
  for (float v : drawing(n)) want.push_back(v);
  for (float v : drawing(b)) got.push_back(v);
  ASSERT_EQ(got.size(), want.size());
  // Compares bit patterns because == treats -0.0 and 0.0 as equal and would miss a lost sign.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i])) << i;
}

// Starts each case from a small valid model, breaks one thing and expects the save to be refused
// at that place.
TEST_F(ModelFileRoundTrip, UnwritableModelsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Model&)> spoil;
    const char* pointer;
  };
  const std::vector<Case> cases = {
      {"unnamed node", [](Model& m) { m.FindNode("B", true)->name = ""; }, "/nodes/1/name"},
      {"duplicate node names", [](Model& m) { m.FindNode("B", true)->name = "A"; }, "/nodes/1/name"},
      {"duplicate link names", [](Model& m) { m.FindLink("l2", true)->name = "l1"; }, "/links/1/name"},
      {"reference outside the model",
       [](Model& m) {
         // Static, so the node still exists when the writer follows the pointer after this lambda
         // has returned.
         static Node stranger;
         m.FindNode("A", true)->m->jdstrm = &stranger;
       },
       "/nodes/0/jdstrm"},
      {"table number beyond the tables", [](Model& m) { m.FindNode("A", true)->m->hydTable = 3; }, "/nodes/0/hydTable"},
      {"child without a ring", [](Model& m) { m.FindNode("B", true)->myMother = m.FindNode("A", true); }, "/reservoirGroups"},
      {"not a finite number", [](Model& m) { m.FindNode("A", true)->m->powmax = std::numeric_limits<float>::infinity(); },
       "/nodes/0/powmax"},
      // What the reader would refuse is refused when writing, so a saved file always loads.
      {"storage above capacity", [](Model& m) { m.FindNode("A", true)->m->starting_volume = 5; }, "/nodes/0/starting_volume"},
      {"series not starting on the data start date",
       [](Model& m) {
         // A new model's data starts on 1980-01-01, so a first row dated March 1 comes two months
         // late.
         m.FindNode("B", true)->m->adaInflowsM.setDate(0, Date::FromYmd(1980, 3, 1));
         m.FindNode("B", true)->m->adaInflowsM.setDataL(0, 0, 10);
       },
       "/nodes/1/adaInflowsM/0/0"},
  };
  for (const auto& c : cases) {
    // A new model for each case, so the damage does not add up. A is /nodes/0, B is /nodes/1 and
    // l2 is /links/1 in the expected pointers.
    Model m;
    Node* a = m.AddNewNode(true);
    a->name = "A";
    a->SetNodeType(NodeTypes::Reservoir);
    Node* b = m.AddNewNode(true);
    b->name = "B";
    m.AddRealLink(a, b)->name = "l1";
    m.AddRealLink(b, a)->name = "l2";
    c.spoil(m);
    ModelWriteResult r = SaveModelString(m);
    // Fatal because errors[0] is read below. A refused save must also leave the text empty, so
    // that no partial document can be taken for a good one.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.text.empty()) << c.what;
    // Only the first error's place is fixed; a spoiled model may give more, and the message lists
    // them all.
    EXPECT_EQ(r.errors[0].pointer, c.pointer) << c.what << ": " << Joined(r.errors);
  }
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel::Testing

namespace Kwe::Fluvix::FluvixModel {
namespace {

// The second node has a type of its own, which shows that the default applies only where the key
// is absent.
TEST(ModelFileDefaults, ANodeWithoutATypeIsANonStorageNode) {
  auto r = LoadModelString(R"({"formatVersion": 1, "nodes": [{"name": "J"}, {"name": "Sea", "type": "Sink"}]})");
  // This namespace cannot see the Joined helpers above, so it prints the first error itself and
  // guards against an empty list.
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].ToString());
  EXPECT_EQ(r.model->FindNode("J")->NodeType(), NodeTypes::NonStorage);
  EXPECT_EQ(r.model->FindNode("Sea")->NodeType(), NodeTypes::Sink);
}

}  // namespace
}  // namespace Kwe::Fluvix::FluvixModel
