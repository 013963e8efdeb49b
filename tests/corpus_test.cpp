// Every real unit of the shared corpus is documented completely in both
// modes: the run ends normally and the listing shows every byte of the file
// exactly once, in ascending order, each line headed by the LL of its first
// byte. Skipped when the corpus is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "tests/support/test_support.h"
#include "unitimage/library.h"

namespace {

TEST(CORPUS, EveryUnitIsMappedByteForByteInBothModes) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS();
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    for (bool disasm : {false, true}) {
      std::string listing;
      int rc = TestSupport::DOCUMENT(img, disasm, listing);
      EXPECT_EQ(rc, 0) << path << (disasm ? " (disassembled)" : " (dumped)");
      EXPECT_EQ(TestSupport::CHECKBYTEMAP(img, listing, disasm), "") << path << (disasm ? " (disassembled)" : " (dumped)");
      EXPECT_EQ(listing.substr(listing.size() - 2), "\f\x1a") << path;
      // The reserved header bytes of TPU6 are shown as of unknown purpose.
      EXPECT_GE(TestSupport::UNKNOWNBYTES(listing), 22u) << path;
    }
  }
}

// The captions of each format: TP 5.5 listings keep those of their format;
// those of TP 6.0 and 7.0 name what is known of their fields (the unit
// entries' interface check value, the words that are always 0, a label's
// word, which is no code offset, the built-ins' routine numbers, a CONST
// block no object owns, the maps' headings over their always-0 words). In
// every format the routine flag 01h is captioned FAR.
TEST(CORPUS, EachFormatsListingsCaptionItsFields) {
  struct FORMAT {
    const char* FOLDER;  // "" for the TP 5.5 units
    std::vector<std::string> PRESENT, ABSENT;
  };
  const std::vector<std::string> tpu6 = {"unknown purpose-signature???", "Offset=0000, TURBO Work?", "unknown purpose",
                                         "Owned By ???"};
  const std::vector<std::string> later = {"interface check value", "Reserved, Zero", "Offset=0000, Reserved, Zero",
                                          "Typed CONSTs"};
  const std::vector<std::string> old = {"unknown purpose-signature???", "TURBO Work?", "unknown purpose",
                                        "Code Offset for Jump?\?\?)", "Offset=0000, TURBO Work?"};
  std::vector<std::string> tpu9 = later, tpuq = later;
  tpu9.push_back("Flags (TFLG2), Zero");
  // Only System has built-ins: the TP 7.0 folder holds System units.
  tpuq.insert(tpuq.end(), {"label word, purpose unknown", "Reserved, FFFFh", "built-in routine number, then 0",
                           "built-in routine number, then 00h/40h/C0h"});
  std::vector<std::string> tpu6absent = tpuq;
  tpu6absent.push_back("Flags (TFLG2), Zero");
  const FORMAT formats[] = {{"", tpu6, tpu6absent}, {"tpu9", tpu9, old}, {"tpuq", tpuq, old}};
  bool any = false;
  for (const FORMAT& f : formats) {
    SCOPED_TRACE(f.FOLDER);
    std::vector<std::string> units = *f.FOLDER == 0 ? TestSupport::CORPUSUNITS() : TestSupport::CORPUSUNITSIN(f.FOLDER, 65535);
    if (units.empty()) continue;
    any = true;
    std::set<std::string> captions;
    // The maps' headings over the words the later formats always hold 0.
    const bool tp55 = *f.FOLDER == 0;
    const char* heading = tp55 ? "       Offset  Work? Bytes Bytes Entry" : "       Entry   Zero  Segmt Relo  Trace";
    const char* varheading = tp55 ? "       Offset  Work? Bytes  ???   ??? " : "       Entry   Zero  Segmt Zero  Zero\r\n";
    std::size_t headed = 0, varheaded = 0, worked = 0;
    for (const std::string& path : units) {
      std::string listing;
      ASSERT_EQ(TestSupport::DOCUMENT(TestSupport::READFILE(path), false, listing), 0) << path;
      headed += listing.find(heading) != std::string::npos;
      varheaded += listing.find(varheading) != std::string::npos;
      worked += listing.find("Work?") != std::string::npos;
      for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find("\r\n", at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 2;
        // Captions are in column 36, those of the maps' records in column 42.
        if (line.size() > 35 && std::isxdigit(static_cast<unsigned char>(line[0]))) captions.insert(line.substr(35));
        if (line.size() > 41 && std::isxdigit(static_cast<unsigned char>(line[0]))) captions.insert(line.substr(41));
      }
    }
    for (const std::string& c : f.PRESENT) EXPECT_TRUE(captions.count(c)) << c;
    for (const std::string& c : f.ABSENT) EXPECT_FALSE(captions.count(c)) << c;
    EXPECT_TRUE(captions.count("FAR") && captions.count("EXTERNAL+FAR"));
    EXPECT_GT(headed, 0u);
    EXPECT_GT(varheaded, 0u);
    EXPECT_EQ(worked > 0, tp55);
    for (const char* c : {"INTERFACE", "EXTERNAL+INTERFACE", "Method+INTERFACE", "Constructor+INTERFACE"})
      EXPECT_FALSE(captions.count(c)) << c;
  }
  if (!any) GTEST_SKIP() << "no unit corpus at " << TestSupport::CORPUSDIR();
}

