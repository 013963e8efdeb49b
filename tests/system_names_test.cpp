// The table of SYSTEM's helper names against the compiler's own units in
// the corpus libraries: it applies to the System builds it was worked out
// from and to no other, names only routines the TP 7.0 System names (the TP
// 6.0 builds, every slot of which is named, also their own helpers, under
// names that are no TP 7.0 routine's of another slot), and agrees with every
// routine whose code is, byte for byte, that of exactly one named routine in
// an object file of the same name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/documenter.h"
#include "model/resolver.h"
#include "model/system_names.h"
#include "views/listing/annotation.h"
#include "support/test_support.h"

namespace {

std::string LIBRARY(const std::string& NAME) { return TestSupport::CORPUSDIR() + "/libraries/" + NAME + ".TPL"; }

// A System unit read from a library, and what the check needs of it: each
// slot's code (from its entry point to the next one of its segment, the
// bytes a relocation entry patches masked as -1) and its object file's name
// without the extension.
struct SYSTEMCODE {
  std::shared_ptr<const Model::UNITMODEL> MODEL;
  std::map<uint16_t, std::vector<int>> CODE;  // by slot offset
  std::map<uint16_t, std::string> OBJECT;     // by slot offset
};

SYSTEMCODE READSYSTEM(Model::RESOLVER& R, const std::string& SIGNATURE) {
  SYSTEMCODE s;
  s.MODEL = Model::RESOLVEUNIT(R, "SYSTEM", SIGNATURE, 0, "").UNIT;
  if (s.MODEL == nullptr) return s;
  const Model::UNITMODEL& m = *s.MODEL;
  Model::UNITMODEL whole = Model::BUILDMODEL(m.IMAGE, Model::MP_ALL);
  Model::RESOLVER none = Model::MAKERESOLVER("", "");
  Annotation::NOTES notes = Annotation::BUILDNOTES(whole, none, std::string());
  std::set<uint32_t> patched;
  for (const Annotation::PATCH& p : notes.PATCHES) patched.insert({p.AT, p.AT + 1});
  // The object files fill the last segments, in the order of the file list.
  std::vector<std::string> objects;
  for (const Model::SOURCEFILE& f : m.SOURCES)
    if (f.OBJECTFILE) objects.push_back(f.NAME.substr(0, f.NAME.rfind('.')));
  for (std::size_t i = 0; i < m.PROCMAP.size(); ++i) {
    const Model::PROCSLOT& p = m.PROCMAP[i];
    std::size_t seg = p.CSEG / 8u;
    if (i == 0 || p.CSEG == 0xFFFF || seg >= notes.SEGMENTS.size()) continue;
    uint32_t from = notes.SEGMENTS[seg].FROM + p.ENTRY, to = notes.SEGMENTS[seg].TO;
    for (const Model::PROCSLOT& q : m.PROCMAP)
      if (q.CSEG == p.CSEG && q.ENTRY > p.ENTRY && notes.SEGMENTS[seg].FROM + q.ENTRY < to)
        to = notes.SEGMENTS[seg].FROM + q.ENTRY;
    uint16_t slot = static_cast<uint16_t>(i * m.PROCSLOTSIZE);
    std::vector<int>& code = s.CODE[slot];
    for (uint32_t a = from; a < to && a < m.IMAGE.SIZ; ++a) code.push_back(patched.count(a) ? -1 : m.IMAGE.BYT[a]);
    if (seg + objects.size() >= notes.SEGMENTS.size())
      s.OBJECT[slot] = objects[seg + objects.size() - notes.SEGMENTS.size()];
  }
  return s;
}

TEST(SYSTEMNAMES, TheTablesAgreeWithTheCodeOfTheCompilersOwnUnits) {
  std::string named = LIBRARY("TPUQ_Balays33_Turbo-Pascal_BIN_TURBO");
  if (!std::filesystem::exists(named)) GTEST_SKIP() << TestSupport::NOCORPUS("no TP 7.0 library that names System's helpers");
  Model::RESOLVER seven = Model::MAKERESOLVER(named, "");
  SYSTEMCODE n = READSYSTEM(seven, "TPUQ");
  ASSERT_NE(n.MODEL, nullptr);
  // The named System: its own dictionary names its helpers, so no table
  // applies to it; its routines by name, and by code and object file.
  std::map<std::string, uint16_t> routines;
  std::map<std::pair<std::string, std::vector<int>>, std::vector<uint16_t>> bycode;
  for (const auto& [at, e] : n.MODEL->ENTRIES)
    if (e.KIND == Model::EK_ROUTINE) routines[e.NAME] = e.PROCMAP;
  for (const auto& [slot, code] : n.CODE) {
    EXPECT_EQ(Model::SYSTEMHELPERNAME(*n.MODEL, slot), "") << std::hex << slot;
    if (!code.empty()) bycode[{n.OBJECT[slot], code}].push_back(slot);
  }
  auto nameof = [&](uint16_t SLOT) {
    const Model::ENTRY* e = Model::ROUTINEOFSLOT(*n.MODEL, SLOT);
    return e != nullptr ? e->NAME : std::string();
  };
  const char* const builds[][2] = {
      {"TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO", "TPU6"},
      {"TPU9_Jimvin_BlueBEEP_TURBO", "TPU9"},
      {"TPU9_jbreitbart_pascal_stuff_turbo", "TPU9"},
      {"TPUQ_keskival_turbo-pascal-experiments_BIN_TURBO", "TPUQ"},
      {"TPUQ_mantask_pascal_grafics_BP70CRT.ZIP_TURBO", "TPUQ"},
      {"TPUQ_Balays33_Turbo-Pascal_BIN_TPP", "TPUQ"},
  };
  for (const auto& [file, signature] : builds) {
    if (!std::filesystem::exists(LIBRARY(file))) continue;
    Model::RESOLVER r = Model::MAKERESOLVER(LIBRARY(file), "");
    SYSTEMCODE b = READSYSTEM(r, signature);
    ASSERT_NE(b.MODEL, nullptr) << file;
    std::set<std::string> given;
    std::size_t exact = 0;
    for (const auto& [slot, code] : b.CODE) {
      std::string name = Model::SYSTEMHELPERNAME(*b.MODEL, slot);
      if (!name.empty()) {
        // A name of the named System's routines, given once per build;
        // TP 6.0's own helpers, which no System names, have names of their
        // own, which are none of TP 7.0's names at another slot.
        if (signature != std::string("TPU9")) {
          EXPECT_TRUE(routines.count(name)) << file << " " << std::hex << slot << ": " << name;
        } else if (routines.count(name)) {
          EXPECT_TRUE(slot > 0x0448 || routines[name] == slot) << file << " " << std::hex << slot << ": " << name;
        }
        EXPECT_TRUE(given.insert(name).second) << file << ": " << name << " twice";
      }
      // Every helper of the TP 6.0 builds is named.
      if (signature == std::string("TPU9")) {
        EXPECT_FALSE(name.empty()) << file << ": slot " << std::hex << slot << " has no name";
      }
      // The same code as exactly one named routine in the same object file
      // (the protected-mode build's files end .OBP, their names match).
      auto hit = code.empty() ? bycode.end() : bycode.find({b.OBJECT[slot], code});
      if (hit != bycode.end() && hit->second.size() == 1) {
        EXPECT_EQ(name, nameof(hit->second[0])) << file << " slot " << std::hex << slot;
        ++exact;
      }
    }
    EXPECT_GT(exact, 0u) << file << ": the code of its slots matched nothing";
  }
}

}  // namespace
