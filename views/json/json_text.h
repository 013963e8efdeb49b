// A small writer of JSON text: objects, arrays, keys and values appended to
// one string, with the commas and a layout for reading and diffing: the
// members of the two outer objects and the elements of arrays (down to
// BREAKDEPTH levels) on lines of their own, everything inside on one line. Strings are Latin-1 bytes,
// written as the same code points in UTF-8; control characters (C0, DEL
// and C1) are escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Documenter {

// A level's bits: nothing written in it yet; an array (else an object).
inline constexpr uint8_t LEVELFIRST = 1;
inline constexpr uint8_t LEVELARRAY = 2;

struct JSONTEXT {
  std::string TEXT;
  std::vector<uint8_t> LEVELS;  // per open level: LEVELFIRST and LEVELARRAY bits
  bool BREAKNOW = false;      // the innermost open level puts its members on lines of their own
  bool AFTERKEY = false;      // a key was written, its value comes next
  std::size_t KEYDEPTH = 2;   // object members of levels down to this one get lines of their own
  std::size_t BREAKDEPTH = 6; // array elements of levels down to this one get lines of their own
};

void JBEGINOBJECT(JSONTEXT& J);
void JENDOBJECT(JSONTEXT& J);
void JBEGINARRAY(JSONTEXT& J);
void JENDARRAY(JSONTEXT& J);
// KEY is printable ASCII without quotes or backslashes (written as it is).
void JKEY(JSONTEXT& J, std::string_view KEY);
void JSTRING(JSONTEXT& J, std::string_view LATIN1);
// A string of the program's own (a field or kind name): printable ASCII
// without quotes or backslashes, written as it is.
void JWORD(JSONTEXT& J, std::string_view WORD);
void JNUMBER(JSONTEXT& J, int64_t N);
void JBOOL(JSONTEXT& J, bool B);
void JNULL(JSONTEXT& J);
// BYTES as a string of two upper-case hexadecimal digits per byte, blanks
// between them ("B4 30").
void JHEXBYTES(JSONTEXT& J, const uint8_t* BYTES, std::size_t COUNT);

// A key and its value in one call.
void JFIELD(JSONTEXT& J, std::string_view KEY, int64_t N);
inline void JFIELDSTRING(JSONTEXT& J, std::string_view KEY, std::string_view S) { JKEY(J, KEY); JSTRING(J, S); }
inline void JFIELDWORD(JSONTEXT& J, std::string_view KEY, std::string_view W) { JKEY(J, KEY); JWORD(J, W); }
inline void JFIELDBOOL(JSONTEXT& J, std::string_view KEY, bool B) { JKEY(J, KEY); JBOOL(J, B); }

// The JSON string literal of Latin-1 text S (with its quotes).
std::string JQUOTED(std::string_view LATIN1);

// For items written in one piece: the literal, a number, hexadecimal bytes
// appended to OUT; JRAW puts such a piece (one whole value) into J.
void JAPPENDQUOTED(std::string& OUT, std::string_view LATIN1);
void JAPPENDNUMBER(std::string& OUT, int64_t N);
void JAPPENDHEX(std::string& OUT, const uint8_t* BYTES, std::size_t COUNT);
void JRAW(JSONTEXT& J, std::string_view VALUE);
// Before a value written straight into J.TEXT in one piece (JRAW without
// the copy): the comma and layout in front of it.
void JRAWBEGIN(JSONTEXT& J);

// Writers into a buffer the caller sized: each returns the end of what it
// wrote. JPUTQUOTED needs room for 6 bytes per byte of text and 2 more,
// JPUTNUMBER for 20, JPUTHEX for 3 per byte and 2 more.
char* JPUTQUOTED(char* P, std::string_view LATIN1);
char* JPUTNUMBER(char* P, int64_t N);
char* JPUTHEX(char* P, const uint8_t* BYTES, std::size_t COUNT);

}  // namespace Documenter