// The TP 6.0 and 7.0 units (.TPU, .TPP, .TPW), those over 64 KiB with their
// 5-digit addresses: each documented to its end in both modes, every byte
// once and in order, and no unit showing more than 0.5 % of its bytes as
// data of unknown purpose (in fact none shows any).
TEST(CORPUS, LaterFormatsAreMappedByteForByteWithFewUnknownBytes) {
  std::vector<std::string> units = TestSupport::CORPUSUNITSIN("tpu9", UINT32_MAX);
  for (const std::string& p : TestSupport::CORPUSUNITSIN("tpuq", UINT32_MAX)) units.push_back(p);
  // The TP 6.0 and 7.0 units among the other versions' files.
  for (const std::string& p : TestSupport::CORPUSUNITSIN("other-versions", UINT32_MAX)) {
    std::vector<uint8_t> b = TestSupport::READFILE(p);
    std::string sig(b.begin(), b.begin() + std::min<std::size_t>(4, b.size()));
    if (sig == "TPU9" || sig == "TPUQ") units.push_back(p);
  }
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS("no TPU9/TPUQ units");
  // The address of the first byte listed after the object code: the code
  // ends at the same place whether it is dumped or disassembled.
  auto aftercode = [](const std::string& L) {
    std::size_t at = L.find("----  END OF ALL OBJECT CODE");
    if (at == std::string::npos) return std::string("(no end of code)");
    for (at = L.find("\r\n", at); at != std::string::npos; at = L.find("\r\n", at + 2)) {
      std::size_t from = at + 2;
      while (from < L.size() && L[from] == '\f') ++from;  // a new page
      if (from < L.size() && std::isxdigit(static_cast<unsigned char>(L[from])))
        return L.substr(from, L.find(' ', from) - from);
    }
    return std::string("(nothing after the code)");
  };
  std::vector<double> shares;
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    std::string dumpedend;
    for (bool disasm : {false, true}) {
      std::string listing;
      int rc = TestSupport::DOCUMENT(img, disasm, listing);
      const char* mode = disasm ? " (disassembled)" : " (dumped)";
      ASSERT_EQ(rc, 0) << path << mode;
      EXPECT_EQ(TestSupport::CHECKBYTEMAP(img, listing, disasm), "") << path << mode;
      if (!disasm) {
        dumpedend = aftercode(listing);
      } else {
        EXPECT_EQ(aftercode(listing), dumpedend) << path << ": the disassembly ends elsewhere than the dump";
      }
      EXPECT_EQ(listing.find("Pointer Violation"), std::string::npos) << path << mode;
      // Five address digits exactly when the file is over 64 KiB.
      std::string first = img.size() > 65535 ? "\r\n00000 54 50 55" : "\r\n0000  54 50 55";
      EXPECT_NE(listing.find(first), std::string::npos) << path << mode;
      if (!disasm) {
        // Each linked object file has its code segment, found in its name.
        std::size_t objects = 0, segments = 0;
        for (std::size_t at = listing.find("NO Time, Date-Stamps"); at != std::string::npos;
             at = listing.find("NO Time, Date-Stamps", at + 1))
          ++objects;
        for (std::size_t at = listing.find("----  Code Segment at "); at != std::string::npos;
             at = listing.find("----  Code Segment at ", at + 1)) {
          std::string line = listing.substr(at, listing.find('\r', at) - at);
          if (line.size() > 5 && (line.compare(line.size() - 5, 4, ".OBJ") == 0 ||
                                  line.compare(line.size() - 5, 4, ".OBP") == 0))
            ++segments;
        }
        EXPECT_EQ(segments, objects) << path;
        // One trace record at most is the initialisation code's; assembler
        // routines have records without an entry too.
        std::size_t inits = 0;
        for (std::size_t at = listing.find("Unit Init Code Block"); at != std::string::npos;
             at = listing.find("Unit Init Code Block", at + 1))
          ++inits;
        EXPECT_LE(inits, 1u) << path;
        std::size_t unknown = TestSupport::UNKNOWNBYTES(listing);
        double share = 100.0 * static_cast<double>(unknown) / static_cast<double>(img.size());
        EXPECT_LE(share, 0.5) << path;
        // The formats are known well enough that no corpus unit keeps any.
        EXPECT_EQ(unknown, 0u) << path;
        shares.push_back(share);
      }
    }
  }
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(shares[shares.size() / 2], 0.0);
}

