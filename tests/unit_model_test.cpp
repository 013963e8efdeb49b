// The decoded model of real units: read without faults, the interface in
// declaration order, record members with their variant overlays, routine
// parameters with their names, and damaged units that still give a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "model/unit_model.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"

namespace {

std::string CORPUSFILE(const std::string& NAME) { return TestSupport::CORPUSDIR() + "/" + NAME; }

Model::UNITMODEL MODELOF(const std::vector<uint8_t>& IMG) {
  return Model::BUILDMODEL(IMG.data(), static_cast<uint32_t>(IMG.size()));
}

// Starts the unit U whose interface table, returned, has two slots and its
// own entry in the first.
Fixture::LL STARTWITHINTERFACE(Fixture::UNITBUILDER& B) {
  Fixture::START(B);
  Fixture::LL ih = Fixture::HASHTABLE(B, 2);
  Fixture::SETSLOT(B, ih, 0, Fixture::UNITENTRY(B, 0, "U", 0, 0, true));
  return ih;
}

const Model::ENTRY* INTERFACEENTRY(const Model::UNITMODEL& M, const std::string& NAME) {
  for (uint32_t at : M.INTERFACE) {
    const Model::ENTRY* e = Model::FINDENTRY(M, at);
    if (e != nullptr && e->NAME == NAME) return e;
  }
  return nullptr;
}

TEST(UNITMODEL, EveryCorpusUnitIsReadWithoutFaultsInDeclarationOrder) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS();
  // And the TP 6.0 units, whose dictionary the model reads too.
  std::string tpu9 = TestSupport::CORPUSDIR() + "/tpu9";
  if (std::filesystem::is_directory(tpu9))
    for (const auto& e : std::filesystem::directory_iterator(tpu9))
      if (e.path().extension() == ".TPU") units.push_back(e.path().string());
  for (const std::string& path : units) {
    Model::UNITMODEL m = MODELOF(TestSupport::READFILE(path));
    EXPECT_TRUE(m.FAULTS.empty()) << path << ": " << (m.FAULTS.empty() ? "" : m.FAULTS[0]);
    EXPECT_FALSE(m.NAME.empty()) << path;
    EXPECT_FALSE(m.INTERFACE.empty()) << path;
    EXPECT_TRUE(std::is_sorted(m.INTERFACE.begin(), m.INTERFACE.end())) << path;
    ASSERT_FALSE(m.UNITLIST.empty()) << path;
    EXPECT_EQ(m.UNITLIST[0], m.OWNENTRY) << path;
  }
}

TEST(UNITMODEL, DosRegistersAndDosRoutinesAsTheirSourceDeclaresThem) {
  std::string path = CORPUSFILE("TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO_TPL_DOS.TPU");
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  Model::UNITMODEL m = MODELOF(TestSupport::READFILE(path));
  ASSERT_EQ(m.NAME, "DOS");
  const Model::ENTRY* fcarry = INTERFACEENTRY(m, "FCARRY");
  ASSERT_NE(fcarry, nullptr);
  EXPECT_EQ(fcarry->KIND, Model::EK_CONSTANT);
  ASSERT_GE(fcarry->VALUE.size(), 4u);
  EXPECT_EQ(fcarry->VALUE[0], 1);
  // FCARRY is declared before REGISTERS, REGISTERS before INTR.
  auto pos = [&](const std::string& N) {
    const Model::ENTRY* e = INTERFACEENTRY(m, N);
    return e == nullptr ? 0u : e->AT;
  };
  EXPECT_LT(pos("FCARRY"), pos("REGISTERS"));
  EXPECT_LT(pos("REGISTERS"), pos("INTR"));
  const Model::ENTRY* regs = INTERFACEENTRY(m, "REGISTERS");
  ASSERT_NE(regs, nullptr);
  const Model::TYPEDESC* t = Model::LINKEDTYPE(m, regs->TYPE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->KIND, Model::TK_RECORD);
  EXPECT_EQ(t->SIZE, 20);
  std::vector<const Model::ENTRY*> fields = Model::MEMBERSOF(m, *t);
  ASSERT_EQ(fields.size(), 18u);
  EXPECT_EQ(fields[0]->NAME, "AX");
  EXPECT_EQ(fields[10]->NAME, "AL");
  EXPECT_EQ(fields[10]->OFFSET, 0);  // the byte registers overlay the words
  EXPECT_EQ(Model::TYPENAMEOF(m, t->AT), regs);
  const Model::ENTRY* intr = INTERFACEENTRY(m, "INTR");
  ASSERT_NE(intr, nullptr);
  EXPECT_EQ(intr->KIND, Model::EK_ROUTINE);
  EXPECT_TRUE(intr->FLAGS.INTERFACE);
  EXPECT_TRUE(intr->FLAGS.FAR);
  const Model::TYPEDESC* pt = Model::FINDTYPE(m, intr->PROCTYPE);
  ASSERT_NE(pt, nullptr);
  ASSERT_EQ(pt->PARAMS.size(), 2u);
  EXPECT_FALSE(pt->PARAMS[0].BYADDRESS);
  EXPECT_TRUE(pt->PARAMS[1].BYADDRESS);
}

