// Annotated listings of real units: every relocation entry named once, on
// the instruction line that holds its patch and in the relocation list;
// the routines named are those the Pascal sources call; other units found
// through a units path; nothing but the comments added to the listing.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "driver/batch.h"
#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "views/listing/annotation.h"
#include "tests/support/test_support.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"

namespace {

std::string CORPUSFILE(const std::string& NAME) { return TestSupport::CORPUSDIR() + "/" + NAME; }

std::string TURBOTPL() {
  return TestSupport::CORPUSDIR() + "/libraries/TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO.TPL";
}

// The TP 7.0 library whose System names the helpers of its own dictionary.
std::string NAMEDSYSTEMTPL() { return TestSupport::CORPUSDIR() + "/libraries/TPUQ_Balays33_Turbo-Pascal_BIN_TURBO.TPL"; }

// The disassembly listing of IMG without page breaks or wrapping, with the
// notes R finds when ANNOTATE is set.
std::string LISTING(const std::vector<uint8_t>& IMG, Model::RESOLVER* R) {
  std::string out;
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image)) return out;
  Model::UNITMODEL m = Model::BUILDMODEL(image, Model::MP_ALL);
  Annotation::NOTES notes;
  if (R != nullptr) notes = Annotation::BUILDNOTES(m, *R, std::string());
  auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  ListingWriter::OPENTXTSTRING(*writer, &out, 0, 0);
  Documenter::DOCUMENTMODELRUN(*writer, m, true, R != nullptr ? &notes : nullptr);
  return out;
}

uint32_t HEXAT(const std::string& S, std::size_t AT, std::size_t N) {
  return static_cast<uint32_t>(std::stoul(S.substr(AT, N), nullptr, 16));
}

// The address that begins a line of unit bytes (4 or 5 digits).
uint32_t ADDRESSOF(const std::string& LINE) { return HEXAT(LINE, 0, LINE[4] == ' ' ? 4 : 5); }

// What an annotated listing says, read back from its text.
struct READBACK {
  std::string FAULT;  // a line of the annotated listing that is not the plain one plus a comment
  std::vector<uint32_t> CODELINES;              // LL of each code line, in listing order
  std::map<uint32_t, std::string> CODENOTES;    // code line LL -> its comment
  std::map<uint32_t, std::string> MNEMONICS;    // code line LL -> its mnemonic
  std::map<uint32_t, std::string> INSTRUCTIONS; // code line LL -> mnemonic and operands
  std::vector<uint32_t> DATALINES;              // LL of each row of typed-constant data
  std::map<uint32_t, std::string> DATANOTES;    // data row LL -> its comment
  struct ENTRY {
    uint32_t PATCH;
    bool CODE;
    std::string NOTE;
  };
  std::vector<ENTRY> ENTRIES;  // the relocation list, in order
};

READBACK READBACKOF(const std::string& PLAIN, const std::string& ANNOTATED) {
  READBACK r;
  std::vector<std::string> p = TestSupport::LINES(PLAIN), a = TestSupport::LINES(ANNOTATED);
  if (p.size() != a.size()) {
    r.FAULT = "line counts differ: " + std::to_string(p.size()) + " and " + std::to_string(a.size());
    return r;
  }
  // Addresses have 4 digits, 5 in a file over 65535 bytes.
  static const std::regex code("^([0-9A-F]{4} |[0-9A-F]{5}) \\[\\+[0-9A-F]{4}\\]: .*");
  static const std::regex entry("^([0-9A-F]{4} |[0-9A-F]{5}) (([0-9A-F]{2} ){8}).*");
  static const std::regex caption(".*Relocation Data For (CSeg|CONST DSeg) Map Entry at [0-9A-F]{4,5} "
                                  "\\(Segment Load Addr = ([0-9A-F]{4,5})\\)");
  static const std::regex row("^([0-9A-F]{4} |[0-9A-F]{5}) ([0-9A-F]{2} )+");
  enum { BEFORE, CODE, BETWEEN, DATA, RELO } part = BEFORE;
  uint32_t current = 0, base = 0;
  bool codegroup = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::string& pl = p[i];
    const std::string& al = a[i];
    std::string note;
    if (al != pl) {
      std::string lead = pl.size() == 54 ? pl + "; " : pl + " ; ";
      if (part == DATA) lead = pl + "; ";
      if (part == RELO) lead = pl + std::string(pl.size() < 51 ? 51 - pl.size() : 0, ' ') + "; ";
      if (al.compare(0, lead.size(), lead) != 0 || al.size() == lead.size()) {
        r.FAULT = "line " + std::to_string(i + 1) + ": \"" + pl + "\" became \"" + al + "\"";
        return r;
      }
      note = al.substr(lead.size());
    }
    std::smatch m;
    if (pl.find("Object Code Begins Here") != std::string::npos) part = CODE;
    if (pl.rfind("----  END OF ALL OBJECT CODE", 0) == 0) part = BETWEEN;
    if (pl.find("CONST Data Segments Follow") != std::string::npos) part = DATA;
    if (pl.rfind("----  END OF ALL DATA SEGMENTS", 0) == 0) part = BETWEEN;
    if (pl.find("Relocation Data Table Follows") != std::string::npos) part = RELO;
    if (part == CODE) {
      if (std::regex_match(pl, code)) {
        current = ADDRESSOF(pl);
        r.CODELINES.push_back(current);
        if (pl.size() > 38) r.MNEMONICS[current] = pl.substr(38, pl.find(' ', 38) - 38);
        if (pl.size() > 38) r.INSTRUCTIONS[current] = pl.substr(38);
      } else if (pl.size() > 38 && pl.compare(0, 38, std::string(38, ' ')) == 0) {
        r.MNEMONICS[current] = pl.substr(38, pl.find(' ', 38) - 38);  // a mnemonic pushed to a line of its own
        r.INSTRUCTIONS[current] = pl.substr(38);
      }
      if (!note.empty()) r.CODENOTES[current] = note;
    } else if (part == DATA && std::regex_match(pl, row)) {
      r.DATALINES.push_back(ADDRESSOF(pl));
      if (!note.empty()) r.DATANOTES[r.DATALINES.back()] = note;
    } else if (!note.empty() && part != RELO) {
      r.FAULT = "a comment outside the code, data and relocation sections: " + al;
      return r;
    }
    if (part == RELO) {
      if (std::regex_match(pl, m, caption)) {
        codegroup = m[1] == "CSeg";
        base = HEXAT(m[2], 0, m[2].length());
      } else if (std::regex_match(pl, entry) && pl.find("Align to Paragraph Boundary") == std::string::npos) {
        uint32_t ofs = HEXAT(pl, 24, 2) | (HEXAT(pl, 27, 2) << 8);
        r.ENTRIES.push_back(READBACK::ENTRY{base + ofs, codegroup, note});
      }
    }
  }
  return r;
}

