// The cross-reference tables: code segments with their load addresses,
// relocation ranges and files; procedures with their names, entry points
// (sorted) and sizes.
#include <gtest/gtest.h>

#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "model/xref_maps.h"

namespace {

using namespace Fixture;
using Model::CMAPREFREC;
using Model::PMAPREFREC;

struct TABLES {
  std::vector<CMAPREFREC> C;
  std::vector<PMAPREFREC> P;
};

TABLES XREF(const std::vector<uint8_t>& IMG) {
  TABLES t;
  TestSupport::CAPTURE(IMG, [&](Documenter::REPORT& R) {
    Model::XREFTABLES x = Model::XREFMAPS(R.U);
    t.C = x.PMAPC;
    t.P = x.PMAPP;
  });
  return t;
}

// Donor records that fill the list so that the non-code part ends at
// UNDNC; nothing of the cross-reference tables reads the donor list.
std::vector<DONOR> FILLTO(uint16_t NOW, uint16_t UNDNC) {
  std::vector<DONOR> d;
  int left = UNDNC - NOW;
  while (left > 0) {
    int len = left - 3 > 200 ? 200 : left - 3;
    d.push_back(DONOR{0, std::string(static_cast<std::size_t>(len), 'P')});
    left -= 3 + len;
  }
  return d;
}

TEST(XREFMAPS, SegmentsLieBackToBackFromTheCodeStart) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  ENDDICTIONARY(b);
  PROCMAP(b, {});
  CSEGMAP(b, {{0, 0x0100, 16, 0xFFFF}, {0, 0x0020, 0, 0xFFFF}, {0, 0x0041, 8, 0xFFFF}});
  CONSTMAP(b, {});
  VARMAP(b, {});
  DONORS(b, FILLTO(HERE(b), 0x0457));
  SOURCES(b, {});
  TRACES(b, {});
  ASSERT_EQ(GETHDR(b, 26), 0x0457);
  TABLES t = XREF(FINISH(b));
  ASSERT_EQ(t.C.size(), 3u);
  struct WANT {
    uint16_t CMSEGL;
    int32_t CMNDXR, CMCNTR;
  };
  const WANT want[3] = {{0x0460, 0, 1}, {0x0560, 2, 1}, {0x0580, 2, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.C[i].CMNDXC, i);
    EXPECT_EQ(t.C[i].CMSEGL, want[i].CMSEGL) << i;
    EXPECT_EQ(t.C[i].CMNDXR, want[i].CMNDXR) << i;
    EXPECT_EQ(t.C[i].CMCNTR, want[i].CMCNTR) << i;
  }
  EXPECT_EQ(t.P.size(), 0u);
}

TEST(XREFMAPS, ObjectFilesGoToTheLastSegmentsAndTraceRecordsToTheirOwn) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  LL p1 = PROCENTRY(b, 0, "P1", 0x01, 1 * 4, 0, 0, 0, 0, NILLG, {});
  SETSLOT(b, ih, 1, p1);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}, {1 * 8, 0}});
  std::vector<MAPREC> segs(6, MAPREC{0, 0x10, 0, 0xFFFF});
  CSEGMAP(b, segs);
  SOURCES(b, {{4, 0, 0, 0, "A.PAS"}, {3, 0, 0, 0, "B.INC"}, {3, 0, 0, 0, "C.INC"}, {5, 0, 0, 0, "X.OBJ"},
              {5, 0, 0, 0, "Y.OBJ"}});
  // Offsets: A.PAS 0, B.INC 13, C.INC 26, X.OBJ 39, Y.OBJ 52. The trace
  // records of P1 name B.INC, then C.INC: the last one counts.
  TRACES(b, {{p1, 13, 0, 1, 0, {}}, {0, 0, 0, 1, 0, {}}, {p1, 26, 0, 1, 0, {}}});
  TABLES t = XREF(FINISH(b));
  ASSERT_EQ(t.C.size(), 6u);
  const uint16_t want[6] = {0, 26, 0, 0, 39, 52};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.C[i].CMNDXF, want[i]) << i;
}

