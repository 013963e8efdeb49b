#!/bin/sh
# Compares the listings of two builds byte for byte: every unit and library
# of the shared corpus in both modes (listings, exit status and stderr), and
# every listing the test suite documents from its fixture units.
#
#   tests/compare_listings.sh REFBUILD [NEWBUILD]
#
# REFBUILD and NEWBUILD are CMake build directories (NEWBUILD defaults to
# ./build) holding tpulens and tests/tpulens_tests. REFBUILD may also be
# given by the environment variable TPULENS_REFERENCE_BUILD. Exit status 0
# when everything is identical, 1 when something differs (the differing
# files are named), 2 on wrong use, 77 (a skipped test to CTest) when no
# reference build is given at all. With KEEP_COMPARE set the listings are
# left in the work directory for a closer look.
set -u
REF=${1:-${TPULENS_REFERENCE_BUILD:-}}
NEW=${2:-build}
if [ -z "$REF" ]; then
  echo "no reference build given (argument or TPULENS_REFERENCE_BUILD)" >&2
  exit 77
fi
if [ ! -x "$REF/tpulens" ] || [ ! -x "$NEW/tpulens" ]; then
  echo "usage: $0 REFBUILD [NEWBUILD]  (each a build directory with tpulens)" >&2
  exit 2
fi
HERE=$(cd "$(dirname "$0")/.." && pwd)
CORPUS=${TPULENS_CORPUS_DIR:-$HERE/../shared/corpus}
if [ ! -d "$CORPUS" ]; then
  echo "no unit corpus at $CORPUS (set TPULENS_CORPUS_DIR)" >&2
  exit 2
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/compare_listings.XXXXXX")
if [ -n "${KEEP_COMPARE:-}" ]; then
  echo "listings kept in $WORK"
else
  trap 'rm -rf "$WORK"' EXIT INT TERM
fi

# Listings of one build: one directory per input file and mode.
corpus_listings() {
  bin=$1
  out=$2
  mkdir -p "$out"
  find "$CORPUS" -type f \( -iname '*.TPU' -o -iname '*.TPL' -o -iname '*.TPP' -o -iname '*.TPW' \) | sort |
    while IFS= read -r f; do
      key=$(printf '%s' "${f#"$CORPUS"/}" | tr '/' '_')
      for mode in dump dis; do
        d="$out/$mode/$key"
        mkdir -p "$d"
        if [ $mode = dis ]; then flag=-d; else flag=; fi
        "$bin" -q $flag -o "$d" "$f" >"$d/stdout" 2>"$d/stderr"
        echo $? >"$d/status"
        # The program's own path is not part of what is compared.
        sed -i "s|$bin|tpulens|g" "$d/stderr"
      done
    done
}

# Listings the test suite documents (written by its helpers when
# TPULENS_KEEP_LISTINGS names a directory).
fixture_listings() {
  tests=$1/tests/tpulens_tests
  out=$2
  mkdir -p "$out"
  [ -x "$tests" ] || { echo "no test binary in $1" >&2; return 1; }
  TPULENS_KEEP_LISTINGS=$out "$tests" --gtest_brief=1 >"$WORK/$(basename "$out").log" 2>&1 || true
}

status=0
for side in ref new; do
  if [ $side = ref ]; then b=$REF; else b=$NEW; fi
  b=$(cd "$b" && pwd)
  corpus_listings "$b/tpulens" "$WORK/$side/corpus" &
  fixture_listings "$b" "$WORK/$side/fixtures" &
done
wait
ncorpus=$(find "$WORK/new/corpus" -name '*.LST' | wc -l)
nfix=$(find "$WORK/new/fixtures" -type f | wc -l)
if [ "$nfix" -eq 0 ]; then
  echo "the test binary kept no listings (built without TPULENS_KEEP_LISTINGS support?)" >&2
  status=1
fi
if diff -rq "$WORK/ref" "$WORK/new" >"$WORK/diff"; then
  echo "identical: $ncorpus corpus listings, $nfix fixture listings"
else
  sed "s|$WORK/||g" "$WORK/diff"
  echo "DIFFERENT: $(wc -l <"$WORK/diff") files differ" >&2
  status=1
fi
exit $status