bool ISNEARBRANCH(const std::string& MNEMONIC) {
  return MNEMONIC == "CALL" || MNEMONIC.rfind("J", 0) == 0 || MNEMONIC.rfind("LOOP", 0) == 0;
}

// Every relocation entry: one target on the code line or data row that
// holds its first patched byte, the same text as in the relocation list;
// every other comment belongs to a near call or jump.
std::string CHECKNOTES(const READBACK& R) {
  if (!R.FAULT.empty()) return R.FAULT;
  std::map<uint32_t, std::vector<std::string>> expected;
  for (const READBACK::ENTRY& e : R.ENTRIES) {
    if (e.NOTE.empty()) return "a relocation entry without a target";
    const std::vector<uint32_t>& lines = e.CODE ? R.CODELINES : R.DATALINES;
    auto line = std::upper_bound(lines.begin(), lines.end(), e.PATCH);
    if (line == lines.begin()) return "a patch in front of its code or data";
    expected[*(line - 1)].push_back(e.NOTE);
  }
  for (const auto& [at, list] : expected) {
    // Entries that patch the same line are named in the order of their patches.
    auto c = R.CODENOTES.find(at);
    auto d = R.DATANOTES.find(at);
    if (c == R.CODENOTES.end() && d == R.DATANOTES.end()) return "no comment at " + TestSupport::HEX4(at);
    const std::string& note = c != R.CODENOTES.end() ? c->second : d->second;
    std::multiset<std::string> want(list.begin(), list.end()), got;
    std::string rest = note;
    for (std::size_t p; (p = rest.find(", ")) != std::string::npos; rest = rest.substr(p + 2))
      got.insert(rest.substr(0, p));
    got.insert(rest);
    if (want != got) return "at " + TestSupport::HEX4(at) + ": \"" + note + "\"";
  }
  for (const auto& [at, note] : R.CODENOTES) {
    if (expected.count(at) != 0) continue;
    auto m = R.MNEMONICS.find(at);
    if (m == R.MNEMONICS.end() || !ISNEARBRANCH(m->second))
      return "a comment on a line no relocation entry patches: " + TestSupport::HEX4(at) + " " + note;
  }
  for (const auto& [at, note] : R.DATANOTES)
    if (expected.count(at) == 0) return "a comment on a data row no relocation entry patches: " + TestSupport::HEX4(at);
  return std::string();
}

// The TP 5.5 units, every TP 6.0 and 7.0 unit up to 32 KiB, and the largest
// TP 7.0 units.
std::vector<std::string> ALLCORPUSUNITS() {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  for (const char* folder : {"tpu9", "tpuq"}) {
    std::vector<std::string> more = TestSupport::CORPUSUNITSIN(folder, 32768);
    units.insert(units.end(), more.begin(), more.end());
  }
  // And the largest TP 7.0 units (over 64 KiB: 5-digit addresses, code read
  // in segment windows).
  std::vector<std::pair<uintmax_t, std::string>> big;
  for (const std::string& u : TestSupport::CORPUSUNITSIN("tpuq", 1u << 20))
    if (std::filesystem::file_size(u) > 0x10000) big.emplace_back(std::filesystem::file_size(u), u);
  std::sort(big.rbegin(), big.rend());
  for (std::size_t i = 0; i < big.size() && i < 3; ++i) units.push_back(big[i].second);
  return units;
}

TEST(ANNOTATION, EveryRelocationEntryIsNamedOnceOnTheLineThatHoldsItsPatch) {
  std::vector<std::string> units = ALLCORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS();
  Model::RESOLVER r = Model::MAKERESOLVER(TURBOTPL(), "");
  std::size_t entries = 0, named = 0;
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    std::string plain = LISTING(img, nullptr);
    READBACK back = READBACKOF(plain, LISTING(img, &r));
    EXPECT_EQ(CHECKNOTES(back), "") << path;
    entries += back.ENTRIES.size();
    named += back.CODENOTES.size();
  }
  EXPECT_GT(entries, 0u);
  EXPECT_GT(named, 0u);
}

