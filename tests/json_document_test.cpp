// The JSON document of a unit: the text writer's escapes and layout, the
// document of the demo unit, damaged units, and the --json batch option.
// The corpus documents are checked against the schema and the listings by
// json_corpus_check.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "driver/documenter.h"
#include "model/resolver.h"
#include "platform/fatal.h"
#include "views/json/json_text.h"
#include "views/json/unit_json.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/json_value.h"
#include "tests/support/test_support.h"

namespace {

using TestSupport::JSONVALUE;

// The document of IMG, as batch mode writes it for a file named X.TPU.
std::string DOCUMENTOF(const std::vector<uint8_t>& IMG, bool DISASM) {
  return TestSupport::JSONDOCUMENTOF(IMG, DISASM);
}

JSONVALUE PARSED(const std::string& TEXT) {
  JSONVALUE v;
  std::string why = TestSupport::PARSEJSON(TEXT, v);
  EXPECT_EQ(why, "") << TEXT.substr(0, 400);
  return v;
}

TEST(JSONTEXT, LatinOneNamesBecomeTheSameCodePointsAndControlsAreEscaped) {
  struct CASE {
    std::string IN, OUT;
  };
  // A long text, past what is quoted on the stack, with the widest escapes.
  std::string longin, longout = "\"";
  for (int i = 0; i < 150; ++i) {
    longin += "\x01\xE9\"";
    longout += "\\u0001\xC3\xA9\\\"";
  }
  longout += "\"";
  std::string dels = "\"";
  for (int i = 0; i < 200; ++i) dels += "\\u007f";
  dels += "\"";
  const CASE cases[] = {
      {longin, longout},
      {std::string(200, '\x7F'), dels},
      {"CRT", "\"CRT\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\x1F", 2), "\"\\u0001\\u001f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x7F", "\"\\u007f\""},
      {"\x85\x9F", "\"\\u0085\\u009f\""},       // C1 controls
      {"\xA0\xE9\xFF", "\"\xC2\xA0\xC3\xA9\xC3\xBF\""},  // NBSP, e acute, y diaeresis
      {"/", "\"/\""},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(Documenter::JQUOTED(c.IN), c.OUT);
    // What a JSON reader reads back is the text in UTF-8.
    JSONVALUE v = PARSED(c.OUT);
    std::string utf8;
    for (unsigned char ch : c.IN) {
      if (ch < 0x80) {
        utf8.push_back(static_cast<char>(ch));
      } else {
        utf8.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
      }
    }
    EXPECT_EQ(v.S, utf8);
  }
}

TEST(JSONTEXT, NestedValuesAndEmptyContainersReadBack) {
  Documenter::JSONTEXT j;
  Documenter::JBEGINOBJECT(j);
  Documenter::JFIELD(j, "n", -7);
  Documenter::JKEY(j, "empty");
  Documenter::JBEGINARRAY(j);
  Documenter::JENDARRAY(j);
  Documenter::JKEY(j, "list");
  Documenter::JBEGINARRAY(j);
  for (int depth = 0; depth < 8; ++depth) Documenter::JBEGINARRAY(j);
  Documenter::JNULL(j);
  Documenter::JBOOL(j, false);
  for (int depth = 0; depth < 8; ++depth) Documenter::JENDARRAY(j);
  Documenter::JBEGINOBJECT(j);
  Documenter::JENDOBJECT(j);
  Documenter::JENDARRAY(j);
  Documenter::JFIELDSTRING(j, "s", "x");
  Documenter::JENDOBJECT(j);
  JSONVALUE v = PARSED(j.TEXT);
  ASSERT_EQ(v.KIND, JSONVALUE::OBJECT);
  ASSERT_EQ(v.KEYS.size(), 4u);
  EXPECT_EQ(v.GET("n")->N, -7);
  EXPECT_TRUE(v.GET("empty")->A.empty());
  const JSONVALUE* deep = &v.GET("list")->A[0];
  for (int depth = 1; depth < 8; ++depth) deep = &deep->A[0];
  ASSERT_EQ(deep->A.size(), 2u);
  EXPECT_EQ(deep->A[0].KIND, JSONVALUE::NUL);
  EXPECT_EQ(deep->A[1].KIND, JSONVALUE::BOOLEAN);
  EXPECT_EQ(v.GET("list")->A[1].KIND, JSONVALUE::OBJECT);
  EXPECT_EQ(v.GET("s")->S, "x");
  EXPECT_EQ(j.TEXT.back(), '\n');
}