// The TP 6.0 and 7.0 libraries (TURBO.TPL, TPP.TPL) split into members that
// fill the file, and each member is documented with its byte map intact;
// the DLL imports of their PROC maps are named as such.
TEST(CORPUS, LaterFormatLibrariesSplitIntoDocumentedMembers) {
  std::vector<std::string> libs;
  for (const char* folder : {"libraries", "tpu9", "tpuq"}) {
    std::filesystem::path dir = std::filesystem::path(TestSupport::CORPUSDIR()) / folder;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if ((name.rfind("TPU9", 0) == 0 || name.rfind("TPUQ", 0) == 0) && e.path().extension() == ".TPL")
        libs.push_back(e.path().string());
    }
  }
  if (libs.empty()) GTEST_SKIP() << TestSupport::NOCORPUS("no TPU9/TPUQ libraries");
  std::size_t imports = 0;
  for (const std::string& path : libs) {
    std::vector<uint8_t> lib = TestSupport::READFILE(path);
    const UnitImage::MEMBERFORMAT& f = UnitImage::MEMBERFORMATOF(lib.data(), lib.size());
    EXPECT_EQ(std::string(f.SIGNATURE), std::string(lib.begin(), lib.begin() + 4)) << path;
    UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(f, lib.data(), lib.size());
    EXPECT_TRUE(split.FAULTS.empty()) << path;
    ASSERT_GE(split.MEMBERS.size(), 2u) << path;
    uint32_t next = 0;
    for (const UnitImage::LIBMEMBER& m : split.MEMBERS) {
      EXPECT_EQ(m.OFFSET, next) << path;
      next = m.OFFSET + m.SIZE;
      std::vector<uint8_t> img(lib.begin() + m.OFFSET, lib.begin() + m.OFFSET + m.SIZE);
      for (bool disasm : {false, true}) {
        std::string listing;
        EXPECT_EQ(TestSupport::DOCUMENT(img, disasm, listing), 0) << path << " " << m.NAME;
        EXPECT_EQ(TestSupport::CHECKBYTEMAP(img, listing, disasm), "") << path << " " << m.NAME;
      }
      // A PROC map record of a DLL import (flag 02h) is named as the import,
      // with no code of its own.
      std::string listing;
      TestSupport::DOCUMENT(img, false, listing);
      std::size_t from = listing.find("- PROC Map Table Begins Here");
      std::size_t to = listing.find("- CSeg Map Table Begins Here");
      for (std::size_t at = listing.find("]: 00 00 02 00 ", from); from != std::string::npos && at < to;
           at = listing.find("]: 00 00 02 00 ", at + 1)) {
        std::size_t eol = listing.find('\r', at);
        EXPECT_NE(listing.substr(at, eol - at).find("Import "), std::string::npos) << path << " " << m.NAME;
        ++imports;
      }
    }
    EXPECT_EQ(next, lib.size()) << path;
  }
  // TPP.TPL's System imports from KERNEL and RTM.
  EXPECT_GT(imports, 0u);
}

}  // namespace
