// The address operations over the unit image: locating and counting the
// tables, walking the lists, resolving links, rendering hexadecimal.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/fatal.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace {

using namespace UnitImage;

// Runs BODY with IMG loaded.
template <class BODY>
void WITHIMAGE(const std::vector<uint8_t>& IMG, BODY B) {
  TestSupport::CAPTURE(IMG, [&](Documenter::REPORT& R) { B(R.U); });
}

void SETW(std::vector<uint8_t>& IMG, uint16_t AT, uint16_t V) {
  IMG[AT] = static_cast<uint8_t>(V);
  IMG[AT + 1u] = static_cast<uint8_t>(V >> 8);
}

TEST(LAYOUT, HexRenderers) {
  EXPECT_EQ(HEXB(10), "0A");
  EXPECT_EQ(HEXB(0xFF), "FF");
  EXPECT_EQ(HEXW(255), "00FF");
  EXPECT_EQ(HEXW(0xABCD), "ABCD");
  for (unsigned b = 0; b < 256; ++b) {
    char want[3];
    std::snprintf(want, sizeof want, "%02X", b);
    EXPECT_EQ(HEXB(static_cast<uint8_t>(b)), want) << b;
  }
}

TEST(LAYOUT, TablesAreCountedInWholeRecordsAndAbsentWhenEmpty) {
  std::vector<uint8_t> img(0x200, 0);
  SETW(img, H_UHPRC, 0x100);
  SETW(img, H_UHCSG, 0x100);  // no PROC map
  SETW(img, H_UHDST, 0x10B);  // one CSeg slot and 3 bytes
  SETW(img, H_UHDSV, 0x11B);  // two CONST slots
  WITHIMAGE(img, [](UNITHEADPTR U) {
    EXPECT_EQ(COUNTPMAPSLOTS(U), 0);
    EXPECT_EQ(ADDRPMAPTAB(U), NIL);
    EXPECT_EQ(COUNTCMAPSLOTS(U), 1);
    EXPECT_EQ(ADDRCMAPTAB(U), 0x100);
    EXPECT_EQ(COUNTDMAPSLOTS(U), 2);
    EXPECT_EQ(ADDRDMAPTAB(U), 0x10B);
  });
  SETW(img, H_UHCSG, 0x10E);  // a PROC map of 14 bytes: three whole records
  WITHIMAGE(img, [](UNITHEADPTR U) { EXPECT_EQ(COUNTPMAPSLOTS(U), 3); });
}

TEST(LAYOUT, RelocationDataStartsAfterEachAreaRoundedUp) {
  std::vector<uint8_t> img(0x300, 0);
  SETW(img, H_UNDNC, 0x0123);
  SETW(img, H_ULCOD, 0x0101);
  SETW(img, H_ULTCON, 0);
  SETW(img, H_ULPTCH, 16);
  WITHIMAGE(img, [](UNITHEADPTR U) { EXPECT_EQ(ADDRFIXUPS(U), 0x0240); });
  SETW(img, H_ULPTCH, 0);
  WITHIMAGE(img, [](UNITHEADPTR U) { EXPECT_EQ(ADDRFIXUPS(U), NIL); });
}

TEST(LAYOUT, TraceRecordsAndTheirEscapedLineBytes) {
  std::vector<uint8_t> img(0x200, 0);
  SETW(img, H_UDBTS, 0x100);
  SETW(img, H_UNDNC, 0x100);
  WITHIMAGE(img, [](UNITHEADPTR U) { EXPECT_EQ(ADDRTRACETAB(U), NIL); });
  // TRLNOS 3, line bytes 05 80 A0 02: four bytes, the next record 14 bytes on.
  SETW(img, H_UNDNC, 0x120);
  SETW(img, 0x108, 3);
  img[0x10A] = 0x05;
  img[0x10B] = 0x80;
  img[0x10C] = 0xA0;
  img[0x10D] = 0x02;
  WITHIMAGE(img, [](UNITHEADPTR U) {
    PTR t = ADDRTRACETAB(U);
    EXPECT_EQ(t, 0x100);
    EXPECT_EQ(GETTREXECSIZE(U, t), 4u);
    EXPECT_EQ(ADDRNXTTRACE(U, t), 0x10E);
    EXPECT_EQ(GETTREXECSIZE(U, NIL), 0u);
  });
  // A record whose end reaches UNDNC is the last one.
  SETW(img, H_UNDNC, 0x10E);
  WITHIMAGE(img, [](UNITHEADPTR U) { EXPECT_EQ(ADDRNXTTRACE(U, ADDRTRACETAB(U)), NIL); });
}