TEST(ANNOTATION, DamagedUnitsGiveNotesOfWhatCouldBeRead) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::vector<uint8_t> img = TestSupport::READFILE(CORPUSFILE("TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU"));
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  // Cut inside the relocation list, inside the code, and a relocation
  // entry that names no unit of the list and an offset past the segment.
  for (std::size_t cut : {std::size_t{0x6A4}, std::size_t{0x500}, std::size_t{0x100}}) {
    std::vector<uint8_t> part(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(cut));
    UnitImage::UNITIMAGE image{nullptr, 0};
    Documenter::STARTIMAGERUN(part.data(), part.size(), image);
    Annotation::NOTES n = Annotation::BUILDNOTES(Model::BUILDMODEL(image, Model::MP_ALL), r, "");
    for (const Annotation::PATCH& p : n.PATCHES) EXPECT_LE(p.ENTRY + 8, cut);
  }
  std::vector<uint8_t> odd = img;
  odd[0x658] = 0x77;  // RLODNR of the entry at 0658: no unit record there
  UnitImage::UNITIMAGE image{nullptr, 0};
  Documenter::STARTIMAGERUN(odd.data(), odd.size(), image);
  Annotation::NOTES n = Annotation::BUILDNOTES(Model::BUILDMODEL(image, Model::MP_ALL), r, "");
  EXPECT_EQ(Annotation::NOTEOFENTRY(n, 0x658), "??? DATA 0008+0000");
}

// The comment of the code line at AT of an annotated listing.
std::string NOTEAT(const READBACK& R, uint32_t AT) {
  auto n = R.CODENOTES.find(AT);
  return n == R.CODENOTES.end() ? std::string() : n->second;
}

TEST(ANNOTATION, CallsAndReferencesAsTheSourceMakesThem) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  struct CASE {
    const char* UNIT;
    uint32_t AT;
    const char* NOTE;
  };
  // Read off the Pascal sources beside the units.
  const CASE cases[] = {
      // StartWatch: GetTime(T.H,T.M,T.S,T.uS); ST := ConvertToSecs(T);
      {"TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU", 0x04C8, "STOPWTCH.T+2"},
      {"TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU", 0x04D7, "DOS.GETTIME"},
      {"TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU", 0x04E1, "STOPWTCH.CONVERTTOSECS"},
      {"TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU", 0x04E7, "STOPWTCH.ST+2"},
      // SplitTime: T2 := ConvertToSecs(T) - ST;
      {"TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU", 0x0533, "STOPWTCH.T2"},
      // FileOps line 111: write('Direct Output to ...'): Output, then the
      // string constant in front of the routine; line 116 jumps to line 130.
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", 0x07C3, "SYSTEM.OUTPUT"},
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", 0x07C8,
       "FILEOPS CSeg 0020+0000 before FILEOPS.DIRECTOUTPUT"},
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", 0x0838, "line 130"},
      // SYSTEM's dictionary names none of its helpers; the table of TP 5.5's
      // does: the write of the string, the check of its I/O result.
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", 0x07D0, "SYSTEM.WriteStr"},
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", 0x07DA, "SYSTEM.InOutCheck"},
      // Bounds: a method calls the constructor of its object.
      {"TPU6_apsteinmetz_turboPascal_EXE_BOUNDS.TPU", 0x11FD, "BOUNDS.OBSTACLE.INIT"},
  };
  Model::RESOLVER r = Model::MAKERESOLVER(TURBOTPL(), "");
  std::map<std::string, READBACK> listings;
  for (const CASE& c : cases) {
    auto it = listings.find(c.UNIT);
    if (it == listings.end()) {
      std::vector<uint8_t> img = TestSupport::READFILE(CORPUSFILE(c.UNIT));
      it = listings.emplace(c.UNIT, READBACKOF(LISTING(img, nullptr), LISTING(img, &r))).first;
    }
    EXPECT_EQ(NOTEAT(it->second, c.AT), c.NOTE) << c.UNIT << " at " << TestSupport::HEX4(c.AT);
  }
}

std::string UPPER(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// The notes of the calls in the code of each source line of an annotated
// listing, by line number.
std::map<int, std::vector<std::string>> CALLNOTESBYLINE(const std::string& LISTING) {
  std::map<int, std::vector<std::string>> notes;
  static const std::regex from("^; -+> Code From Line: ([0-9]+)");
  static const std::regex call("^[0-9A-F]{4,5}  \\[\\+[0-9A-F]{4}\\]: .* CALL +[^;]* ; (.*)$");
  int line = -1;
  std::istringstream in(LISTING);
  std::smatch m;
  for (std::string text; std::getline(in, text);) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (std::regex_search(text, m, from)) line = std::stoi(m[1]);
    else if (line >= 0 && std::regex_match(text, m, call)) notes[line].push_back(m[1]);
  }
  return notes;
}