// The names of the items of array KEY of V that have a "name" or "procedure".
std::vector<std::string> NAMES(const JSONVALUE& V, const char* KEY, const char* NAMEKEY) {
  std::vector<std::string> out;
  for (const JSONVALUE& e : V.GET(KEY)->A) {
    const JSONVALUE* n = e.GET(NAMEKEY);
    if (n != nullptr && n->KIND == JSONVALUE::STRING) out.push_back(n->S);
  }
  return out;
}

TEST(JSONDOCUMENT, TheDemoUnitInBothModesMapsEveryByteOnce) {
  std::vector<uint8_t> img = Fixture::DEMOUNIT();
  for (bool disasm : {false, true}) {
    JSONVALUE d = PARSED(DOCUMENTOF(img, disasm));
    ASSERT_EQ(d.KIND, JSONVALUE::OBJECT);
    EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
    EXPECT_EQ(d.GET("file")->GET("size")->N, static_cast<double>(img.size()));
    EXPECT_EQ(d.GET("unit")->GET("name")->S, "DEMO");
    EXPECT_EQ(d.GET("format")->GET("signature")->S, "TPU6");
    // The listing's captions and names, for the same unit.
    std::string listing = TestSupport::DOCUMENTED(img, disasm);
    for (const std::string& name : NAMES(d, "procedures", "name"))
      EXPECT_NE(listing.find(name), std::string::npos) << name;
    EXPECT_FALSE(NAMES(d, "procedures", "name").empty());
    // The header field by field, in file order from offset 0.
    const JSONVALUE& h = *d.GET("header");
    ASSERT_GT(h.A.size(), 3u);
    EXPECT_EQ(h.A[0].GET("value")->S, "TPU6");
    EXPECT_EQ(h.A[2].GET("field")->S, "UDIRE");
    EXPECT_EQ(h.A[2].GET("offset")->N, 8);
    // Instructions only with -d.
    bool instructions = false;
    for (const JSONVALUE& seg : d.GET("code")->A)
      for (const JSONVALUE& b : seg.GET("blocks")->A) instructions = instructions || b.GET("instructions") != nullptr;
    EXPECT_EQ(instructions, disasm);
  }
}

TEST(JSONDOCUMENT, BytesNoRecordExplainsAreUnknownAndKeepTheMap) {
  // Bytes appended after the relocations belong to no table.
  std::vector<uint8_t> img = Fixture::DEMOUNIT();
  std::size_t size = img.size();
  img.insert(img.end(), {0xDE, 0xAD, 0xBE});
  JSONVALUE d = PARSED(DOCUMENTOF(img, true));
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
  const JSONVALUE& unknown = *d.GET("unknown");
  ASSERT_FALSE(unknown.A.empty());
  const JSONVALUE& last = unknown.A.back();
  EXPECT_EQ(last.GET("offset")->N, static_cast<double>(size));
  EXPECT_EQ(last.GET("size")->N, 3);
  EXPECT_EQ(last.GET("bytes")->S, "DE AD BE");
}

TEST(JSONDOCUMENT, DamagedUnitsGiveAWholeDocumentThatMapsEveryByteOnce) {
  std::vector<std::vector<uint8_t>> units = {Fixture::DEMOUNIT()};
  for (const std::string& p : TestSupport::CORPUSUNITS()) {
    if (units.size() >= 6) break;
    units.push_back(TestSupport::READFILE(p));
  }
  int documented = 0;
  for (const std::vector<uint8_t>& img : units) {
    std::mt19937 rng(static_cast<uint32_t>(img.size()));
    for (int k = 0; k < 40; ++k) {
      std::vector<uint8_t> m = TestSupport::MUTATE(img, rng, k);
      std::string text;
      try {
        text = DOCUMENTOF(m, k % 2 == 1);
      } catch (const Platform::POINTERVIOLATION&) {
        continue;  // the unit's own name or header cannot be read: no document, as for a listing
      }
      if (text.empty()) continue;
      ++documented;
      JSONVALUE d;
      ASSERT_EQ(TestSupport::PARSEJSON(text, d), "") << "mutant " << k;
      EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, m.size()), "") << "mutant " << k;
    }
  }
  EXPECT_GT(documented, 0);
}

