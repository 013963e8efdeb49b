// The memo of decoded lines kept by the Unassembler module: a fixed-size
// table of lines decoded before, which answers a call on the same bytes in
// the same context (the bytes of displacement, immediate and jump fields
// aside) without decoding them again, and leaves the call record exactly as
// the decoding would (see unassembler.cpp). These switches and the count
// exist for the tests that compare the two; the listings never touch them.
#pragma once

#include <cstdint>

namespace Unassembler {

// Calls go through the memo (default). When false, every call decodes and
// the memo is neither read nor filled.
extern bool MEMOON;

// Calls that were decoded rather than answered from the memo (and found at
// least one byte to read).
extern uint64_t DECODINGS;

// Empties the memo.
void CLEARMEMO();

}  // namespace Unassembler