TEST(ANNOTATION, SystemHelpersAreNamedAtTheCallsTheirSourcesMake) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  struct CASE {
    const char* UNIT;
    const char* LIBRARY;  // the compiler's own units it was compiled with
    int LINE;
    std::vector<const char*> CALLS;  // in this order among the line's calls
  };
  const char* const tp55 = "TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO.TPL";
  const char* const tp60 = "TPU9_jbreitbart_pascal_stuff_turbo.TPL";
  const char* const tp70 = "TPUQ_keskival_turbo-pascal-experiments_BIN_TURBO.TPL";
  const char* const bp70 = "TPUQ_Balays33_Turbo-Pascal_BIN_TPP.TPL";
  // Read off the Pascal sources beside the units.
  const CASE cases[] = {
      // procedure GetDirectory's BEGIN ({$S+}), then Path := ...
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", tp55, 54, {"SYSTEM.StackCheck", "SYSTEM.SStore"}},
      // readln(answer): a string, then the end of the line
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", tp55, 112,
       {"SYSTEM.ReadStr", "SYSTEM.ReadLine", "SYSTEM.InOutCheck"}},
      // write('Enter name of File: ')
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", tp55, 118,
       {"SYSTEM.WriteStr", "SYSTEM.WriteEnd", "SYSTEM.InOutCheck"}},
      // Writeln('Path missing or incorrect.  Please specify: ')
      {"TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU", tp55, 144,
       {"SYSTEM.WriteStr", "SYSTEM.WriteLine", "SYSTEM.InOutCheck"}},
      // write (logicMatrix[row,column],' '): a boolean, a char
      {"TPU6_Vega-Luis_lights-out_GBOARD.TPU", tp55, 132,
       {"SYSTEM.WriteBool", "SYSTEM.WriteChar", "SYSTEM.WriteEnd", "SYSTEM.InOutCheck"}},
      // Capitalize := s
      {"TPU6_apsteinmetz_turboPascal_EXE_STRUTIL.TPU", tp55, 62, {"SYSTEM.SStore"}},
      // New(Node)
      {"TPU6_apsteinmetz_turboPascal_EXE_DIRUTIL.TPU", tp55, 62, {"SYSTEM.NewPtr"}},
      // eq := pos ('=', strp^)
      {"tpu9/TPU9_turbopascal007_zaksrc_tapefile_dist_swpexec.TPU", tp60, 321, {"SYSTEM.SPos"}},
      // getmem (envp, envlen)
      {"tpu9/TPU9_turbopascal007_zaksrc_tapefile_dist_swpexec.TPU", tp60, 770, {"SYSTEM.NewPtr"}},
      // j := serial_day * 4 - 1, longints
      {"tpu9/TPU9_turbopascal007_zaksrc_tapefile_dist_dates.TPU", tp60, 213, {"SYSTEM.LongMul"}},
      // TP 6.0's own helpers and those named by their slot in TP 7.0:
      // base1(Abs(x)), x a Longint
      {"other-versions/TPU9_iNiKe_dos-disk-editor__hdd-docs_FDFORM18.ZIP_BASECONV.TPU", tp60, 46, {"SYSTEM.LongAbs"}},
      // if not (fn [j] in ['\\', '/'])
      {"tpu9/TPU9_turbopascal007_zaksrc_tapefile_dist_swpexec.TPU", tp60, 501, {"SYSTEM.ZBitMask"}},
      // WriteLn('Error Opening :',Datei)
      {"other-versions/TPU9_jbreitbart_pascal_stuff_sbapi.TPU", tp60, 209,
       {"SYSTEM.WriteStr", "SYSTEM.WriteStr", "SYSTEM.WriteLine", "SYSTEM.InOutCheck"}},
      // Write(Str)
      {"other-versions/TPU9_jbreitbart_pascal_stuff_demos_bounds.TPU", tp60, 204,
       {"SYSTEM.WriteStr", "SYSTEM.WriteEnd", "SYSTEM.InOutCheck"}},
      // WriteLn(' /MS          Use mouse')
      {"tpuq/TPUQ_gladir_MCAT_MCATPARM.TPU", tp70, 55,
       {"System.WriteStr", "System.WriteLine", "System.InOutCheck"}},
      // Write ('failed!')
      {"tpuq/TPUQ_Randam_MiGTracker-Pro_MTPUNIT.TPU", tp70, 93, {"System.WriteStr", "System.WriteEnd"}},
      // protected mode: writeln(Msg)
      {"tpuq/TPUQ_MobyGamer_TPLibs_TTOT_TOTMISC.TPP", bp70, 595,
       {"System.WriteStr", "System.WriteLine", "System.InOutCheck"}},
      // protected mode, whose heap routines differ from real mode's:
      // getmem(vStartNodePtr,sizeof(vStartNodePtr^)); if MemAvail < Size then
      {"tpuq/TPUQ_MobyGamer_TPLibs_TTOT_TOTLINK.TPP", bp70, 309, {"System.NewPtr"}},
      {"tpuq/TPUQ_MobyGamer_TPLibs_TTOT_TOTLINK.TPP", bp70, 340, {"System.GetFreMem"}},
  };
  for (const CASE& c : cases) {
    std::string unit = CORPUSFILE(c.UNIT);
    if (!std::filesystem::exists(unit)) continue;
    Model::RESOLVER r = Model::MAKERESOLVER(CORPUSFILE(std::string("libraries/") + c.LIBRARY), "");
    std::vector<uint8_t> img = TestSupport::READFILE(unit);
    std::map<int, std::vector<std::string>> notes = CALLNOTESBYLINE(LISTING(img, &r));
    std::vector<std::string> calls = notes[c.LINE];
    // The line's calls to System, in order (its calls of other units left out).
    std::vector<std::string> system;
    for (const std::string& n : calls)
      if (UPPER(n.substr(0, 7)) == "SYSTEM.") system.push_back(n);
    EXPECT_EQ(system, std::vector<std::string>(c.CALLS.begin(), c.CALLS.end())) << c.UNIT << " line " << c.LINE;
  }
}