// A unit over 64 KiB whose first code segment is made so long that the
// segments after it start past the end of the file: their code is not read
// (the part is dropped and named in the faults); every instruction the
// document shows has the bytes the file holds at its place.
TEST(JSONDOCUMENT, CodeSegmentsPastTheEndOfALargeFileAreNotRead) {
  std::vector<std::string> large;
  for (const std::string& p : TestSupport::CORPUSUNITSIN("tpuq", 400000))
    if (std::filesystem::file_size(p) > 0x10000) large.push_back(p);
  if (large.empty()) GTEST_SKIP() << "no TP 7.0 unit over 64 KiB in the corpus at " << TestSupport::CORPUSDIR();
  std::vector<uint8_t> img = TestSupport::READFILE(large.front());
  const uint16_t uhcsg = static_cast<uint16_t>(img[0x0E] | img[0x0F] << 8);
  const uint16_t uhdst = static_cast<uint16_t>(img[0x10] | img[0x11] << 8);
  ASSERT_GE(uhdst - uhcsg, 16) << "two code segments at least";
  img[uhcsg + 2] = 0xFF;  // CSEGCNT of the first segment
  img[uhcsg + 3] = 0xFF;
  JSONVALUE d = PARSED(DOCUMENTOF(img, true));
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
  bool dropped = false;
  for (const JSONVALUE& f : d.GET("faults")->A) dropped = dropped || f.S == "code: a record lies outside the file";
  EXPECT_TRUE(dropped);
  for (const JSONVALUE& seg : d.GET("code")->A)
    for (const JSONVALUE& block : seg.GET("blocks")->A) {
      const JSONVALUE* ins = block.GET("instructions");
      for (std::size_t i = 0; ins != nullptr && i < ins->A.size(); ++i) {
        const JSONVALUE& in = ins->A[i];
        const JSONVALUE* at = in.GET("offset") ? in.GET("offset") : in.GET("overlapped_at");
        ASSERT_NE(at, nullptr);
        ASSERT_LT(at->N, static_cast<double>(img.size()));
      }
    }
}

// A unit of one-byte code segments whose CSeg map gives them REL bytes of
// relocation entries each, with LISTED entries in its relocation list and
// ULPTCH as given (0: the size of the list).
std::vector<uint8_t> RELOCOUNTUNIT(const std::vector<uint16_t>& REL, std::size_t LISTED, uint16_t ULPTCH) {
  using namespace Fixture;
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  ENDDICTIONARY(b);
  PROCMAP(b, {});
  std::vector<MAPREC> segs;
  for (uint16_t rel : REL) segs.push_back({0, 1, rel, 0xFFFF});
  CSEGMAP(b, segs);
  CONSTMAP(b, {});
  VARMAP(b, {});
  DONORS(b, {});
  SOURCES(b, {{4, 0, 0, 0, "U.PAS"}});
  TRACES(b, {});
  CODE(b, std::vector<uint8_t>(REL.size(), 0xC3));
  RELOCS(b, std::vector<RELO>(LISTED, RELO{0, 0x30, 0, 0, 0}), {});
  if (ULPTCH != 0) SETHDR(b, 32, ULPTCH);
  return FINISH(b);
}

