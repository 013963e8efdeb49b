#!/usr/bin/env bash
# Seeds for the fuzz targets: make_seeds.sh DEMO.TPU OUT [CORPUS [SMALL]]
# writes OUT/units (for fuzz_document, fuzz_unassemble, fuzz_interface),
# OUT/batch (fuzz_batch) and OUT/resolver (fuzz_resolver) from the demo
# unit and, when the folder CORPUS of real units is there, from those: the
# TP 5.5 units, all of TP 6.0, the .TPW units, the SMALL smallest (all when
# SMALL is "all") and the ten largest of the rest of TP 7.0 (up to 112 KB),
# and the TP 6.0 unit over 110 KB.
set -euo pipefail
demo=$1
out=$2
corpus=${3:-}
small=${4:-20}
mkdir -p "$out/units" "$out/batch" "$out/resolver"
cp "$demo" "$out/units/DEMO.TPU"
have=false
if [ -n "$corpus" ] && [ -d "$corpus" ]; then have=true; fi

if $have; then
  cp "$corpus"/*.TPU "$corpus"/tpu9/*.TPU "$corpus"/tpuq/*.TPW "$out/units/"
  if [ "$small" = all ]; then
    cp "$corpus"/tpuq/*.TPU "$corpus"/tpuq/*.TPP "$out/units/"
  else
    ls -S "$corpus"/tpuq/*.TPU "$corpus"/tpuq/*.TPP | tail -n "$small" | while read -r f; do cp "$f" "$out/units/"; done
  fi
  ls -S "$corpus"/tpuq/*.TPU "$corpus"/tpuq/*.TPP | sed -n 1,10p | while read -r f; do cp "$f" "$out/units/"; done
  for f in "$corpus"/other-versions/TPU9_*.TPU; do
    if [ "$(stat -c %s "$f")" -gt 65535 ]; then cp "$f" "$out/units/"; fi
  done
fi

# fuzz_batch: two flag bytes, then files separated by "#IN#": the libraries
# as they are (bit 2 of the first byte: named *.TPL), and the units two by
# two, in each mode (second byte, bits 0-1), some with --units (bit 2) or
# the first unit from standard input (bit 3; bit 4 a pipe).
{ printf '\x00\x00'; cat "$demo"; printf '#IN#'; cat "$demo"; } >"$out/batch/demo2"
{ printf '\x00\x19'; cat "$demo"; } >"$out/batch/demostdin"
if $have; then
  n=0
  for lib in "$corpus"/libraries/*.TPL; do
    n=$((n + 1))
    { printf "\\x04\\x$(printf %02x $((n % 4 + 4)))"; cat "$lib"; } >"$out/batch/lib$n"
  done
  set -- "$corpus"/*.TPU
  while [ $# -ge 2 ]; do
    n=$((n + 1))
    { printf "\\x$(printf %02x $((n % 4)))\\x$(printf %02x $(((n / 4) % 4 + (n % 3 == 0 ? 8 : 0) + (n % 6 == 0 ? 16 : 0))))"
      cat "$1"; printf '#IN#'; cat "$2"; } >"$out/batch/pair$n"
    shift 2
  done
fi

# fuzz_resolver: a flag byte (bits 0-1 the mode: -i, -a, --json, --json -d;
# bit 2: the second file is a library on the units path), the unit, then
# the units it uses. TP 5.5 units with the System unit in their directory,
# units of each version with the TURBO.TPL of their version.
{ printf '\x00'; cat "$demo"; } >"$out/resolver/demo"
if $have; then
  n=0
  system=$(ls "$corpus"/TPU6_*_TURBO_TPL_SYSTEM.TPU 2>/dev/null | sed -n 1p)
  tpl6=$(ls "$corpus"/libraries/TPU6_*.TPL | sed -n 1p)
  tpl9=$(ls "$corpus"/libraries/TPU9_*.TPL | sed -n 1p)
  tplq=$(ls -S "$corpus"/libraries/TPUQ_*TURBO.TPL | tail -n 1)
  for f in $(ls -S "$corpus"/*.TPU | tail -n 12); do
    n=$((n + 1))
    if [ -n "$system" ]; then
      { printf "\\x$(printf %02x $((n % 4 + (n % 3 == 0 ? 128 : 0) + (n % 5 == 0 ? 64 : 0))))"
        cat "$f"; printf '#IN#'; cat "$system"; } >"$out/resolver/dir$n"
    fi
    { printf "\\x$(printf %02x $((n % 4 + 4)))"; cat "$f"; printf '#IN#'; cat "$tpl6"; } >"$out/resolver/tpl$n"
  done
  for f in "$corpus"/tpu9/*.TPU; do
    n=$((n + 1))
    { printf "\\x$(printf %02x $((n % 4 + 4)))"; cat "$f"; printf '#IN#'; cat "$tpl9"; } >"$out/resolver/tpl$n"
  done
  for f in $(ls -S "$corpus"/tpuq/*.TPU | tail -n 12); do
    n=$((n + 1))
    { printf "\\x$(printf %02x $((n % 4 + 4)))"; cat "$f"; printf '#IN#'; cat "$tplq"; } >"$out/resolver/tpl$n"
  done
fi