// A virtual call on Self names the method of the slot it calls: in every
// unit of the corpus with objects, the slot of each call so named is that
// method's place in the VMT (the unit's own methods), every such call is
// one in a method of the unit, and a call through another object than Self
// is not named.
TEST(ANNOTATION, VirtualCallsOnSelfNameTheMethodOfTheirSlot) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  for (const std::string& u : TestSupport::CORPUSUNITSIN("tpuq", 1u << 20)) units.push_back(u);
  std::size_t named = 0, checked = 0;
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    UnitImage::UNITIMAGE image{nullptr, 0};
    if (!UnitImage::LOADIMAGE(img.data(), img.size(), image)) continue;
    Model::UNITMODEL m = Model::BUILDMODEL(image, Model::MP_ALL);
    Model::RESOLVER none = Model::MAKERESOLVER("", "");
    Annotation::NOTES notes = Annotation::BUILDNOTES(m, none, std::string());
    std::map<std::string, uint16_t> slots;  // the unit's virtual methods by name
    for (const auto& [at, e] : m.ENTRIES)
      if (e.KIND == Model::EK_ROUTINE && e.FLAGS.METHOD && e.VMTOFFSET != 0)
        slots[m.NAME + "." + Model::QUALIFIEDNAME(m, e)] = e.VMTOFFSET;
    for (const Annotation::VIRTUALCALL& v : notes.VIRTUALS) {
      ++named;
      ASSERT_LT(v.AT + 3, img.size());
      ASSERT_EQ(img[v.AT], 0xFF) << path;
      const uint8_t modrm = img[v.AT + 1];
      const uint16_t disp = modrm == 0x1D ? 0 : modrm == 0x5D ? static_cast<uint16_t>(static_cast<int8_t>(img[v.AT + 2]))
                                                            : static_cast<uint16_t>(img[v.AT + 2] | img[v.AT + 3] << 8);
      ASSERT_TRUE(modrm == 0x1D || modrm == 0x5D || modrm == 0x9D) << path;
      ASSERT_GT(v.NAME.size(), 10u);
      ASSERT_EQ(v.NAME.substr(v.NAME.size() - 10), " (virtual)") << v.NAME;
      auto it = slots.find(v.NAME.substr(0, v.NAME.size() - 10));
      if (it == slots.end()) continue;  // an inherited method of another unit
      ++checked;
      EXPECT_EQ(it->second, disp) << path << ": " << v.NAME;
    }
  }
  if (named == 0) GTEST_SKIP() << TestSupport::NOCORPUS("no unit with virtual calls on Self");
  EXPECT_GT(checked, 10u);
  // From the listings: TStream.Get reads through its virtual Read (slot
  // 14h); CardList.Store calls a virtual method of a parameter, not of Self.
  struct CASE {
    const char* UNIT;
    const char* LINESTART;
    const char* NOTE;  // "" for none
  };
  for (CASE c : {CASE{"TPU6_apsteinmetz_turboPascal_EXE_OBJECTS.TPU", "1D0D  [+0014]: FF 5D 14 ",
                      " ; OBJECTS.STREAM.READ (virtual)"},
                 CASE{"TPU6_apsteinmetz_turboPascal_EXE_BOUNDS.TPU", "1503  [+0013]: FF 5D 0C ",
                      " ; BOUNDS.PADDLE.HIDE (virtual)"},
                 CASE{"TPU6_apsteinmetz_turboPascal_EXE_CARDS.TPU", "0990  [+0054]: FF 5D 24 ", ""}}) {
    Model::RESOLVER r = Model::MAKERESOLVER(TURBOTPL(), "");
    std::string listing = LISTING(TestSupport::READFILE(CORPUSFILE(c.UNIT)), &r);
    std::size_t at = listing.find(c.LINESTART);
    ASSERT_NE(at, std::string::npos) << c.UNIT;
    std::string line = listing.substr(at, listing.find('\r', at) - at);
    if (*c.NOTE == 0) {
      EXPECT_EQ(line.find(';'), std::string::npos) << line;
    } else {
      EXPECT_EQ(line.substr(line.size() - std::string(c.NOTE).size()), c.NOTE) << line;
    }
  }
}

// The identifiers of a Pascal source, upper-cased.
std::set<std::string> IDENTIFIERS(const std::string& TEXT) {
  std::set<std::string> ids;
  std::string cur;
  for (char ch : TEXT + " ") {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
      cur += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    } else if (!cur.empty()) {
      ids.insert(cur);
      cur.clear();
    }
  }
  return ids;
}

