#include "model/system_names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

namespace Model {

namespace {

// One row of a build's table. Slots without a known name have no row, so gaps are normal: B0 goes
// from 0x0018 (LongDiv) straight to 0x002C (SLoad), and a look-up of 0x001C finds nothing. The
// type sits in the unnamed namespace, which keeps it apart from the function SLOTNAME in
// model/reloc_target.cpp.
struct SLOTNAME {
  // The offset of the slot in the PROC map, not its index, in the same form as the record offset
  // of a relocation entry. Offsets in B0 are multiples of 4 and those in B1 to B4 multiples of 8,
  // so the same routine sits at different offsets: InitTurbo is 0x0004 in B0 and 0x0008 in B1.
  // This is the search key and must rise from row to row.
  uint16_t SLOT;
  // Points to a string literal, so it lives as long as the program and needs no freeing. It must
  // not be null, because the look-up builds a std::string from it. The text is handed out exactly
  // as written here, capitals included.
  const char* NAME;
};

// A System build: its format, its interface check value and the size of
// its code (builds of one compiler share the check value), and the names
// of its slots in slot order.
struct SYSTEMBUILD {
  // Four characters and the terminating zero, which the comparison with the model's signature
  // relies on. A longer literal would not compile.
  char SIGNATURE[5];
  // Not enough to tell builds apart by itself: B1 and B2 both go with 0x9373, although B1 has no
  // name for slot 0x0088 and B2 calls it SCompare.
  uint16_t SIG;
  // The sum over all code segments of the unit, in bytes, and the last key that separates builds
  // with equal format and check value. For 0x9373 the sizes are 0x5591 and 0x5451, 21905 and 21585
  // bytes, so a difference of 320 bytes decides between B1 and B2.
  uint32_t CODESIZE;
  // Refers to one of the static tables above and does not own it. Several builds may point to the
  // same table, as the two with check value 0xC40A do with B3; a change to B3 therefore affects
  // both.
  const SLOTNAME* NAMES;
  // The number of rows in NAMES. It has to be carried along because an array assigned to a pointer
  // loses its length; a value too large would let the search read past the table.
  std::size_t COUNT;
};

// A slot gets a name when its code is that of the named routine (fixup
// bytes masked) in an object file of the same name, when a routine of the
// same code calls it where the named one calls that routine, or, for slots
// whose code differs between compiler versions, when user code compiled
// against the build calls it for that work (Write of a string: WriteStr).

// TP 5.5 (TURBO.TPL): 137 names.
const SLOTNAME B0[] = {
    {0x0004, "InitTurbo"}, {0x0008, "HaltError"}, {0x000C, "HaltTurbo"}, {0x0010, "BlockMove"}, {0x0014, "LongMul"},
    {0x0018, "LongDiv"}, {0x002C, "SLoad"}, {0x0030, "SStore"}, {0x0038, "SCopy"}, {0x003C, "SConcat"},
    {0x0040, "SPos"}, {0x0044, "SCompare"}, {0x0048, "SChar"}, {0x004C, "SPacked"}, {0x0050, "SInsert"},
    {0x0054, "SDelete"}, {0x0058, "ZLoad"}, {0x005C, "ZStore"}, {0x0064, "FTrunc"}, {0x0068, "FRound"},
    {0x006C, "FInt"}, {0x0070, "FSqrt"}, {0x0074, "FSin"}, {0x0078, "FCos"}, {0x007C, "FArcTan"}, {0x0080, "FLn"},
    {0x0084, "FExp"}, {0x0088, "NewPtr"}, {0x008C, "DisposePtr"}, {0x0090, "MarkPtr"}, {0x0094, "ReleasePtr"},
    {0x009C, "GetFreMax"}, {0x00A0, "ZWordLoad"}, {0x00A4, "ZAddComp"}, {0x00A8, "ZAddRange"}, {0x00AC, "ZUnion"},
    {0x00B0, "ZDifference"}, {0x00B4, "ZIntersect"}, {0x00B8, "ZEqual"}, {0x00BC, "ZRelation"}, {0x00C0, "GetParCnt"},
    {0x00C4, "GetIORes"}, {0x00C8, "InOutCheck"}, {0x00CC, "RangeCheck"}, {0x00D0, "StackCheck"},
    {0x00D8, "WriteStr"}, {0x00E0, "WriteBool"}, {0x00E4, "WriteChar"}, {0x00E8, "WriteLine"}, {0x00EC, "WriteEnd"},
    {0x00F0, "WriteFile"}, {0x00F8, "ReadStr"}, {0x0104, "ReadLine"}, {0x0108, "ReadEnd"}, {0x010C, "ReadFile"},
    {0x0110, "InitRand"}, {0x0114, "AssignText"}, {0x0118, "ResetText"}, {0x011C, "RewriteText"},
    {0x0124, "AssignFile"}, {0x0128, "ResetFile"}, {0x012C, "RewriteFile"}, {0x0130, "CloseFile"},
    {0x0134, "EraseFile"}, {0x0138, "RenameFile"}, {0x014C, "ReadBlock"}, {0x0150, "WriteBlock"},
    {0x0154, "SeekFile"}, {0x0158, "GetFPos"}, {0x015C, "GetFSize"}, {0x0160, "GetFEof"}, {0x0164, "FFrac"},
    {0x0168, "UpperCase"}, {0x016C, "TruncFile"}, {0x0170, "FillMem"}, {0x0178, "RandFloat"}, {0x017C, "GetParStr"},
    {0x0180, "MoveMem"}, {0x0184, "StrInt"}, {0x0188, "ValInt"}, {0x018C, "StrFloat"}, {0x0190, "ValFloat"},
    {0x0194, "DirGet"}, {0x0198, "DirSet"}, {0x019C, "DirCreate"}, {0x01A0, "DirRemove"}, {0x01A4, "AppendText"},
    {0x01A8, "FlushText"}, {0x01AC, "BufferText"}, {0x01B0, "FRealExt"}, {0x01B4, "FExtReal"}, {0x01B8, "RAdd"},
    {0x01BC, "RSub"}, {0x01C0, "RMul"}, {0x01C4, "RDiv"}, {0x01C8, "RCmp"}, {0x01CC, "RFloat"}, {0x01D0, "RTrunc"},
    {0x01D4, "RRound"}, {0x01D8, "RSqr"}, {0x01E4, "StrReal"}, {0x01E8, "ValReal"}, {0x01EC, "RInt"},
    {0x01F0, "RFrac"}, {0x01F4, "RSqrt"}, {0x01F8, "RSin"}, {0x01FC, "RCos"}, {0x0200, "RLn"}, {0x0204, "RExp"},
    {0x0208, "RArcTan"}, {0x020C, "RandReal"}, {0x0210, "InitEM86"}, {0x0214, "InitEM87"}, {0x0218, "Construct"},
    {0x021C, "Destruct"}, {0x0220, "CopyObject"}, {0x0224, "MethodCheck"}, {0x0228, "REALADD"}, {0x022C, "REALSUB"},
    {0x0230, "REALMUL"}, {0x0234, "REALDIV"}, {0x0238, "REALCMP"}, {0x023C, "REALFLOAT"}, {0x0240, "REALTRUNC"},
    {0x0248, "STR2INT"}, {0x024C, "REAL2STR"}, {0x0250, "STR2REAL"}, {0x0254, "FLOAT2STR"}, {0x0258, "STR2FLOAT"},
    {0x026C, "PRINTSTRING"}, {0x0270, "TERMINATE"}, {0x0274, "CHECK8087"}, {0x0278, "INIT8087"},
    {0x027C, "E086_ENTRY"}, {0x0280, "E086_SHORTCUT"}, {0x0284, "E087_ENTRY"}, {0x0288, "E087_SHORTCUT"},
};
// TP 6.0. Both builds share their slots' meanings (the compiler calls the
// helpers by slot, and their interface check value is the same). Slots
// 0008h to 0448h are those of TP 7.0 (each slot named by code or by calls
// in both versions has the same name in both): a slot whose code lies in
// the object file of the TP 7.0 System's routine of that slot takes its
// name. The rest are TP 6.0's own, named by their code where no System of
// the corpus names them: 0048h negates a negative DX:AX (the Abs of a
// Longint: BASECONV's Abs(x) calls it), 0050h squares DX:AX (its bytes copy
// DX:AX to BX:CX and run on into LongMul), 0068h returns the length byte of
// the string its far pointer argument points to; in DINT.OBJ, the routine
// before STR2INT is INT2STR, as in TP 7.0; in TGPC.OBJ the text buffer's
// internal routines: READBEGIN and WRITEBEGIN check the file's mode (errors
// 104 and 105) and load its buffer's place, READNEXT gives the next
// character (reading the file on, 1Ah at its end), WRITENEXT stores one
// (writing the buffer out when full).
//
// One table serves both: TURBO.TPL's System takes its first 164 names, one
// for every slot; a System rebuilt with REPMOVSB/REPMOVBR/REPSTOSB.OBJ
// (named after their object files) and a text buffer of its own in
// TGPC.OBJ has 8 slots more, named last: INOUTPROC calls the file's
// InOutFunc and keeps its result in InOutRes, WRITEBUFFER and WRITEBLANKS
// copy CX bytes or blanks into the buffer (the work of TP 7.0's routines of
// those names), READSKIPBLANKS passes blanks and control characters up to
// the next character or 1Ah, READTOKEN gathers the characters up to the
// next blank: 172 names, every slot.
const SLOTNAME B1[] = {
    {0x0008, "InitTurbo"}, {0x0010, "HaltError"}, {0x0018, "HaltTurbo"}, {0x0020, "BlockMove"}, {0x0028, "LongMul"},
    {0x0030, "LongDiv"}, {0x0038, "LongShr"}, {0x0040, "LongShl"}, {0x0048, "LongAbs"}, {0x0050, "LongSqr"},
    {0x0058, "SLoad"}, {0x0060, "SStore"}, {0x0068, "SLength"}, {0x0070, "SCopy"}, {0x0078, "SConcat"},
    {0x0080, "SPos"}, {0x0088, "SCompare"}, {0x0090, "SChar"}, {0x0098, "SPacked"}, {0x00A0, "SInsert"},
    {0x00A8, "SDelete"}, {0x00B0, "ZLoad"}, {0x00B8, "ZStore"}, {0x00C0, "ZBitMask"}, {0x00C8, "FTrunc"},
    {0x00D0, "FRound"}, {0x00D8, "FInt"}, {0x00E0, "FSqrt"}, {0x00E8, "FSin"}, {0x00F0, "FCos"}, {0x00F8, "FArcTan"},
    {0x0100, "FLn"}, {0x0108, "FExp"}, {0x0110, "NewPtr"}, {0x0118, "DisposePtr"}, {0x0120, "MarkPtr"},
    {0x0128, "ReleasePtr"}, {0x0130, "GetFreMem"}, {0x0138, "GetFreMax"}, {0x0140, "ZWordLoad"}, {0x0148, "ZAddComp"},
    {0x0150, "ZAddRange"}, {0x0158, "ZUnion"}, {0x0160, "ZDifference"}, {0x0168, "ZIntersect"}, {0x0170, "ZEqual"},
    {0x0178, "ZRelation"}, {0x0180, "GetParCnt"}, {0x0188, "GetIORes"}, {0x0190, "InOutCheck"},
    {0x0198, "RangeCheck"}, {0x01A0, "StackCheck"}, {0x01A8, "WriteFloat"}, {0x01B0, "WriteStr"},
    {0x01B8, "WriteInt"}, {0x01C0, "WriteBool"}, {0x01C8, "WriteChar"}, {0x01D0, "WriteLine"}, {0x01D8, "WriteEnd"},
    {0x01E0, "WriteFile"}, {0x01E8, "ReadFloat"}, {0x01F0, "ReadStr"}, {0x01F8, "ReadInt"}, {0x0200, "ReadChar"},
    {0x0208, "ReadLine"}, {0x0210, "ReadEnd"}, {0x0218, "ReadFile"}, {0x0220, "InitRand"}, {0x0228, "AssignText"},
    {0x0230, "ResetText"}, {0x0238, "RewriteText"}, {0x0240, "CloseText"}, {0x0248, "AssignFile"},
    {0x0250, "ResetFile"}, {0x0258, "RewriteFile"}, {0x0260, "CloseFile"}, {0x0268, "EraseFile"},
    {0x0270, "RenameFile"}, {0x0278, "GetSEoln"}, {0x0280, "GetSEof"}, {0x0288, "GetTEoln"}, {0x0290, "GetTEof"},
    {0x0298, "ReadBlock"}, {0x02A0, "WriteBlock"}, {0x02A8, "SeekFile"}, {0x02B0, "GetFPos"}, {0x02B8, "GetFSize"},
    {0x02C0, "GetFEof"}, {0x02C8, "FFrac"}, {0x02D0, "UpperCase"}, {0x02D8, "TruncFile"}, {0x02E0, "FillMem"},
    {0x02E8, "RandInt"}, {0x02F0, "RandFloat"}, {0x02F8, "GetParStr"}, {0x0300, "MoveMem"}, {0x0308, "StrInt"},
    {0x0310, "ValInt"}, {0x0318, "StrFloat"}, {0x0320, "ValFloat"}, {0x0328, "DirGet"}, {0x0330, "DirSet"},
    {0x0338, "DirCreate"}, {0x0340, "DirRemove"}, {0x0348, "AppendText"}, {0x0350, "FlushText"},
    {0x0358, "BufferText"}, {0x0360, "FRealExt"}, {0x0368, "FExtReal"}, {0x0370, "RAdd"}, {0x0378, "RSub"},
    {0x0380, "RMul"}, {0x0388, "RDiv"}, {0x0390, "RCmp"}, {0x0398, "RFloat"}, {0x03A0, "RTrunc"}, {0x03A8, "RRound"},
    {0x03B0, "RSqr"}, {0x03B8, "WriteReal"}, {0x03C0, "ReadReal"}, {0x03C8, "StrReal"}, {0x03D0, "ValReal"},
    {0x03D8, "RInt"}, {0x03E0, "RFrac"}, {0x03E8, "RSqrt"}, {0x03F0, "RSin"}, {0x03F8, "RCos"}, {0x0400, "RLn"},
    {0x0408, "RExp"}, {0x0410, "RArcTan"}, {0x0418, "RandReal"}, {0x0420, "InitEM86"}, {0x0428, "InitEM87"},
    {0x0430, "Construct"}, {0x0438, "Destruct"}, {0x0440, "CopyObject"}, {0x0448, "MethodCheck"}, {0x0450, "REALADD"},
    {0x0458, "REALSUB"}, {0x0460, "REALMUL"}, {0x0468, "REALDIV"}, {0x0470, "REALCMP"}, {0x0478, "REALFLOAT"},
    {0x0480, "REALTRUNC"}, {0x0488, "INT2STR"}, {0x0490, "STR2INT"}, {0x0498, "REAL2STR"}, {0x04A0, "STR2REAL"},
    {0x04A8, "FLOAT2STR"}, {0x04B0, "STR2FLOAT"}, {0x04B8, "READBEGIN"}, {0x04C0, "READNEXT"}, {0x04C8, "WRITEBEGIN"},
    {0x04D0, "WRITENEXT"}, {0x04D8, "TERMINATE"}, {0x04E0, "NEWMEMORY"}, {0x04E8, "DISMEMORY"}, {0x04F0, "CHECK8087"},
    {0x04F8, "INIT8087"}, {0x0500, "PRINTSTRING"}, {0x0508, "E086_ENTRY"}, {0x0510, "E086_SHORTCUT"},
    {0x0518, "E087_ENTRY"}, {0x0520, "E087_SHORTCUT"}, {0x0528, "INOUTPROC"}, {0x0530, "REPMOVSB"},
    {0x0538, "REPMOVBR"}, {0x0540, "REPSTOSB"}, {0x0548, "WRITEBUFFER"}, {0x0550, "READTOKEN"},
    {0x0558, "READSKIPBLANKS"}, {0x0560, "WRITEBLANKS"},
};
// The names of the rebuilt System's own slots, at the end of B1.
constexpr std::size_t B1OWN = 8;
// TP 7.0 real mode, both builds (code 590Ah and 58E3h bytes): 187 names,
// the same for both.
const SLOTNAME B3[] = {
    {0x0008, "InitTurbo"}, {0x0010, "HaltError"}, {0x0018, "HaltTurbo"}, {0x0020, "BlockMove"}, {0x0028, "LongMul"},
    {0x0030, "LongDiv"}, {0x0038, "LongShr"}, {0x0040, "LongShl"}, {0x0048, "LongMulOvf"}, {0x0050, "Overflow"},
    {0x0058, "SLoad"}, {0x0060, "SStore"}, {0x0068, "RangeError"}, {0x0070, "SCopy"}, {0x0078, "SConcat"},
    {0x0080, "SPos"}, {0x0088, "SCompare"}, {0x0090, "SChar"}, {0x0098, "SPacked"}, {0x00A0, "SInsert"},
    {0x00A8, "SDelete"}, {0x00B0, "ZLoad"}, {0x00B8, "ZStore"}, {0x00C0, "ZBitMask"}, {0x00C8, "FTrunc"},
    {0x00D0, "FRound"}, {0x00D8, "FInt"}, {0x00E0, "FSqrt"}, {0x00E8, "FSin"}, {0x00F0, "FCos"}, {0x00F8, "FArcTan"},
    {0x0100, "FLn"}, {0x0108, "FExp"}, {0x0110, "NewPtr"}, {0x0118, "DisposePtr"}, {0x0120, "MarkPtr"},
    {0x0128, "ReleasePtr"}, {0x0130, "GetFreMem"}, {0x0138, "GetFreMax"}, {0x0140, "ZWordLoad"}, {0x0148, "ZAddComp"},
    {0x0150, "ZAddRange"}, {0x0158, "ZUnion"}, {0x0160, "ZDifference"}, {0x0168, "ZIntersect"}, {0x0170, "ZEqual"},
    {0x0178, "ZRelation"}, {0x0180, "GetParCnt"}, {0x0188, "GetIORes"}, {0x0190, "InOutCheck"},
    {0x0198, "RangeCheck"}, {0x01A0, "StackCheck"}, {0x01A8, "WriteFloat"}, {0x01B0, "WriteStr"},
    {0x01B8, "WriteInt"}, {0x01C0, "WriteBool"}, {0x01C8, "WriteChar"}, {0x01D0, "WriteLine"}, {0x01D8, "WriteEnd"},
    {0x01E0, "WriteFile"}, {0x01E8, "ReadFloat"}, {0x01F0, "ReadStr"}, {0x01F8, "ReadInt"}, {0x0200, "ReadChar"},
    {0x0208, "ReadLine"}, {0x0210, "ReadEnd"}, {0x0218, "ReadFile"}, {0x0220, "InitRand"}, {0x0228, "AssignText"},
    {0x0230, "ResetText"}, {0x0238, "RewriteText"}, {0x0240, "CloseText"}, {0x0248, "AssignFile"},
    {0x0250, "ResetFile"}, {0x0258, "RewriteFile"}, {0x0260, "CloseFile"}, {0x0268, "EraseFile"},
    {0x0270, "RenameFile"}, {0x0278, "GetSEoln"}, {0x0280, "GetSEof"}, {0x0288, "GetTEoln"}, {0x0290, "GetTEof"},
    {0x0298, "ReadBlock"}, {0x02A0, "WriteBlock"}, {0x02A8, "SeekFile"}, {0x02B0, "GetFPos"}, {0x02B8, "GetFSize"},
    {0x02C0, "GetFEof"}, {0x02C8, "FFrac"}, {0x02D0, "UpperCase"}, {0x02D8, "TruncFile"}, {0x02E0, "FillMem"},
    {0x02E8, "RandInt"}, {0x02F0, "RandFloat"}, {0x02F8, "GetParStr"}, {0x0300, "MoveMem"}, {0x0308, "StrInt"},
    {0x0310, "ValInt"}, {0x0318, "StrFloat"}, {0x0320, "ValFloat"}, {0x0328, "DirGet"}, {0x0330, "DirSet"},
    {0x0338, "DirCreate"}, {0x0340, "DirRemove"}, {0x0348, "AppendText"}, {0x0350, "FlushText"},
    {0x0358, "BufferText"}, {0x0360, "FRealExt"}, {0x0368, "FExtReal"}, {0x0370, "RAdd"}, {0x0378, "RSub"},
    {0x0380, "RMul"}, {0x0388, "RDiv"}, {0x0390, "RCmp"}, {0x0398, "RFloat"}, {0x03A0, "RTrunc"}, {0x03A8, "RRound"},
    {0x03B0, "RSqr"}, {0x03B8, "WriteReal"}, {0x03C0, "ReadReal"}, {0x03C8, "StrReal"}, {0x03D0, "ValReal"},
    {0x03D8, "RInt"}, {0x03E0, "RFrac"}, {0x03E8, "RSqrt"}, {0x03F0, "RSin"}, {0x03F8, "RCos"}, {0x0400, "RLn"},
    {0x0408, "RExp"}, {0x0410, "RArcTan"}, {0x0418, "RandReal"}, {0x0420, "InitEM86"}, {0x0428, "InitEM87"},
    {0x0430, "Construct"}, {0x0438, "Destruct"}, {0x0440, "CopyObject"}, {0x0448, "MethodCheck"},
    {0x0450, "FindMethod"}, {0x0458, "CallMethod"}, {0x0460, "ReadPChar"}, {0x0468, "WritePChar"},
    {0x0470, "AssignTextC"}, {0x0478, "AssignFileC"}, {0x0480, "RenameFileC"}, {0x0488, "StrIntC"},
    {0x0490, "ValIntC"}, {0x0498, "StrFloatC"}, {0x04A0, "ValFloatC"}, {0x04A8, "StrRealC"}, {0x04B0, "ValRealC"},
    {0x04B8, "LibEntry"}, {0x04C0, "LibExit"}, {0x04C8, "LibExitProc"}, {0x04D0, "InitTask"}, {0x04D8, "CLEARDSEG"},
    {0x04E0, "PRINTSTRING"}, {0x04E8, "TERMINATE"}, {0x04F0, "NEWMEMORY"}, {0x04F8, "DISMEMORY"},
    {0x0500, "E086_ENTRY"}, {0x0508, "E086_SHORTCUT"}, {0x0510, "E087_ENTRY"}, {0x0518, "E087_SHORTCUT"},
    {0x0520, "CHECK8087"}, {0x0528, "INIT8087"}, {0x0530, "STR2INT"}, {0x0538, "STR2FLOAT"}, {0x0540, "FLOAT2STR"},
    {0x0548, "FILEOPEN"}, {0x0550, "FILEREAD"}, {0x0558, "FILEWRITE"}, {0x0560, "FILEWRDEV"}, {0x0568, "FILECLOSE"},
    {0x0570, "INOUTPROC"}, {0x0578, "WRITEBLANKS"}, {0x0580, "WRITEBUFFER"}, {0x0588, "READTEXT"},
    {0x0590, "INT2STR"}, {0x0598, "STR2REAL"}, {0x05A0, "REAL2STR"}, {0x05A8, "REALADD"}, {0x05B0, "REALSUB"},
    {0x05B8, "REALCMP"}, {0x05C0, "REALTRUNC"}, {0x05C8, "REALMUL"}, {0x05D0, "REALDIV"}, {0x05D8, "REALFLOAT"},
};
// TP 7.0 protected mode (TPP.TPL): 177 names.
const SLOTNAME B4[] = {
    {0x0010, "HaltError"}, {0x0018, "HaltTurbo"}, {0x0020, "BlockMove"}, {0x0028, "LongMul"}, {0x0030, "LongDiv"},
    {0x0038, "LongShr"}, {0x0040, "LongShl"}, {0x0048, "LongMulOvf"}, {0x0050, "Overflow"}, {0x0058, "SLoad"},
    {0x0060, "SStore"}, {0x0068, "RangeError"}, {0x0070, "SCopy"}, {0x0078, "SConcat"}, {0x0080, "SPos"},
    {0x0088, "SCompare"}, {0x0090, "SChar"}, {0x0098, "SPacked"}, {0x00A0, "SInsert"}, {0x00A8, "SDelete"},
    {0x00B0, "ZLoad"}, {0x00B8, "ZStore"}, {0x00C0, "ZBitMask"}, {0x00C8, "FTrunc"}, {0x00D0, "FRound"},
    {0x00D8, "FInt"}, {0x00E0, "FSqrt"}, {0x00E8, "FSin"}, {0x00F0, "FCos"}, {0x00F8, "FArcTan"}, {0x0100, "FLn"},
    {0x0108, "FExp"}, {0x0110, "NewPtr"}, {0x0118, "DisposePtr"}, {0x0130, "GetFreMem"}, {0x0138, "GetFreMax"},
    {0x0140, "ZWordLoad"}, {0x0148, "ZAddComp"}, {0x0150, "ZAddRange"}, {0x0158, "ZUnion"}, {0x0160, "ZDifference"},
    {0x0168, "ZIntersect"}, {0x0170, "ZEqual"}, {0x0178, "ZRelation"}, {0x0180, "GetParCnt"}, {0x0188, "GetIORes"},
    {0x0190, "InOutCheck"}, {0x0198, "RangeCheck"}, {0x01A0, "StackCheck"}, {0x01A8, "WriteFloat"},
    {0x01B0, "WriteStr"}, {0x01B8, "WriteInt"}, {0x01C0, "WriteBool"}, {0x01C8, "WriteChar"}, {0x01D0, "WriteLine"},
    {0x01D8, "WriteEnd"}, {0x01E0, "WriteFile"}, {0x01E8, "ReadFloat"}, {0x01F0, "ReadStr"}, {0x01F8, "ReadInt"},
    {0x0200, "ReadChar"}, {0x0208, "ReadLine"}, {0x0210, "ReadEnd"}, {0x0218, "ReadFile"}, {0x0220, "InitRand"},
    {0x0228, "AssignText"}, {0x0230, "ResetText"}, {0x0238, "RewriteText"}, {0x0240, "CloseText"},
    {0x0248, "AssignFile"}, {0x0250, "ResetFile"}, {0x0258, "RewriteFile"}, {0x0260, "CloseFile"},
    {0x0268, "EraseFile"}, {0x0270, "RenameFile"}, {0x0278, "GetSEoln"}, {0x0280, "GetSEof"}, {0x0288, "GetTEoln"},
    {0x0290, "GetTEof"}, {0x0298, "ReadBlock"}, {0x02A0, "WriteBlock"}, {0x02A8, "SeekFile"}, {0x02B0, "GetFPos"},
    {0x02B8, "GetFSize"}, {0x02C0, "GetFEof"}, {0x02C8, "FFrac"}, {0x02D0, "UpperCase"}, {0x02D8, "TruncFile"},
    {0x02E0, "FillMem"}, {0x02E8, "RandInt"}, {0x02F0, "RandFloat"}, {0x02F8, "GetParStr"}, {0x0300, "MoveMem"},
    {0x0308, "StrInt"}, {0x0310, "ValInt"}, {0x0318, "StrFloat"}, {0x0320, "ValFloat"}, {0x0328, "DirGet"},
    {0x0330, "DirSet"}, {0x0338, "DirCreate"}, {0x0340, "DirRemove"}, {0x0348, "AppendText"}, {0x0350, "FlushText"},
    {0x0358, "BufferText"}, {0x0360, "FRealExt"}, {0x0368, "FExtReal"}, {0x0370, "RAdd"}, {0x0378, "RSub"},
    {0x0380, "RMul"}, {0x0388, "RDiv"}, {0x0390, "RCmp"}, {0x0398, "RFloat"}, {0x03A0, "RTrunc"}, {0x03A8, "RRound"},
    {0x03B0, "RSqr"}, {0x03B8, "WriteReal"}, {0x03C0, "ReadReal"}, {0x03C8, "StrReal"}, {0x03D0, "ValReal"},
    {0x03D8, "RInt"}, {0x03E0, "RFrac"}, {0x03E8, "RSqrt"}, {0x03F0, "RSin"}, {0x03F8, "RCos"}, {0x0400, "RLn"},
    {0x0408, "RExp"}, {0x0410, "RArcTan"}, {0x0418, "RandReal"}, {0x0420, "InitEM86"}, {0x0428, "InitEM87"},
    {0x0430, "Construct"}, {0x0438, "Destruct"}, {0x0440, "CopyObject"}, {0x0448, "MethodCheck"},
    {0x0450, "FindMethod"}, {0x0458, "CallMethod"}, {0x0460, "ReadPChar"}, {0x0468, "WritePChar"},
    {0x0470, "AssignTextC"}, {0x0478, "AssignFileC"}, {0x0480, "RenameFileC"}, {0x0488, "StrIntC"},
    {0x0490, "ValIntC"}, {0x0498, "StrFloatC"}, {0x04A0, "ValFloatC"}, {0x04A8, "StrRealC"}, {0x04B0, "ValRealC"},
    {0x0530, "NEWMEMORY"}, {0x0538, "DISMEMORY"}, {0x0540, "E086_ENTRY"}, {0x0548, "E086_SHORTCUT"},
    {0x0550, "E087_ENTRY"}, {0x0558, "E087_SHORTCUT"}, {0x0560, "CHECK8087"}, {0x0568, "INIT8087"},
    {0x0570, "STR2INT"}, {0x0578, "STR2FLOAT"}, {0x0580, "FLOAT2STR"}, {0x0588, "FILEOPEN"}, {0x0590, "FILEREAD"},
    {0x0598, "FILEWRITE"}, {0x05A0, "FILEWRDEV"}, {0x05A8, "FILECLOSE"}, {0x05B0, "INOUTPROC"},
    {0x05B8, "WRITEBLANKS"}, {0x05C0, "WRITEBUFFER"}, {0x05C8, "READTEXT"}, {0x05D0, "INT2STR"}, {0x05D8, "STR2REAL"},
    {0x05E0, "REAL2STR"}, {0x05E8, "REALADD"}, {0x05F0, "REALSUB"}, {0x05F8, "REALCMP"}, {0x0600, "REALTRUNC"},
    {0x0608, "REALMUL"}, {0x0610, "REALDIV"}, {0x0618, "REALFLOAT"},
};

const SYSTEMBUILD BUILDS[] = {
    {"TPU6", 0xE961, 0x549B, B0, std::size(B0)},
    {"TPU9", 0x9373, 0x5591, B1, std::size(B1)},
    {"TPU9", 0x9373, 0x5451, B1, std::size(B1) - B1OWN},
    {"TPUQ", 0xC40A, 0x590A, B3, std::size(B3)},
    {"TPUQ", 0xC40A, 0x58E3, B3, std::size(B3)},
    {"TPUQ", 0x7C70, 0x5A8F, B4, std::size(B4)},
};

}  // namespace

// SLOT is an offset into the PROC map of M. The result is empty for a unit that is not System, for
// a build not listed and for a slot without a name; callers cannot tell these cases apart and
// treat each as "no name known". NAMERELOCTARGET asks here only after ROUTINEOFSLOT has found no
// dictionary entry, so a name from the dictionary wins. The build matters: slot 0x00D8 gives
// WriteStr with the B0 table but FInt with B3.
std::string SYSTEMHELPERNAME(const UNITMODEL& M, uint16_t SLOT) {
  // A copy, since the next step changes the letters in place and M is const.
  std::string name = M.NAME;
  // The parameter is unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a plain char above 127 can become. After this, "System" and "SYSTEM" compare
  // equal.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Keeps a unit of another name from getting System helper names, even if its other values should
  // agree with a row of BUILDS. It also spares those units the work of adding up segments.
  if (name != "SYSTEM") return std::string();
  // 32 bits wide like CODESIZE, so that a sum of segments beyond 65535 does not wrap round to a
  // smaller value that could match a row. A unit without segments leaves it at 0, which no row
  // has.
  uint32_t code = 0;
  // Segments that come from object files are counted as well as those of Pascal code, so a
  // CODESIZE for a new row must be the sum over the whole segment map.
  for (const SEGMENTSLOT& s : M.SEGMENTS) code += s.SIZE;
  // A plain scan is enough for so few rows. It ends at the first row whose key matches in full.
  for (const SYSTEMBUILD& b : BUILDS) {
    // One differing value rules a row out. For a TPU9 unit with check value 0x9373 and 0x5451
    // bytes of code, the first row fails on the format, the B1 row on the size alone, and the B2
    // row is taken.
    if (M.SIGNATURE != b.SIGNATURE || M.SIG != b.SIG || code != b.CODESIZE) continue;
    // One past the last row: the limit of the search and the sign that nothing was found. It must
    // not be read through.
    const SLOTNAME* end = b.NAMES + b.COUNT;
    // Finds the first row whose SLOT is not below the one asked for, which need not be an equal
    // one: in B0, 0x001C stops at the row of 0x002C. The search halves the range at each step, so
    // a row out of order could hide itself or its neighbours without any error. The comparison
    // takes the row first and the plain number second, the order std::lower_bound calls it in.
    const SLOTNAME* hit =
        std::lower_bound(b.NAMES, end, SLOT, [](const SLOTNAME& n, uint16_t s) { return n.SLOT < s; });
    // The test against end comes first, since a slot above the last row, such as 0x028C in B0
    // where the last is 0x0288, leaves hit at end. The second test turns away a near miss. This
    // returns in either case: once the build is known, the tables of other builds are not tried,
    // as their slots may stand for other routines.
    return hit != end && hit->SLOT == SLOT ? hit->NAME : std::string();
  }
  // A System unit whose values fit no row ends here, for example one rebuilt with a different code
  // size. It gets no names at all, where a table of a similar build might give wrong ones.
  return std::string();
}

}  // namespace Model
