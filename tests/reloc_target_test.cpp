// Naming relocation targets from a unit's model.
#include <gtest/gtest.h>

#include "model/reloc_target.h"

namespace {

using Model::ENTRY;
using Model::UNITMODEL;

ENTRY ROUTINE(uint32_t AT, const char* NAME, uint16_t SLOT) {
  ENTRY e;
  e.AT = AT;
  e.KIND = Model::EK_ROUTINE;
  e.NAME = NAME;
  e.PROCMAP = SLOT;
  return e;
}

ENTRY VARIABLE(uint32_t AT, const char* NAME, Model::VARKIND VAR, uint16_t OFFSET, uint16_t OWNER) {
  ENTRY e;
  e.AT = AT;
  e.KIND = Model::EK_VARIABLE;
  e.VAR = VAR;
  e.NAME = NAME;
  e.OFFSET = OFFSET;
  e.OWNER = OWNER;
  return e;
}

// A unit with two routines in segment 0 (entry points 0 and 20h), a method
// Draw of object Shape in segment 1, an inline routine that shares slot 8's
// number, two globals and typed constants in two blocks.
UNITMODEL SAMPLE() {
  UNITMODEL m;
  m.NAME = "GRAPHS";
  m.PROCMAP = {{0, 0}, {0, 0x20}, {8, 0}, {0xFFFF, 0xFFFF}};
  m.ENTRIES[0x100] = ROUTINE(0x100, "INIT", 4);
  m.ENTRIES[0x110] = ROUTINE(0x110, "Draw", 8);
  m.ENTRIES[0x110].FLAGS.METHOD = true;
  m.ENTRIES[0x110].SCOPE = 0x200;
  ENTRY in = ROUTINE(0x120, "Fast", 8);
  in.FLAGS.INLINE = true;
  m.ENTRIES[0x120] = in;
  Model::TYPEDESC obj;
  obj.AT = 0x200;
  obj.KIND = Model::TK_OBJECT;
  obj.NAMEENTRY = 0x210;
  m.TYPES[0x200] = obj;
  ENTRY shape;
  shape.AT = 0x210;
  shape.KIND = Model::EK_TYPE;
  shape.NAME = "Shape";
  m.ENTRIES[0x210] = shape;
  m.ENTRIES[0x300] = VARIABLE(0x300, "Count", Model::VK_GLOBAL, 0, 0);
  m.ENTRIES[0x310] = VARIABLE(0x310, "Buffer", Model::VK_GLOBAL, 2, 0);
  m.ENTRIES[0x320] = VARIABLE(0x320, "Table", Model::VK_TYPEDCONST, 0, 0);
  m.ENTRIES[0x330] = VARIABLE(0x330, "Colours", Model::VK_TYPEDCONST, 0, 8);
  m.ENTRIES[0x340] = VARIABLE(0x340, "Local", Model::VK_LOCAL, 0, 0);
  m.ENTRIES[0x350] = VARIABLE(0x350, "Flags", Model::VK_GLOBAL, 0, 8);
  m.CONSTBLOCKS.resize(3);
  m.CONSTBLOCKS[2].VMTOF = 0x200;
  Model::INDEXMODEL(m);
  return m;
}

TEST(RelocTarget, NamesTheItemThatHoldsTheTarget) {
  UNITMODEL m = SAMPLE();
  struct CASE {
    uint8_t MAP;
    uint16_t RECORD, DISP;
    const char* TEXT;
  };
  const CASE cases[] = {
      {Model::RM_PROC, 4, 0, "GRAPHS.INIT"},
      {Model::RM_PROC, 8, 0, "GRAPHS.Shape.Draw"},   // a method, never the inline routine
      {Model::RM_PROC, 0, 0, "GRAPHS.initialization"},
      {Model::RM_CSEG, 0, 0x25, "GRAPHS CSeg 0000+0025 in GRAPHS.INIT+5"},  // the second routine of segment 0
      {Model::RM_CSEG, 0, 0x20, "GRAPHS CSeg 0000+0020 in GRAPHS.INIT"},
      {Model::RM_CSEG, 0, 0x10, "GRAPHS CSeg 0000+0010 in GRAPHS.initialization+16"},
      {Model::RM_CSEG, 8, 3, "GRAPHS CSeg 0008+0003 in GRAPHS.Shape.Draw+3"},
      {Model::RM_DATA, 0, 1, "GRAPHS.Count+1"},
      {Model::RM_DATA, 0, 0x42, "GRAPHS.Buffer+64"},
      {Model::RM_DATA, 0, 0xFFFF, "GRAPHS.Count-1"},  // an array base below its block
      {Model::RM_DATA, 8, 0, "GRAPHS.Flags"},         // the block decides, not only the offset
      {Model::RM_CONST, 16, 4, "VMT of GRAPHS.Shape+4"},
      {Model::RM_CONST, 8, 4, "GRAPHS.Colours+4"},  // the block decides, not only the offset
      {Model::RM_CONST, 0, 0, "GRAPHS.Table"},
  };
  for (const CASE& c : cases) {
    Model::RELOCTARGET t = Model::NAMERELOCTARGET(&m, m.NAME, c.MAP, c.RECORD, c.DISP);
    EXPECT_TRUE(t.FOUND) << c.TEXT;
    EXPECT_EQ(t.TEXT, c.TEXT);
  }
}

TEST(RelocTarget, UnresolvedTargetsKeepUnitMapAndOffsets) {
  UNITMODEL m = SAMPLE();
  // Slot 12 has no routine; CSeg slot 16 holds nothing; no such block.
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_PROC, 12, 0).TEXT, "GRAPHS PROC 000C+0000");
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_CSEG, 16, 2).TEXT, "GRAPHS CSeg 0010+0002");
  EXPECT_FALSE(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_CONST, 24, 0).FOUND);
  // Data in front of a routine's code; a routine without a name.
  m.PROCMAP[2].ENTRY = 0x10;
  m.PROCMAP.push_back(Model::PROCSLOT{8, 0x30});
  m.PROCMAP.push_back(Model::PROCSLOT{0x10, 4});
  Model::RELOCTARGET before = Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_CSEG, 8, 4);
  EXPECT_FALSE(before.FOUND);
  EXPECT_EQ(before.TEXT, "GRAPHS CSeg 0008+0004 before GRAPHS.Shape.Draw");
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_PROC, 16, 0).TEXT,
            "GRAPHS PROC 0010+0000 at CSeg 0008+0030");
  // Object files fill the last segments, in the order of the file list:
  // here segment 2 of 3 holds FAST.OBJ.
  m.SEGMENTS.resize(3);
  m.SOURCES = {Model::SOURCEFILE{"GRAPHS.PAS", false, 0, 0}, Model::SOURCEFILE{"FAST.OBJ", true, 0, 0}};
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_PROC, 20, 0).TEXT,
            "GRAPHS PROC 0014+0000 at CSeg 0010+0004 (FAST.OBJ)");
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_CSEG, 16, 2).TEXT, "GRAPHS CSeg 0010+0002 (FAST.OBJ)");
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "GRAPHS", Model::RM_PROC, 16, 0).TEXT,
            "GRAPHS PROC 0010+0000 at CSeg 0008+0030");  // Pascal code: no file named
  // A unit that could not be read.
  Model::RELOCTARGET t = Model::NAMERELOCTARGET(nullptr, "SYSTEM", Model::RM_PROC, 0x1C, 0);
  EXPECT_FALSE(t.FOUND);
  EXPECT_EQ(t.TEXT, "SYSTEM PROC 001C+0000");
}