TEST(ANNOTATION, EveryNamedCalleeIsInItsSourceAndInItsUnitsDictionary) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  struct FOLDER {
    std::vector<std::string> UNITS;
    std::string LIBRARY;  // the compiler's own units
    const char* SIGNATURE;
  };
  const FOLDER folders[] = {
      {TestSupport::CORPUSUNITS(), TURBOTPL(), "TPU6"},
      {TestSupport::CORPUSUNITSIN("tpu9", 1u << 20),
       TestSupport::CORPUSDIR() + "/libraries/TPU9_jbreitbart_pascal_stuff_turbo.TPL", "TPU9"},
      // TP 7.0: real-mode units with TURBO.TPL, protected-mode ones with TPP.TPL.
      {TestSupport::CORPUSUNITSIN("tpuq", 1u << 20),
       TestSupport::CORPUSDIR() + "/libraries/TPUQ_Balays33_Turbo-Pascal_BIN_TURBO.TPL:" + TestSupport::CORPUSDIR() +
           "/libraries/TPUQ_Balays33_Turbo-Pascal_BIN_TPP.TPL",
       "TPUQ"},
  };
  Model::RESOLVER seven = Model::MAKERESOLVER(NAMEDSYSTEMTPL(), "");
  std::shared_ptr<const Model::UNITMODEL> named = Model::RESOLVEUNIT(seven, "System", "TPUQ", 0, "").UNIT;
  ASSERT_NE(named, nullptr);
  std::size_t checked = 0;
  static const std::regex callee("^([A-Za-z0-9_]+)\\.([A-Za-z0-9_]+)(\\.([A-Za-z0-9_]+))?$");
  for (const FOLDER& f : folders) {
    std::size_t here = 0;
    Model::RESOLVER r = Model::MAKERESOLVER(f.LIBRARY, "");
    for (const std::string& path : f.UNITS) {
      std::string pas = path.substr(0, path.size() - 4) + ".PAS";
      if (!std::filesystem::exists(pas)) continue;
      std::set<std::string> ids = IDENTIFIERS(TestSupport::FILETEXT(pas));
      std::vector<uint8_t> img = TestSupport::READFILE(path);
      READBACK back = READBACKOF(LISTING(img, nullptr), LISTING(img, &r));
      Model::UNITMODEL own = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
      // Only a source that declares every routine of the unit is the one it
      // was compiled from (some sources beside the units are other versions).
      bool same = true;
      for (const auto& [eat, e] : own.ENTRIES)
        same = same && (e.KIND != Model::EK_ROUTINE || ids.count(UPPER(e.NAME)) != 0);
      if (!same) continue;
      for (const auto& [at, note] : back.CODENOTES) {
        auto m = back.MNEMONICS.find(at);
        std::smatch parts;
        if (m == back.MNEMONICS.end() || m->second != "CALL" || !std::regex_match(note, parts, callee)) continue;
        std::string unit = parts[1], name = parts[4].matched ? parts[4].str() : parts[2].str();
        // The helpers the compiler calls on its own (SStore, StackCheck, ...):
        // no source names them.
        bool helper = UPPER(unit) == "SYSTEM";
        EXPECT_TRUE(helper || ids.count(UPPER(name)) != 0)
            << path << " at " << TestSupport::HEX4(at) << ": " << note;
        // The callee is a routine of the unit named; a call through memory
        // (CALL [DWORD PTR ...], TP 7.0 units call through procedure
        // variables and typed constants) names the variable that holds it.
        bool indirect = back.INSTRUCTIONS[at].find('[') != std::string::npos;
        Model::ENTRYKIND kind = indirect ? Model::EK_VARIABLE : Model::EK_ROUTINE;
        std::shared_ptr<const Model::UNITMODEL> other =
            unit == own.NAME ? nullptr : Model::RESOLVEUNIT(r, unit, f.SIGNATURE, 0, "").UNIT;
        const Model::UNITMODEL* u = unit == own.NAME ? &own : other.get();
        ASSERT_NE(u, nullptr) << unit;
        bool found = false;
        for (const auto& [eat, e] : u->ENTRIES) found = found || (e.KIND == kind && e.NAME == name);
        // A System helper its own dictionary does not name is named as the
        // TP 7.0 System that names them spells it.
        if (!found && helper && named != nullptr)
          for (const auto& [eat, e] : named->ENTRIES) found = found || (e.KIND == kind && e.NAME == name);
        EXPECT_TRUE(found) << path << ": " << note;
        ++here;
      }
    }
    EXPECT_GT(here, 0u) << f.SIGNATURE << ": no call named in a unit with its own source";
    checked += here;
  }
  EXPECT_GT(checked, 100u);
}

TEST(ANNOTATION, OtherUnitsAreFoundThroughTheUnitsPath) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::string dir = TestSupport::TEMPDIR();
  std::string unit = CORPUSFILE("TPU6_apsteinmetz_turboPascal_EXE_STOPWTCH.TPU");
  struct CASE {
    std::vector<std::string> ARGS;
    const char* GETTIME;  // the comment of the far call to GetTime
    // The stack check every routine begins with: SYSTEM's dictionary names
    // none of its helpers (at CSeg 0008+003D its code compares SP - AX with
    // the stack's end and reports error 202); with TURBO.TPL the table of
    // TP 5.5's helpers names it.
    const char* STACKCHECK;
  };
  const CASE cases[] = {
      {{"-a", "--stdout", unit}, "DOS PROC 0018+0000", "SYSTEM PROC 00D0+0000"},
      {{"-a", "--stdout", "--units", TURBOTPL(), unit},
       "DOS.GETTIME",
       "SYSTEM.StackCheck"},
  };
  for (const CASE& c : cases) {
    TestSupport::RUNRESULT run = TestSupport::RUNTPULENS(dir, "", c.ARGS);
    EXPECT_EQ(run.EXITCODE, 0) << run.ERR;
    std::string call = "9A 0000r 0000s         CALL            0000h:0000h ; ";
    EXPECT_NE(run.OUT.find("04D7  [+001E]: " + call + c.GETTIME + "\r\n"), std::string::npos);
    EXPECT_NE(run.OUT.find("04BE  [+0005]: " + call + c.STACKCHECK + "\r\n"), std::string::npos);
    // The relocation list names the same target after the unit's name.
    EXPECT_NE(run.OUT.find("0678  14 30 18 00 00 00 1F 00   FPTR PROC DOS      ; " + std::string(c.GETTIME) + "\r\n"),
              std::string::npos);
  }
  // -a disassembles: the -d listing plus the comments.
  TestSupport::RUNRESULT d = TestSupport::RUNTPULENS(dir, "", {"-d", "--stdout", unit});
  TestSupport::RUNRESULT a = TestSupport::RUNTPULENS(dir, "", {"-a", "--stdout", unit});
  EXPECT_EQ(READBACKOF(d.OUT, a.OUT).FAULT, "");
}