TEST(LAYOUT, SourceEntriesAreWalkedInsideTheirList) {
  Fixture::UNITBUILDER b;
  Fixture::LL ih;
  Fixture::STARTUNIT(b, ih, 1);
  Fixture::SOURCES(b, {{4, 0, 0, 0, "A.PAS"}, {5, 0, 0, 0, "B.OBJ"}});
  std::vector<uint8_t> img = Fixture::FINISH(b);
  WITHIMAGE(img, [](UNITHEADPTR U) {
    LL usrcf = GETWORD(U, H_USRCF);
    PTR first = ADDRSRCTABOFF(U, 0);
    EXPECT_EQ(first, usrcf);
    PTR second = ADDRNXTSRC(U, first);
    EXPECT_EQ(second, usrcf + 13);
    EXPECT_EQ(ADDRNXTSRC(U, second), NIL);
    EXPECT_EQ(SRCNAMEAT(U, 13), "B.OBJ");
    EXPECT_EQ(SRCNAMEAT(U, 5), "???");       // inside an entry, not at its start
    EXPECT_EQ(SRCNAMEAT(U, 0xFFF0), "???");  // beyond the list, without wrapping
  });
  // A name longer than 12 characters is whole; a length byte that claims
  // more than the list holds gives the characters up to the end of the list.
  Fixture::UNITBUILDER c;
  Fixture::STARTUNIT(c, ih, 1);
  Fixture::SOURCES(c, {{4, 0, 0, 0, "DATA\\GRAPHX.PAS"}, {5, 0, 0, 0, "B.OBJ"}});
  Fixture::TRACES(c, {{0, 0, 0, 1, 1, {0x2A}}});
  std::vector<uint8_t> img2 = Fixture::FINISH(c);
  WITHIMAGE(img2, [](UNITHEADPTR U) { EXPECT_EQ(SRCNAMEAT(U, 0), "DATA\\GRAPHX.PAS"); });
  LL last = static_cast<LL>(Fixture::GETHDR(c, 22) + 8 + 15);
  img2[last + 7] = 200;
  WITHIMAGE(img2, [](UNITHEADPTR U) { EXPECT_EQ(SRCNAMEAT(U, 23), "B.OBJ"); });
}

TEST(LAYOUT, LinksIntoAnotherUnitNameItButAddressNothing) {
  Fixture::UNITBUILDER b;
  Fixture::START(b);
  Fixture::LL ih = Fixture::HASHTABLE(b, 1);
  Fixture::LL own = Fixture::UNITENTRY(b, 0, "U", 0, 0, true);
  Fixture::LL other = Fixture::UNITENTRY(b, 0, "DOS", 0, own, false);
  Fixture::PATCHWORD(b, static_cast<Fixture::LL>(b.OWNID + 4), other);
  Fixture::SETSLOT(b, ih, 0, own);
  std::vector<uint8_t> img = Fixture::FINISH(b);
  LL dosid = static_cast<LL>(other + 4 + 3);
  LL ownid = static_cast<LL>(own + 4 + 1);
  WITHIMAGE(img, [&](UNITHEADPTR U) {
    EXPECT_EQ(ADDRTYPE(U, LG{0x0040, dosid}), NIL);
    EXPECT_EQ(ADDRLGUNIT(U, LG{0x0040, dosid}), other);
    EXPECT_EQ(ADDRTYPE(U, LG{0x0040, ownid}), 0x0040);
    EXPECT_EQ(ADDRLGUNIT(U, LG{0x0040, ownid}), own);
    EXPECT_EQ(ADDRLGUNIT(U, LG{0x0040, 0x7777}), NIL);
  });
  // A unit list that comes back to itself ends without a result.
  Fixture::PATCHWORD(b, static_cast<Fixture::LL>(other + 4 + 3 + 4), other);
  WITHIMAGE(b.IMG, [&](UNITHEADPTR U) { EXPECT_EQ(ADDRLGUNIT(U, LG{0x0040, 0x7777}), NIL); });
}