TEST(UNITMODEL, PROCMapSlotsGiveEachRoutinesSegmentAndEntryPoint) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  // STOPWTCH: each routine in a segment of its own, the initialisation code last.
  Model::UNITMODEL m = MODELOF(TestSupport::READFILE(CORPUSFILE("TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU")));
  ASSERT_EQ(m.PROCMAP.size(), 7u);
  EXPECT_EQ(m.PROCMAP[0].CSEG, 0x30);
  EXPECT_EQ(m.PROCMAP[0].ENTRY, 0);
  struct CASE {
    const char* NAME;
    uint16_t CSEG;
  };
  for (CASE c : {CASE{"CONVERTTOSECS", 0x00}, CASE{"STARTWATCH", 0x08}, CASE{"RESETWATCH", 0x28}}) {
    const Model::ENTRY* r = nullptr;
    for (const auto& [at, e] : m.ENTRIES)
      if (e.KIND == Model::EK_ROUTINE && e.NAME == c.NAME) r = &e;
    ASSERT_NE(r, nullptr) << c.NAME;
    ASSERT_LT(r->PROCMAP / 4u, m.PROCMAP.size()) << c.NAME;
    EXPECT_EQ(m.PROCMAP[r->PROCMAP / 4u].CSEG, c.CSEG) << c.NAME;
    EXPECT_EQ(m.PROCMAP[r->PROCMAP / 4u].ENTRY, 0) << c.NAME;
  }
}

TEST(UNITMODEL, DamagedUnitsGiveAModelAndNameWhatCouldNotBeRead) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::vector<uint8_t> img = TestSupport::READFILE(CORPUSFILE("TPU6_apsteinmetz_turboPascal_EXE_AFSDATE.TPU"));
  struct CASE {
    const char* WHAT;
    std::size_t CUT;  // keep this many bytes
  };
  for (CASE c : {CASE{"header only", 64}, CASE{"dictionary cut", 0x150}, CASE{"lists cut", 0x390}}) {
    std::vector<uint8_t> part(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(c.CUT));
    Model::UNITMODEL m = MODELOF(part);
    EXPECT_FALSE(m.FAULTS.empty()) << c.WHAT;
  }
  std::vector<uint8_t> cut(img.begin(), img.begin() + 0x150);
  Model::UNITMODEL m = MODELOF(cut);
  EXPECT_EQ(m.NAME, "AFSDATE");
  EXPECT_NE(INTERFACEENTRY(m, "INTTODATE"), nullptr);
  std::vector<uint8_t> other = img;
  other[3] = 'X';  // TPUX: no format
  EXPECT_TRUE(MODELOF(other).NAME.empty());
}

// A hash table's walk may meet an entry that is still being read: here the
// field F, whose record type lists F in its own field table. That walk
// sees F without its link to the next entry of its chain. A later table
// whose chain goes through F must still lead on to what follows F (AFTER),
// and tables that share chains give each entry once.
TEST(UNITMODEL, ChainsAreFollowedToTheirEndThroughEntriesMetWhileBeingRead) {
  using namespace Fixture;
  UNITBUILDER b;
  LL ih = STARTWITHINTERFACE(b);
  LL after = TYPEENTRY(b, 0, "AFTER", NILLG);
  LL fields = HASHTABLE(b, 1);
  LL inner = RECORDDESC(b, 2, fields, 0);
  LL field = VARENTRY(b, after, "F", 8, 0, 0, OWN(b, inner));
  SETSLOT(b, fields, 0, field);
  LL outer = RECORDDESC(b, 2, 0, field);
  LL outertype = TYPEENTRY(b, 0, "OUTER", OWN(b, outer));
  SETSLOT(b, ih, 1, outertype);
  // The implementation table: F heads its only chain, and a second table
  // of a record reaches the same chain.
  LL impl = HASHTABLE(b, 2);
  SETSLOT(b, impl, 0, field);
  LL again = HASHTABLE(b, 1);
  SETSLOT(b, again, 0, field);
  LL shared = RECORDDESC(b, 2, again, 0);
  SETSLOT(b, impl, 1, TYPEENTRY(b, 0, "SHARED", OWN(b, shared)));
  SETHDR(b, 38, impl);
  Model::UNITMODEL m = MODELOF(FINISH(b));
  EXPECT_TRUE(m.FAULTS.empty()) << (m.FAULTS.empty() ? "" : m.FAULTS[0]);
  const Model::ENTRY* f = Model::FINDENTRY(m, field);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->NAME, "F");
  EXPECT_EQ(f->NEXTINCHAIN, after);
  const Model::ENTRY* a = Model::FINDENTRY(m, after);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->NAME, "AFTER");
  EXPECT_EQ(a->KIND, Model::EK_TYPE);
  // The interface holds what its own table reaches, nothing of the others.
  std::vector<uint32_t> iface(m.INTERFACE.begin(), m.INTERFACE.end());
  EXPECT_EQ(iface, std::vector<uint32_t>{outertype});
}

// A walk inside another: the routine R heads the interface chain R, X, R
// (a loop), and its own local table leads into the same chain. That table
// is walked while R is read, through X and R again; the interface's walk
// must still take X once and stop where its chain comes back to R.
TEST(UNITMODEL, AWalkInsideAnotherLeavesTheOuterWalksPlacesAlone) {
  using namespace Fixture;
  UNITBUILDER b;
  LL ih = STARTWITHINTERFACE(b);
  LL locals = HASHTABLE(b, 1);
  LL r = PROCENTRY(b, 0, "R", 0x01, 4, 0, locals, 0, 0, NILLG, {});
  LL x = TYPEENTRY(b, r, "X", NILLG);
  PATCHWORD(b, r, static_cast<uint16_t>(x));
  SETSLOT(b, locals, 0, x);
  SETSLOT(b, ih, 1, r);
  Model::UNITMODEL m = MODELOF(FINISH(b));
  EXPECT_TRUE(m.FAULTS.empty()) << (m.FAULTS.empty() ? "" : m.FAULTS[0]);
  EXPECT_EQ(m.INTERFACE, (std::vector<uint32_t>{r, x}));
  const Model::ENTRY* e = Model::FINDENTRY(m, r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->KIND, Model::EK_ROUTINE);
  EXPECT_EQ(e->NEXTINCHAIN, x);
  EXPECT_EQ(e->LOCALS, locals);
}

}  // namespace