// A TP 7.0 protected-mode unit finds the units it uses as NAME.TPP beside
// it: the references of a unit of the Pavel project to GLOB's variables are
// named. (The using unit's own file name does not matter; GLOB's does.)
TEST(ANNOTATION, ProtectedModeUnitsFindTheirUnitsAsTppFiles) {
  std::string user = CORPUSFILE("tpuq/TPUQ_harryd66_Pavel_SPEC.TPP");
  std::string glob = CORPUSFILE("tpuq/TPUQ_harryd66_Pavel_GLOB.TPP");
  if (!std::filesystem::exists(user) || !std::filesystem::exists(glob)) GTEST_SKIP() << TestSupport::NOCORPUS("no units of the Pavel project");
  std::string dir = TestSupport::TEMPDIR();
  TestSupport::WRITEFILE(dir + "/USER.TPP", TestSupport::READFILE(user));
  const char* entry = "4FE0  20 90 00 00 AC 00 A0 00   WD+E DATA Glob     ; ";
  const char* code = "053C  [+009F]: BF 0000                MOV             DI,0000h ; ";
  struct CASE {
    bool GLOBBESIDE;
    const char* PATH;  // Glob.Path: DATA block 0, offset 00ACh
  };
  const CASE cases[] = {{false, "Glob DATA 0000+00AC"}, {true, "Glob.Path"}};
  for (const CASE& c : cases) {
    if (c.GLOBBESIDE) TestSupport::WRITEFILE(dir + "/GLOB.TPP", TestSupport::READFILE(glob));
    TestSupport::RUNRESULT run = TestSupport::RUNTPULENS(dir, "", {"-a", "-q", "--stdout", dir + "/USER.TPP"});
    EXPECT_EQ(run.EXITCODE, 0) << run.ERR;
    EXPECT_NE(run.OUT.find(entry + std::string(c.PATH) + "\r\n"), std::string::npos) << c.PATH;
    EXPECT_NE(run.OUT.find(code + std::string(c.PATH) + "\r\n"), std::string::npos) << c.PATH;
  }
}

// The comment of the instruction of BYTES at AT in a file of SIZE bytes,
// decoded in the 64 KiB window from WINDOW on as the object code listing
// decodes it, with the notes N and the decoder settings STATE.
std::string BRANCHNOTE(const Annotation::NOTES& N, const std::vector<uint8_t>& BYTES, uint32_t AT, uint32_t SIZE,
                       uint32_t WINDOW, uint8_t CPU, Unassembler::UNASMSTATE STATE = {}) {
  std::vector<uint8_t> file(SIZE, 0x90);
  std::copy(BYTES.begin(), BYTES.end(), file.begin() + AT);
  const uint32_t window = std::min<uint32_t>(SIZE - WINDOW, 0x10000);
  Unassembler::DECODED d;
  Unassembler::DECODE(file.data() + WINDOW, window, static_cast<uint16_t>(AT - WINDOW), 16, CPU, STATE, d);
  return Annotation::NOTEOFCODE(N, AT, AT + d.LENGTH, d, WINDOW);
}

// Near calls and jumps are named from the decoded instruction's flow kind
// and target: the routine whose entry point they reach, or the source line
// inside their own routine; nothing for what is no near branch of a 16-bit
// form, and a relocation entry's target first.
TEST(ANNOTATION, NearBranchesAreNamedFromTheDecodedTarget) {
  Annotation::NOTES n;
  n.SEGMENTS = {{0x0100, 0x0300}};
  n.ENTRYPOINTS = {{0x0100, 0x0200, "U.FIRST"}, {0x0200, 0x0300, "U.SECOND"}};
  n.LINES = {{0x0140, 0x0150, 12}};
  struct CASE {
    const char* WHAT;
    std::vector<uint8_t> BYTES;
    uint32_t AT;
    uint8_t CPU;
    const char* NOTE;
    uint8_t EMUFLAG = 0;
  };
  const CASE cases[] = {
      {"near call to an entry point", {0xE8, 0xFD, 0x00}, 0x0100, Unassembler::C086, "U.SECOND"},
      {"short jump to a line of its routine", {0xEB, 0x3E}, 0x0100, Unassembler::C086, "line 12"},
      {"conditional jump", {0x74, 0x3C}, 0x0102, Unassembler::C086, "line 12"},
      {"loop", {0xE2, 0x3C}, 0x0102, Unassembler::C086, "line 12"},
      {"near conditional jump", {0x0F, 0x84, 0x3A, 0x00}, 0x0102, Unassembler::C386, "line 12"},
      {"jump to no line", {0xEB, 0x10}, 0x0100, Unassembler::C086, ""},
      {"jump into another routine, not to its entry", {0xE9, 0x0D, 0x01}, 0x0100, Unassembler::C086, ""},
      {"target before the segment, wrapped", {0xE9, 0x00, 0xF0}, 0x0100, Unassembler::C086, ""},
      {"indirect call", {0xFF, 0xD0}, 0x0100, Unassembler::C086, ""},
      {"far call", {0x9A, 0x00, 0x02, 0x00, 0x00}, 0x0100, Unassembler::C086, ""},
      {"a prefixed call", {0xF3, 0xE8, 0xFC, 0x00}, 0x0100, Unassembler::C086, ""},
      {"a call of 32-bit operand size", {0x66, 0xE8, 0xFA, 0x00, 0x00, 0x00}, 0x0100, Unassembler::C386, ""},
      {"a call cut short", {0xE8, 0xFD}, 0x02FE, Unassembler::C086, ""},
      {"an emulated operation with a call's opcode", {0xE8, 0xFD, 0x00}, 0x0100, Unassembler::C086, "", 0x35},
  };
  for (const CASE& c : cases) {
    Unassembler::UNASMSTATE state;
    state.EMUFLAG = c.EMUFLAG;
    // A call cut short: its bytes end with the file.
    const uint32_t size = c.AT + static_cast<uint32_t>(c.BYTES.size()) == 0x0300 ? 0x0300 : 0x0400;
    EXPECT_EQ(BRANCHNOTE(n, c.BYTES, c.AT, size, 0, c.CPU, state), c.NOTE) << c.WHAT;
  }
  // A relocation entry's target comes first.
  Annotation::NOTES patched = n;
  patched.NAMES = {"OTHER.ROUTINE"};
  patched.PATCHES = {{0x0101, 0x0500, 0}};
  EXPECT_EQ(BRANCHNOTE(patched, {0xE8, 0xFD, 0x00}, 0x0100, 0x0400, 0, Unassembler::C086), "OTHER.ROUTINE");

  // In a file over 64 KiB the code is decoded in its segment's window: the
  // target is an offset in the segment, which wraps at 64 KiB.
  Annotation::NOTES wide;
  wide.SEGMENTS = {{0x10000, 0x1FFF8}};
  wide.ENTRYPOINTS = {{0x10000, 0x10010, "W.EARLY"}, {0x10010, 0x1FFF8, "W.LATE"}};
  EXPECT_EQ(BRANCHNOTE(wide, {0xE9, 0x2D, 0x00}, 0x1FFE0, 0x20000, 0x10000, Unassembler::C086), "W.LATE");
  EXPECT_EQ(BRANCHNOTE(wide, {0xE8, 0x0D, 0x00}, 0x10000, 0x20000, 0x10000, Unassembler::C086), "W.LATE");
}

