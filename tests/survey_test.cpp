// The dictionary survey: which structures it finds, in which order it
// queues them, and which owner each ends up with.
#include <gtest/gtest.h>

#include <map>

#include "model/survey.h"
#include "driver/documenter.h"
#include "views/listing/sections.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"

namespace {

using namespace Fixture;
using Model::SURVEYREC;

struct FOUND {
  uint16_t OWN;
  char TYP;
  bool operator==(const FOUND& O) const { return OWN == O.OWN && TYP == O.TYP; }
};

std::ostream& operator<<(std::ostream& OS, const FOUND& F) { return OS << F.TYP << "/" << std::hex << F.OWN; }

// Surveys IMG and returns the queue as LL -> (owner, kind), checking that it
// is strictly ascending.
std::map<uint16_t, FOUND> SURVEY(const std::vector<uint8_t>& IMG, uint16_t* LIMIT = nullptr) {
  std::map<uint16_t, FOUND> queue;
  TestSupport::CAPTURE(IMG, [&](Documenter::REPORT& R) {
    Model::SURVEYSTATE S;
    Model::SURVEYDICTIONARY(S, R.U);
    for (std::size_t i = 0; i < S.SURVEYQUE.size(); ++i) {
      const SURVEYREC& r = S.SURVEYQUE[i];
      if (i > 0) {
        EXPECT_LT(S.SURVEYQUE[i - 1].LOCLL, r.LOCLL);
      }
      queue[r.LOCLL] = FOUND{r.LOCOWN, r.LOCTYP};
      EXPECT_EQ(Model::SEARCHSURVEYQUE(S, r.LOCLL), i + 1);
      EXPECT_TRUE(Model::ISINSURVEYQUE(S, r.LOCLL));
    }
    // The model's survey is the same queue.
    EXPECT_EQ(R.M->STRUCTURES.SURVEY.size(), S.SURVEYQUE.size());
    if (LIMIT) *LIMIT = S.SURVEYLIMIT;
    Model::RELEASESURVEY(S);
  });
  return queue;
}

TEST(SURVEY, SlotHeadsTakeTheTableOwnerAndChainedEntriesNone) {
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 2);
  LL own = UNITENTRY(b, 0, "U", 0, 0, true);
  LL a = WORDENTRY(b, 0, 'T', "A", 0);
  LL c = WORDENTRY(b, a, 'T', "C", 0);  // C heads slot 1, A follows it
  SETSLOT(b, ih, 0, own);
  SETSLOT(b, ih, 1, c);
  std::map<uint16_t, FOUND> q = SURVEY(FINISH(b));
  std::map<uint16_t, FOUND> want = {
      {ih, {own, 'H'}}, {own, {0, 'D'}}, {a, {0, 'D'}}, {c, {own, 'D'}},
  };
  EXPECT_EQ(q, want);
}

TEST(SURVEY, TheDebugTableIsSeededThirdAndExpandedFirst) {
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 1);
  LL own = UNITENTRY(b, 0, "U", 0, 0, true);
  LL shared = WORDENTRY(b, 0, 'T', "S", 0);
  LL dh = HASHTABLE(b, 1);
  SETSLOT(b, ih, 0, shared);
  SETSLOT(b, dh, 0, shared);
  SETHDR(b, 38, dh);
  std::map<uint16_t, FOUND> q = SURVEY(FINISH(b));
  // Both tables reach S; the debug table's record is popped first.
  EXPECT_EQ(q.at(shared), (FOUND{dh, 'D'}));
  EXPECT_EQ(q.at(dh), (FOUND{dh, 'H'}));
  EXPECT_EQ(q.at(ih), (FOUND{own, 'H'}));
  // Without a separate debug table the same entry belongs to the interface.
  SETHDR(b, 38, ih);
  q = SURVEY(b.IMG);
  EXPECT_EQ(q.at(shared), (FOUND{own, 'D'}));
  EXPECT_EQ(q.count(dh), 0u);
}

TEST(SURVEY, SubprogramPartsAndTheOwnerZeroOfALocalResultType) {
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 1);
  LL own = UNITENTRY(b, 0, "U", 0, 0, true);
  LL result = ORDINALDESC(b, 12, 5, 2, -32768, 32767, NILLG);
  LL param = LINKDESC(b, 8, 4, NILLG);
  LL f = PROCENTRY(b, own, "F", 0x03, 3, 0, 0, 0, 0, OWN(b, result), {{OWN(b, param), 2}, {OWN(b, param), 6}},
                   {0x90, 0x90, 0x90});
  SETSLOT(b, ih, 0, f);
  std::map<uint16_t, FOUND> q = SURVEY(FINISH(b));
  LL stub = static_cast<LL>(f + 4 + 1);
  LL ptype = static_cast<LL>(stub + 11);
  EXPECT_EQ(q.at(ptype), (FOUND{f, 'T'}));
  // Pushed by the entry with owner 0 after the procedure type, so popped
  // and queued before the type pushes them again with the subprogram.
  EXPECT_EQ(q.at(result), (FOUND{0, 'T'}));
  EXPECT_EQ(q.at(param), (FOUND{0, 'T'}));
  EXPECT_EQ(q.at(static_cast<LL>(stub + 31)), (FOUND{f, 'I'}));
  EXPECT_EQ(q.at(own), (FOUND{0, 'D'}));
}