// A System unit of one of the builds whose helpers the program names: its
// format, interface check value and code size, slots of SLOTSIZE bytes,
// each slot's code at 10h times its number in segment 0.
UNITMODEL SYSTEMUNIT(const char* NAME, const char* SIGNATURE, uint16_t SIG, uint16_t CODESIZE, uint16_t SLOTSIZE) {
  UNITMODEL m;
  m.NAME = NAME;
  m.SIGNATURE = SIGNATURE;
  m.SIG = SIG;
  m.PROCSLOTSIZE = SLOTSIZE;
  m.SEGMENTS.resize(2);
  m.SEGMENTS[0].SIZE = static_cast<uint16_t>(CODESIZE - 0x100);
  m.SEGMENTS[1].SIZE = 0x100;
  for (uint16_t i = 0; i < 0x600 / SLOTSIZE; ++i)
    m.PROCMAP.push_back(Model::PROCSLOT{0, static_cast<uint16_t>(i * 0x10)});
  Model::INDEXMODEL(m);
  return m;
}

TEST(RelocTarget, SystemHelpersAreNamedByTheTableOfTheirBuild) {
  struct CASE {
    const char* NAME;       // the System's own name
    const char* SIGNATURE;
    uint16_t SIG, CODESIZE, SLOTSIZE;
    uint8_t MAP;
    uint16_t RECORD, DISP;
    const char* TEXT;
  };
  const CASE cases[] = {
      // TP 5.5: Write of a string, the I/O check, a place in a helper's code.
      {"SYSTEM", "TPU6", 0xE961, 0x549B, 4, Model::RM_PROC, 0x00D8, 0, "SYSTEM.WriteStr"},
      {"SYSTEM", "TPU6", 0xE961, 0x549B, 4, Model::RM_PROC, 0x00C8, 0, "SYSTEM.InOutCheck"},
      {"SYSTEM", "TPU6", 0xE961, 0x549B, 4, Model::RM_CSEG, 0, 0x362, "SYSTEM CSeg 0000+0362 in SYSTEM.WriteStr+2"},
      // TP 7.0 real mode and protected mode: the same slot in both.
      {"System", "TPUQ", 0xC40A, 0x590A, 8, Model::RM_PROC, 0x01B0, 0, "System.WriteStr"},
      {"System", "TPUQ", 0xC40A, 0x58E3, 8, Model::RM_PROC, 0x01B0, 0, "System.WriteStr"},
      {"System", "TPUQ", 0x7C70, 0x5A8F, 8, Model::RM_PROC, 0x01B0, 0, "System.WriteStr"},
      // A slot the table leaves unnamed (TP 5.5's MemAvail has no evidence).
      {"SYSTEM", "TPU6", 0xE961, 0x549B, 4, Model::RM_PROC, 0x0098, 0, "SYSTEM PROC 0098+0000 at CSeg 0000+0260"},
      // Not a build of the table: another check value, code size, format, or
      // a unit of another name.
      {"SYSTEM", "TPU6", 0xE962, 0x549B, 4, Model::RM_PROC, 0x00D8, 0, "SYSTEM PROC 00D8+0000 at CSeg 0000+0360"},
      {"SYSTEM", "TPU6", 0xE961, 0x549C, 4, Model::RM_PROC, 0x00D8, 0, "SYSTEM PROC 00D8+0000 at CSeg 0000+0360"},
      {"SYSTEM", "TPU9", 0xE961, 0x549B, 8, Model::RM_PROC, 0x00D8, 0, "SYSTEM PROC 00D8+0000 at CSeg 0000+01B0"},
      {"SYSTEMX", "TPU6", 0xE961, 0x549B, 4, Model::RM_PROC, 0x00D8, 0, "SYSTEMX PROC 00D8+0000 at CSeg 0000+0360"},
  };
  for (const CASE& c : cases) {
    UNITMODEL m = SYSTEMUNIT(c.NAME, c.SIGNATURE, c.SIG, c.CODESIZE, c.SLOTSIZE);
    EXPECT_EQ(Model::NAMERELOCTARGET(&m, c.NAME, c.MAP, c.RECORD, c.DISP).TEXT, c.TEXT)
        << c.SIGNATURE << " " << std::hex << c.SIG << " " << c.CODESIZE << " " << c.RECORD;
  }
  // The unit's own dictionary comes first.
  UNITMODEL m = SYSTEMUNIT("SYSTEM", "TPU6", 0xE961, 0x549B, 4);
  m.ENTRIES[0x100] = ROUTINE(0x100, "WRITESTRING", 0x00D8);
  Model::INDEXMODEL(m);
  EXPECT_EQ(Model::NAMERELOCTARGET(&m, "SYSTEM", Model::RM_PROC, 0x00D8, 0).TEXT, "SYSTEM.WRITESTRING");
}

}  // namespace