// A walk through the notes keeps its place: look-ups in file order, back
// again, far ahead and over bytes with no patch find what a fresh search
// finds.
TEST(ANNOTATION, TargetsAreFoundFromAnyPlaceOfTheWalk) {
  Annotation::NOTES n;
  n.NAMES = {"A", "B", "C", "D"};
  for (uint32_t i = 0; i < 40; ++i) n.PATCHES.push_back({0x100 + 4 * i, 0x2000 + 8 * i, i % 4});
  n.PATCHES.insert(n.PATCHES.begin() + 5, {0x110, 0x3000, 3});  // two patches of one byte
  struct RANGE {
    uint32_t FROM, TO;
  };
  const RANGE walk[] = {{0x000, 0x100}, {0x100, 0x101}, {0x101, 0x110}, {0x110, 0x111}, {0x111, 0x114},
                        {0x180, 0x188}, {0x104, 0x10C}, {0x000, 0x200}, {0x19C, 0x1A0}, {0x1A0, 0x300},
                        {0x0FF, 0x100}, {0x10C, 0x118}, {0x300, 0x400}, {0x100, 0x100}};
  auto fresh = [&](uint32_t FROM, uint32_t TO) {
    std::string text;
    for (const Annotation::PATCH& p : n.PATCHES)
      if (p.AT >= FROM && p.AT < TO) text += (text.empty() ? "" : ", ") + n.NAMES[p.NAME];
    return text;
  };
  Annotation::NOTECURSOR c;
  for (const RANGE& r : walk) {
    std::string text;
    Annotation::ADDTARGETSIN(n, r.FROM, r.TO, c, text);
    EXPECT_EQ(text, fresh(r.FROM, r.TO)) << std::hex << r.FROM << "-" << r.TO;
    EXPECT_EQ(Annotation::TARGETSIN(n, r.FROM, r.TO), fresh(r.FROM, r.TO));
  }
  EXPECT_EQ(Annotation::TARGETSIN(n, 0x110, 0x111), "A, D");
  // Entries looked up in list order, again, backwards and between entries.
  n.BYENTRY.clear();
  for (uint32_t i = 0; i < n.PATCHES.size(); ++i) n.BYENTRY.push_back(i);
  std::sort(n.BYENTRY.begin(), n.BYENTRY.end(),
            [&](uint32_t x, uint32_t y) { return n.PATCHES[x].ENTRY < n.PATCHES[y].ENTRY; });
  Annotation::NOTECURSOR e;
  for (uint32_t at : {0x2000u, 0x2008u, 0x2008u, 0x2010u, 0x2004u, 0x2000u, 0x2138u, 0x3000u, 0x2018u, 0x4000u}) {
    std::string want;
    for (const Annotation::PATCH& p : n.PATCHES)
      if (p.ENTRY == at) want = n.NAMES[p.NAME];
    EXPECT_EQ(Annotation::NOTEOFENTRY(n, at, e), want) << std::hex << at;
  }
}

TEST(ANNOTATION, AnnotateDisassemblesAndTakesAUnitsPath) {
  using namespace Documenter;
  struct CASE {
    std::vector<std::string> ARGS;
    BATCHREQUEST REQUEST;
    bool ANNOTATE, DISASM;
    std::string UNITS;
  };
  const CASE cases[] = {
      {{"-a", "x.tpu"}, REQUESTRUN, true, true, ""},
      {{"--annotate", "--units=lib/TURBO.TPL:units", "x.tpu"}, REQUESTRUN, true, true, "lib/TURBO.TPL:units"},
      {{"-qa", "--units", "d", "x.tpu"}, REQUESTRUN, true, true, "d"},
      {{"-d", "x.tpu"}, REQUESTRUN, false, true, ""},
      {{"x.tpu", "--units"}, REQUESTUSAGEERROR, false, false, ""},
      {{"--annotate=yes", "x.tpu"}, REQUESTUSAGEERROR, false, false, ""},
  };
  for (const CASE& c : cases) {
    BATCHCOMMAND got = PARSEBATCHARGS(c.ARGS);
    EXPECT_EQ(got.REQUEST, c.REQUEST) << c.ARGS[0];
    if (c.REQUEST != REQUESTRUN) continue;
    EXPECT_EQ(got.OPTIONS.ANNOTATE, c.ANNOTATE) << c.ARGS[0];
    EXPECT_EQ(got.OPTIONS.DISASM, c.DISASM) << c.ARGS[0];
    EXPECT_EQ(got.OPTIONS.UNITSPATH, c.UNITS) << c.ARGS[0];
  }
}

}  // namespace