TEST(SURVEY, NamedTypesOwnTheirDescriptorsFieldsAndMethods) {
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 4);
  LL own = UNITENTRY(b, 0, "U", 0, 0, true);
  // Record type R, named twice (B first in the file, A later), and a
  // variable with an anonymous record type.
  LL recb = TYPEENTRY(b, 0, "B", NILLG);
  LL rec = RECORDDESC(b, 4, 0, 0);
  LL fields = HASHTABLE(b, 1);
  LL f1 = VARENTRY(b, 0, "F1", 8, 0, 0, NILLG);
  LL f2 = VARENTRY(b, 0, "F2", 8, 2, 0, NILLG);
  PATCHWORD(b, static_cast<LL>(rec + 4), fields);
  PATCHWORD(b, static_cast<LL>(rec + 6), f1);
  PATCHWORD(b, VARROBAT(b, f1), f2);
  SETSLOT(b, fields, 0, f1);
  PATCHWORD(b, f1, f2);  // F2 only through F1's chain
  LL reca = TYPEENTRY(b, 0, "A", OWN(b, rec));
  LINKTO(b, static_cast<LL>(recb + 5), rec);
  LL anon = RECORDDESC(b, 2, 0, 0);
  LL anonfields = HASHTABLE(b, 1);
  LL g1 = VARENTRY(b, 0, "G1", 8, 0, 0, NILLG);
  PATCHWORD(b, static_cast<LL>(anon + 4), anonfields);
  PATCHWORD(b, static_cast<LL>(anon + 6), g1);
  SETSLOT(b, anonfields, 0, g1);
  LL v = VARENTRY(b, 0, "V", 0, 0, 0, OWN(b, anon));
  // Enumeration E: the descriptor after it is queued too.
  LL enumentry = TYPEENTRY(b, 0, "E", NILLG);
  LL en = ORDINALDESC(b, 15, 0, 1, 0, 1, NILLG);
  LL after = TYPEDESC(b, 0, 0, 0);
  LINKTO(b, static_cast<LL>(enumentry + 5), en);
  // A is popped before B (slots are pushed in ascending order), so the
  // descriptor is queued with the higher LL first.
  SETSLOT(b, ih, 0, recb);
  SETSLOT(b, ih, 1, reca);
  SETSLOT(b, ih, 2, v);
  SETSLOT(b, ih, 3, enumentry);
  (void)own;
  std::map<uint16_t, FOUND> q = SURVEY(FINISH(b));
  EXPECT_EQ(q.at(rec), (FOUND{recb, 'T'}));  // the lower of the two names
  EXPECT_EQ(q.at(fields).TYP, 'H');
  EXPECT_EQ(q.at(f1), (FOUND{recb, 'D'}));
  EXPECT_EQ(q.at(f2), (FOUND{recb, 'D'}));
  EXPECT_EQ(q.at(anon), (FOUND{0, 'T'}));
  EXPECT_EQ(q.at(anonfields), (FOUND{0, 'H'}));
  EXPECT_EQ(q.at(g1), (FOUND{0, 'D'}));
  EXPECT_EQ(q.at(en), (FOUND{enumentry, 'T'}));
  EXPECT_EQ(q.at(after), (FOUND{0, 'T'}));
}

TEST(SURVEY, ArraysAreSizedFromTheDictionaryArea) {
  for (uint16_t d : {uint16_t(1), uint16_t(10), uint16_t(11)}) {
    UNITBUILDER b;
    START(b);
    std::vector<uint8_t> img = FINISH(b);
    img.resize(0x100, 0);
    img[12] = static_cast<uint8_t>(64 + d);  // UHPRC
    img[13] = 0;
    img[8] = 0x40;  // UDIRE at the (empty) table's first byte
    uint16_t limit = 0;
    SURVEY(img, &limit);
    EXPECT_EQ(limit, (d + 4) / 5) << d;
  }
}

TEST(SURVEY, LinksThatLeadBackEndTheWalk) {
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 2);
  LL own = UNITENTRY(b, 0, "U", 0, 0, true);
  // A chain that returns to its start (X, Y, T, X), a named record whose
  // field list loops, a pointer type that points to itself.
  LL x = WORDENTRY(b, 0, 'T', "X", 0);
  LL y = WORDENTRY(b, 0, 'T', "Y", 0);
  LL t = TYPEENTRY(b, x, "T", NILLG);
  PATCHWORD(b, x, y);
  PATCHWORD(b, y, t);
  LL rec = RECORDDESC(b, 2, 0, 0);
  LL f = VARENTRY(b, 0, "F", 8, 0, 0, NILLG);
  LL fields = HASHTABLE(b, 1);
  SETSLOT(b, fields, 0, f);
  PATCHWORD(b, VARROBAT(b, f), f);
  PATCHWORD(b, static_cast<LL>(rec + 4), fields);
  PATCHWORD(b, static_cast<LL>(rec + 6), f);
  LINKTO(b, static_cast<LL>(t + 5), rec);
  LL p = LINKDESC(b, 8, 4, NILLG);
  LINKTO(b, static_cast<LL>(p + 4), p);
  LL v = VARENTRY(b, 0, "V", 0, 0, 0, OWN(b, p));
  SETSLOT(b, ih, 0, x);
  SETSLOT(b, ih, 1, v);
  (void)own;
  std::vector<uint8_t> img = FINISH(b);
  // V's chain goes on beyond the dictionary area, to an entry that links
  // to itself.
  img.resize(img.size() + 16, 0);
  LL far = static_cast<LL>(img.size() - 8);
  img[far] = static_cast<uint8_t>(far);
  img[far + 1] = static_cast<uint8_t>(far >> 8);
  img[far + 2] = 'T';
  img[far + 3] = 0;
  img[v] = static_cast<uint8_t>(far);
  img[v + 1] = static_cast<uint8_t>(far >> 8);
  std::map<uint16_t, FOUND> q = SURVEY(img);
  for (LL l : {x, y, t, v, p, f, rec}) EXPECT_EQ(q.count(l), 1u) << l;
  EXPECT_EQ(q.at(f), (FOUND{t, 'D'}));
  EXPECT_EQ(q.count(far), 0u);
}

}  // namespace