TEST(XREFMAPS, ProceduresAreNamedPlacedSortedAndSized) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 8);
  // Slot 1: entry point 0007 of segment 2. Slots 2, 3: two procedures of
  // segment 0 (entry points 0 and 30h); slot 4: segment 1. An inline
  // procedure names slot 5 in its BCOD but keeps no name there. A method
  // of an object type is found through the object's table.
  LL a = PROCENTRY(b, 0, "A", 0x01, 1 * 4, 0, 0, 0, 0, NILLG, {});
  LL first = PROCENTRY(b, 0, "FIRST", 0x01, 2 * 4, 0, 0, 0, 0, NILLG, {});
  LL second = PROCENTRY(b, 0, "SECOND", 0x01, 3 * 4, 0, 0, 0, 0, NILLG, {});
  LL third = PROCENTRY(b, 0, "THIRD", 0x01, 4 * 4, 0, 0, 0, 0, NILLG, {});
  LL inl = PROCENTRY(b, 0, "INL", 0x03, 5 * 4, 0, 0, 0, 0, NILLG, {}, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  LL obj = TYPEENTRY(b, 0, "OBJ", NILLG);
  LL desc = OBJECTDESC(b, 2, 0, 0, NILLG, 0, 0xFFFF, 0xFFFF, obj);
  LINKTO(b, static_cast<LL>(obj + 7), desc);
  LL methods = HASHTABLE(b, 1);
  PATCHWORD(b, static_cast<LL>(desc + 4), methods);
  LL m = PROCENTRY(b, 0, "M", 0x10, 6 * 4, desc, 0, 0, 0, NILLG, {});
  SETSLOT(b, methods, 0, m);
  // A local procedure, found through its parent's table.
  LL locals = HASHTABLE(b, 1);
  PATCHWORD(b, PROCSHSHAT(b, third), locals);
  LL nested = PROCENTRY(b, 0, "NESTED", 0x00, 7 * 4, third, 0, 0, 0, NILLG, {});
  SETSLOT(b, locals, 0, nested);
  SETSLOT(b, ih, 1, a);
  SETSLOT(b, ih, 2, first);
  PATCHWORD(b, first, second);
  SETSLOT(b, ih, 3, third);
  SETSLOT(b, ih, 4, inl);
  SETSLOT(b, ih, 5, obj);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}, {0x10, 0x0007}, {0x00, 0x0000}, {0x00, 0x0030}, {0x08, 0x0000}, {0xFFFF, 0x1234},
              {0x08, 0x0010}, {0x10, 0x0000}});
  CSEGMAP(b, {{0, 0x40, 0, 0xFFFF}, {0, 0x20, 0, 0xFFFF}, {0, 0x30, 0, 0xFFFF}});
  CODE(b, std::vector<uint8_t>(0x90, 0xC3));
  std::vector<uint8_t> img = FINISH(b);
  LL code = static_cast<LL>((GETHDR(b, 26) + 15) & 0xFFF0);
  TABLES t = XREF(img);
  ASSERT_EQ(t.P.size(), 8u);
  struct WANT {
    uint16_t PMNDXP, PMNDXC, PMDIRN;
    uint32_t PMENTP;
    uint16_t PMSIZP;
  };
  // Sorted by entry point; the two without a segment (the raw 1234h of
  // slot 5, and no entry point) after all code.
  const WANT want[8] = {
      {2, 0, first, static_cast<uint16_t>(code + 0x00), 0x30},
      {3, 0, second, static_cast<uint16_t>(code + 0x30), 0x10},
      {4, 1, third, static_cast<uint16_t>(code + 0x40), 0x10},
      {6, 1, m, static_cast<uint16_t>(code + 0x50), 0x10},
      {7, 2, nested, static_cast<uint16_t>(code + 0x60), 0x07},
      {1, 2, a, static_cast<uint16_t>(code + 0x67), 0x29},
      {5, 0xFFFF, 0xFFFF, 0x1234, 0xFFFF - 0x1234},  // up to the next record of the same (no) segment
      {0, 0xFFFF, 0xFFFF, Model::NOENTRY, 0},
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(t.P[i].PMNDXP, want[i].PMNDXP) << i;
    EXPECT_EQ(t.P[i].PMNDXC, want[i].PMNDXC) << i;
    EXPECT_EQ(t.P[i].PMDIRN, want[i].PMDIRN) << i;
    EXPECT_EQ(t.P[i].PMENTP, want[i].PMENTP) << i;
    EXPECT_EQ(t.P[i].PMSIZP, want[i].PMSIZP) << i;
  }
}

TEST(XREFMAPS, EqualEntryPointsKeepTheSelectionSortsOrder) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0, 5}, {0, 3}, {0, 5}, {0, 3}});
  CSEGMAP(b, {{0, 0x10, 0, 0xFFFF}});
  CODE(b, std::vector<uint8_t>(0x10, 0x90));
  TABLES t = XREF(FINISH(b));
  ASSERT_EQ(t.P.size(), 4u);
  // Not the stable order 1, 3, 0, 2.
  const uint16_t order[4] = {1, 3, 2, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.P[i].PMNDXP, order[i]) << i;
}

TEST(XREFMAPS, IndicesThatNameNoRecordAreNotFollowed) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  LL far = PROCENTRY(b, 0, "FAR", 0x01, 40 * 4, 0, 0, 0, 0, NILLG, {});  // no slot 40
  SETSLOT(b, ih, 1, far);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}, {9 * 8, 0x0004}});  // CSeg slot 9 does not exist
  CSEGMAP(b, {{0, 0x10, 0, 0xFFFF}});
  CODE(b, std::vector<uint8_t>(0x10, 0x90));
  TABLES t = XREF(FINISH(b));
  ASSERT_EQ(t.P.size(), 2u);
  EXPECT_EQ(t.P[0].PMNDXC, 9);
  EXPECT_EQ(t.P[0].PMENTP, 4);  // the raw entry offset
  EXPECT_EQ(t.P[0].PMDIRN, 0xFFFF);
}

}  // namespace