// A unit NAME whose unit list goes on to a unit OTHER, with one source file.
std::vector<uint8_t> LISTEDUNIT(const std::string& NAME, const std::string& OTHER, const std::string& SOURCE,
                                Fixture::LL& OWNENTRY, Fixture::LL& OTHERENTRY) {
  Fixture::UNITBUILDER b;
  Fixture::START(b);
  Fixture::LL ih = Fixture::HASHTABLE(b, 1);
  OWNENTRY = Fixture::UNITENTRY(b, 0, NAME, 0, 0, true);
  OTHERENTRY = Fixture::UNITENTRY(b, 0, OTHER, 0, OWNENTRY, false);
  Fixture::PATCHWORD(b, static_cast<Fixture::LL>(b.OWNID + 4), OTHERENTRY);
  Fixture::SETSLOT(b, ih, 0, OWNENTRY);
  Fixture::ENDDICTIONARY(b);
  Fixture::SOURCES(b, {{4, 0, 0, 0, SOURCE}});
  return Fixture::FINISH(b);
}

LL IDOF(LL ENTRY, const std::string& NAME) { return static_cast<LL>(ENTRY + 4 + NAME.size()); }

TEST(LAYOUT, ImagesHeldTogetherAnswerFromTheirOwnFacts) {
  LL ua, da, ub, db;
  std::vector<uint8_t> a = LISTEDUNIT("U", "DOS", "A.PAS", ua, da);
  std::vector<uint8_t> b = LISTEDUNIT("LONGUNIT", "CRT", "LONGNAME.PAS", ub, db);
  UNITIMAGE ia{nullptr, 0};
  UNITIMAGE ib{nullptr, 0};
  ASSERT_TRUE(LOADIMAGE(a.data(), a.size(), ia));
  ASSERT_TRUE(LOADIMAGE(b.data(), b.size(), ib));
  EXPECT_TRUE(ia.FACTS.KNOWN && ib.FACTS.KNOWN);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ADDRLGUNIT(&ia, LG{0, IDOF(da, "DOS")}), da);
    EXPECT_EQ(ADDRLGUNIT(&ib, LG{0, IDOF(db, "CRT")}), db);
    EXPECT_EQ(ADDRLGUNIT(&ia, LG{0, IDOF(db, "CRT")}), NIL);
    EXPECT_EQ(SRCNAMEAT(&ia, 0), "A.PAS");
    EXPECT_EQ(SRCNAMEAT(&ib, 0), "LONGNAME.PAS");
  }
  // A view of the bytes alone works the same facts out as it goes.
  UNITIMAGE view{ib.BYT, ib.SIZ};
  EXPECT_FALSE(view.FACTS.KNOWN);
  EXPECT_EQ(ADDRLGUNIT(&view, LG{0, IDOF(db, "CRT")}), db);
  EXPECT_EQ(SRCNAMEAT(&view, 0), "LONGNAME.PAS");
  EXPECT_FALSE(LOADIMAGE(a.data(), 0, ia));
  EXPECT_EQ(SRCNAMEAT(&ia, 0), "A.PAS");  // a refused load leaves the image as it was
}

TEST(LAYOUT, AUnitListCutByALinkOutsideTheImageStopsOnlyTheQuestionsItCannotAnswer) {
  LL ua, da;
  std::vector<uint8_t> a = LISTEDUNIT("U", "DOS", "A.PAS", ua, da);
  // The second unit's UA leads outside the image.
  LL stub = IDOF(da, "DOS");
  a[stub + 4u] = 0xF0;
  a[stub + 5u] = 0xFF;
  UNITIMAGE ia{nullptr, 0};
  ASSERT_TRUE(LOADIMAGE(a.data(), a.size(), ia));
  EXPECT_TRUE(ia.FACTS.UNITSCUT);
  EXPECT_EQ(ADDRLGUNIT(&ia, LG{0, IDOF(ua, "U")}), ua);
  EXPECT_EQ(ADDRLGUNIT(&ia, LG{0, stub}), da);
  EXPECT_THROW(ADDRLGUNIT(&ia, LG{0, 0x7777}), Platform::POINTERVIOLATION);
}

}  // namespace
