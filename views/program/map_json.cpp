/*
 * Turns a finished program map into one JSON object, appended piece by piece to a single JSONTEXT
 * buffer. MAPJSON drives the whole walk in a fixed order, while the small helpers turn enum values
 * into words and write the fields whose value may be missing. A key is written just before its
 * value and each opened object or array is closed in reverse order, so a new field must keep both
 * pairings. The map itself is only read.
 */
#include "views/program/map_json.h"

#include "views/json/json_text.h"

namespace Documenter {

namespace {

// There is no default label: a value without a case of its own drops to the last return and is
// shown as "code".
const char* SEGKIND(Model::MAPSEGKIND K) {
  switch (K) {
    case Model::MS_PROGRAM: return "program";
    case Model::MS_CODE: return "code";
    case Model::MS_STUB: return "overlay stub";
    case Model::MS_EMPTY: return "empty";
  }
  return "code";
}

const char* NAMEKIND(Model::MAPNAMEKIND K) {
  switch (K) {
    case Model::MN_ENTRY: return "main block";
    case Model::MN_INIT: return "initialization";
    case Model::MN_ROUTINE: return "routine";
    case Model::MN_VARIABLE: return "variable";
    case Model::MN_TYPEDCONST: return "typed constant";
    case Model::MN_ABSOLUTE: return "absolute variable";
  }
  return "routine";
}

// U is an index into UNITNAMES. A negative index, or one past the end, gives null, so the "unit"
// key is present either way.
void UNITFIELD(JSONTEXT& J, const Model::PROGRAMMAP& M, int32_t U) {
  JKEY(J, "unit");
  if (U < 0 || static_cast<std::size_t>(U) >= M.UNITNAMES.size())
    JNULL(J);
  else
    JSTRING(J, M.UNITNAMES[static_cast<std::size_t>(U)]);
}

void PLACEFIELDS(JSONTEXT& J, uint16_t SEG, uint16_t OFS) {
  JFIELD(J, "segment", SEG);
  JFIELD(J, "offset", OFS);
}

// "file_offset": AT, or null where the bytes are in no file (AT < 0).
void FILEOFFSETFIELD(JSONTEXT& J, int64_t AT) {
  JKEY(J, "file_offset");
  if (AT < 0)
    JNULL(J);
  else
    JNUMBER(J, AT);
}

}  // namespace

std::string MAPJSON(const Model::PROGRAMMAP& M, const std::string& PROGRAMFILE, uint32_t HEADERBYTES) {
  JSONTEXT J;
  JBEGINOBJECT(J);
  JFIELDSTRING(J, "program", PROGRAMFILE);
  JKEY(J, "units");
  JBEGINARRAY(J);
  for (std::size_t i = 0; i < M.UNITNAMES.size(); ++i) {
    JBEGINOBJECT(J);
    JFIELDSTRING(J, "name", M.UNITNAMES[i]);
    // UNITFILES runs parallel to UNITNAMES and must have at least as many entries, since the loop
    // is bounded by the names alone.
    JFIELDSTRING(J, "file", M.UNITFILES[i]);
    JENDOBJECT(J);
  }
  JENDARRAY(J);
  JKEY(J, "segments");
  JBEGINARRAY(J);
  for (const Model::MAPSEGMENT& s : M.SEGMENTS) {
    JBEGINOBJECT(J);
    JFIELDSTRING(J, "name", s.NAME);
    JFIELDSTRING(J, "kind", SEGKIND(s.KIND));
    UNITFIELD(J, M, s.UNIT);
    JFIELD(J, "start", s.START);
    JFIELD(J, "length", s.LENGTH);
    // A paragraph is 16 bytes, so a start of 1230h gives paragraph 123h.
    JFIELD(J, "paragraph", s.START >> 4);
    // Starts count from the load image, which follows the header in the file: a header of 200h and
    // a start of 1230h give 1430h.
    JFIELD(J, "file_offset", HEADERBYTES + s.START);
    JFIELDBOOL(J, "length_guessed", s.LENGTHGUESSED);
    JFIELD(J, "blocks", s.BLOCKS);
    // These two keys exist for overlay stubs only; for other kinds they are absent, not null.
    if (s.KIND == Model::MS_STUB) {
      JFIELD(J, "overlay_offset", s.OVERLAYAT);
      JFIELD(J, "overlay_size", s.OVERLAYSIZE);
    }
    JKEY(J, "status");
    if (s.STATUS.empty())
      JNULL(J);
    else
      JSTRING(J, s.STATUS);
    JENDOBJECT(J);
  }
  JENDARRAY(J);
  JKEY(J, "data");
  JBEGINOBJECT(J);
  JFIELD(J, "start", M.DATASTART);
  JFIELD(J, "length", M.DATALENGTH);
  JFIELD(J, "paragraph", M.DATASTART >> 4);
  JFIELD(J, "file_offset", HEADERBYTES + M.DATASTART);
  JENDOBJECT(J);
  JKEY(J, "stack");
  JBEGINOBJECT(J);
  JFIELD(J, "start", M.STACKSTART);
  JFIELD(J, "length", M.STACKLENGTH);
  JENDOBJECT(J);
  JKEY(J, "entry_point");
  JBEGINOBJECT(J);
  PLACEFIELDS(J, M.ENTRYCS, M.ENTRYIP);
  JENDOBJECT(J);
  JKEY(J, "publics");
  JBEGINARRAY(J);
  for (const Model::MAPPUBLIC& p : M.PUBLICS) {
    JBEGINOBJECT(J);
    JFIELDSTRING(J, "name", p.NAME);
    JFIELDSTRING(J, "kind", NAMEKIND(p.KIND));
    JKEY(J, "unit");
    // Only the sign of UNIT matters here, as the public carries its unit's name itself and no
    // table is indexed.
    if (p.UNIT < 0)
      JNULL(J);
    else
      JSTRING(J, p.UNITNAME);
    PLACEFIELDS(J, p.SEG, p.OFS);
    FILEOFFSETFIELD(J, p.FILEAT);
    JFIELDBOOL(J, "in_overlay_file", p.INOVERLAY);
    JFIELD(J, "size", p.SIZE);
    JFIELD(J, "block", p.BLOCK);
    JFIELDSTRING(J, "matched_by", p.MATCH);
    JENDOBJECT(J);
  }
  JENDARRAY(J);
  JKEY(J, "data_blocks");
  JBEGINARRAY(J);
  for (const Model::MAPDATABLOCK& d : M.DATA) {
    JBEGINOBJECT(J);
    JFIELDSTRING(J, "kind", d.CONST ? "typed constants" : "variables");
    UNITFIELD(J, M, d.UNIT);
    JFIELD(J, "block", d.BLOCK);
    // A data block holds just an offset, so its segment comes from the start of the data: 12340h
    // gives 1234h.
    PLACEFIELDS(J, static_cast<uint16_t>(M.DATASTART >> 4), d.OFS);
    // Variables pass -1 and so get null. For typed constants the sum is made in 64 bits, so it
    // cannot wrap: 200h + 12340h + 10h gives 12550h.
    FILEOFFSETFIELD(J, d.CONST ? int64_t{HEADERBYTES} + M.DATASTART + d.OFS : -1);
    JFIELD(J, "size", d.SIZE);
    JFIELDSTRING(J, "matched_by", d.MATCH);
    JENDOBJECT(J);
  }
  JENDARRAY(J);
  JKEY(J, "line_numbers");
  JBEGINARRAY(J);
  for (const Model::MAPLINEBLOCK& b : M.LINES) {
    JBEGINOBJECT(J);
    JFIELDSTRING(J, "unit", b.UNIT);
    JFIELDSTRING(J, "source_file", b.SOURCE);
    JFIELDSTRING(J, "segment", b.SEGMENT);
    JKEY(J, "lines");
    JBEGINARRAY(J);
    for (const Model::MAPLINE& l : b.LINES) {
      // Each line is a bare triple of line, segment and offset, so the order of the three numbers
      // carries their meaning.
      JBEGINARRAY(J);
      JNUMBER(J, l.LINE);
      JNUMBER(J, l.SEG);
      JNUMBER(J, l.OFS);
      JENDARRAY(J);
    }
    JENDARRAY(J);
    JENDOBJECT(J);
  }
  JENDARRAY(J);
  JKEY(J, "notes");
  JBEGINARRAY(J);
  // Segment statuses are repeated here with the segment's name in front, ahead of the general
  // notes.
  for (const Model::MAPSEGMENT& s : M.SEGMENTS)
    if (!s.STATUS.empty()) JSTRING(J, "segment " + s.NAME + ": " + s.STATUS);
  for (const std::string& n : M.NOTES) JSTRING(J, n);
  JENDARRAY(J);
  JENDOBJECT(J);
  J.TEXT += '\n';
  return J.TEXT;
}

}  // namespace Documenter