// The running index of the relocation entries goes past 32 767 from the
// fifth record of FFF8h bytes (8 191 entries) on: each segment's count and
// offset are the map's own, never a wrapped word, and each record whose
// entries run past the relocation list or the file is a fault of the unit.
TEST(JSONDOCUMENT, SegmentRelocationCountsDoNotWrapAndThoseThatDoNotFitAreFaults) {
  struct CASE {
    std::vector<uint16_t> REL;
    std::size_t LISTED;
    uint16_t ULPTCH;
    std::vector<std::string> FAULTS;  // by record, "" for none
  };
  const std::string list = " run past the end of the relocation list", file = " run past the end of the file";
  const CASE cases[] = {
      {{8, 0, 16}, 3, 0, {"", "", ""}},
      {{8, 16}, 2, 0, {"", list}},
      {{0xFFF8, 0xFFF8, 0xFFF8, 0xFFF8, 0xFFF8, 0, 8}, 2, 0, {list, list, list, list, list, "", list}},
      // The list of 6 entries that the header gives runs past the file's 2.
      {{8, 40}, 2, 48, {"", file}},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> img = RELOCOUNTUNIT(c.REL, c.LISTED, c.ULPTCH);
    const unsigned uhcsg = img[14] | img[15] << 8;
    JSONVALUE d = PARSED(DOCUMENTOF(img, false));
    EXPECT_EQ(TestSupport::BYTEMAPFAULT(d, img.size()), "");
    const std::vector<JSONVALUE>& relos = d.GET("relocations")->A;
    ASSERT_EQ(relos.size(), c.LISTED);
    const double start = relos.front().GET("offset")->N;
    const std::vector<JSONVALUE>& segs = d.GET("segments")->A;
    ASSERT_EQ(segs.size(), c.REL.size());
    std::vector<std::string> faults;
    for (const JSONVALUE& f : d.GET("faults")->A) faults.push_back(f.S);
    std::vector<std::string> want;
    double entries = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      std::string record = std::to_string(uhcsg + 8 * i);
      EXPECT_EQ(segs[i].GET("relocations_count")->N, c.REL[i] / 8) << "record at " << record;
      EXPECT_EQ(segs[i].GET("relocations_offset")->N, start + 8 * entries) << "record at " << record;
      entries += c.REL[i] / 8;
      if (!c.FAULTS[i].empty()) want.push_back("relocation entries of CSeg map record at " + record + c.FAULTS[i]);
    }
    EXPECT_EQ(faults, want);
    // The listing shows the first and last entry's place of every record
    // that has entries (as 16-bit addresses) and only the entries the file
    // holds.
    std::string listing = TestSupport::DOCUMENTED(img, false);
    entries = 0;
    for (std::size_t i = 0; i < c.REL.size(); ++i) {
      std::string lead = TestSupport::HEX4(static_cast<unsigned>(uhcsg + 8 * i)) + "  [+";
      std::size_t at = listing.find("\n" + lead);
      ASSERT_NE(at, std::string::npos) << lead;
      std::string line = listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      std::string tail;
      if (c.REL[i] != 0) {
        tail = " " + TestSupport::HEX4(static_cast<unsigned>(start + 8 * entries) & 0xFFFF) + " " +
               TestSupport::HEX4(static_cast<unsigned>(start + 8 * (entries + c.REL[i] / 8 - 1)) & 0xFFFF);
      }
      entries += c.REL[i] / 8;
      std::string load = TestSupport::HEX4(static_cast<unsigned>(segs[i].GET("code_offset")->N));
      EXPECT_EQ(line.substr(line.size() - load.size() - tail.size()), load + tail) << line;
    }
    std::size_t shown = 0;
    for (std::size_t k = 0; k < c.LISTED + 2; ++k) {
      std::string entry = "\n" + TestSupport::HEX4(static_cast<unsigned>(start + 8 * k)) + "  00 30 ";
      if (listing.find(entry) != std::string::npos) ++shown;
    }
    EXPECT_EQ(shown, c.LISTED);
    EXPECT_NE(listing.find("----  END OF ALL RELOCATION TABLES"), std::string::npos);
  }
}

TEST(JSONBATCH, OneDocumentPerLibraryMemberUnderTheBatchRules) {
  std::string dir = TestSupport::TEMPDIR();
  std::vector<uint8_t> lib = Fixture::MINIMALUNIT("ALPHA");
  std::vector<uint8_t> beta = Fixture::MINIMALUNIT("BETA");
  lib.insert(lib.end(), beta.begin(), beta.end());
  TestSupport::WRITEFILE(dir + "/TWO.TPL", lib);
  TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, "", {"-q", "--json", "TWO.TPL"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_EQ(TestSupport::FILESIN(dir), (std::vector<std::string>{"ALPHA.JSON", "BETA.JSON", "TWO.TPL"}));
  JSONVALUE b = PARSED(TestSupport::FILETEXT(dir + "/BETA.JSON"));
  EXPECT_EQ(b.GET("unit")->GET("name")->S, "BETA");
  EXPECT_EQ(b.GET("file")->GET("member")->N, 2);
  EXPECT_EQ(b.GET("file")->GET("member_offset")->N, static_cast<double>(lib.size() - beta.size()));
  EXPECT_EQ(TestSupport::BYTEMAPFAULT(b, beta.size()), "");
  // Existing documents are kept without --force.
  r = TestSupport::RUNTPULENS(dir, "", {"-q", "--json", "TWO.TPL"});
  EXPECT_EQ(r.EXITCODE, 5);
  EXPECT_NE(r.ERR.find("ALPHA.JSON already exists"), std::string::npos) << r.ERR;
}

TEST(JSONBATCH, StandardOutputAndOptionConflicts) {
  std::string dir = TestSupport::TEMPDIR();
  TestSupport::WRITEFILE(dir + "/DEMO.TPU", Fixture::DEMOUNIT());
  TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, "", {"-q", "-d", "--json", "--stdout", "DEMO.TPU"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  JSONVALUE d = PARSED(r.OUT);
  EXPECT_EQ(d.GET("file")->GET("name")->S, "DEMO.TPU");
  EXPECT_EQ(TestSupport::FILESIN(dir), std::vector<std::string>{"DEMO.TPU"});
  r = TestSupport::RUNTPULENS(dir, "", {"--json", "-i", "DEMO.TPU"});
  EXPECT_EQ(r.EXITCODE, 64);
  EXPECT_NE(r.ERR.find("--interface and --json exclude each other"), std::string::npos) << r.ERR;
  EXPECT_EQ(TestSupport::FILESIN(dir), std::vector<std::string>{"DEMO.TPU"});
}

}  // namespace
