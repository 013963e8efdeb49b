#!/bin/sh
# Compares the outputs of two builds byte for byte: every unit and library
# of the shared corpus in every mode (listing, -d, -a, -i, --json, --json -d,
# those that read other units with and without --units: the files written,
# standard output, standard error and the exit status), and every listing the
# test suite documents from its fixture units.
#
#   tests/compare_listings.sh REFBUILD [NEWBUILD]
#
# REFBUILD and NEWBUILD are CMake build directories (NEWBUILD defaults to
# ./build) holding tpulens and tests/tpulens_tests. REFBUILD may also be
# given by the environment variable TPULENS_REFERENCE_BUILD. Exit status 0
# when everything is identical, 1 when something differs (the differing
# files are named), 2 on wrong use, 77 (a skipped test to CTest) when no
# reference build is given at all. With KEEP_COMPARE set the outputs are
# left in the work directory for a closer look.
#
# Environment:
#   COMPARE_INPUTS  a directory of further inputs (damaged units made by
#                   tests/make_mutants.py, say), documented in the same modes
#   COMPARE_MODES   the modes to run (default: all of them), from
#                   dump dis ann annu int intu json jsonu jsond jsondu
#   COMPARE_JOBS    runs at once (default: the number of processors)
#   COMPARE_NOFIXTURES  set: the fixture listings are not compared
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
CORPUS=$(cd "$CORPUS" && pwd)
MODES=${COMPARE_MODES:-dump dis ann annu int intu json jsonu jsond jsondu}
JOBS=${COMPARE_JOBS:-$(nproc 2>/dev/null || echo 2)}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/compare_listings.XXXXXX")
if [ -n "${KEEP_COMPARE:-}" ]; then
  echo "outputs kept in $WORK"
else
  trap 'rm -rf "$WORK"' EXIT INT TERM
fi

# Where other units are looked for with --units: the corpus folders and
# its libraries.
UNITS=$CORPUS:$CORPUS/tpu9:$CORPUS/tpuq
for lib in "$CORPUS"/libraries/*.TPL; do UNITS=$UNITS:$lib; done
export UNITS

# One run: BIN OUT MODE FILE, into OUT/MODE/KEY.
cat >"$WORK/run1" <<'RUN'
#!/bin/sh
bin=$1 out=$2 mode=$3 f=$4 root=$5
key=$(printf '%s' "${f#"$root"/}" | tr '/' '_')
d="$out/$mode/$key"
mkdir -p "$d"
case $mode in
  dump) set -- ;;
  dis) set -- -d ;;
  ann) set -- -a ;;
  annu) set -- -a --units "$UNITS" ;;
  int) set -- -i ;;
  intu) set -- -i --units "$UNITS" ;;
  json) set -- --json ;;
  jsonu) set -- --json --units "$UNITS" ;;
  jsond) set -- --json -d ;;
  jsondu) set -- --json -d --units "$UNITS" ;;
esac
PATH=/nonexistent "$bin" -q -j 1 "$@" -o "$d" "$f" >"$d/stdout" 2>"$d/stderr"
echo $? >"$d/status"
# The program's own path and the corpus's place are not part of what is compared.
sed -i -e "s|$bin|tpulens|g" -e "s|$root|CORPUS|g" "$d/stderr"
RUN
chmod +x "$WORK/run1"

# The outputs of one build: one directory per input file and mode.
corpus_outputs() {
  bin=$1
  out=$2
  mkdir -p "$out"
  {
    find "$CORPUS" -type f \( -iname '*.TPU' -o -iname '*.TPL' -o -iname '*.TPP' -o -iname '*.TPW' \)
    if [ -n "${COMPARE_INPUTS:-}" ]; then find "$COMPARE_INPUTS" -type f; fi
  } | sort >"$out.inputs"
  for mode in $MODES; do
    while IFS= read -r f; do
      case $f in "$CORPUS"/*) root=$CORPUS ;; *) root=${COMPARE_INPUTS:-/} ;; esac
      printf '%s\0%s\0%s\0%s\0%s\0' "$bin" "$out" "$mode" "$f" "$root"
    done <"$out.inputs"
  done | xargs -0 -n 5 -P "$JOBS" "$WORK/run1"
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
  corpus_outputs "$b/tpulens" "$WORK/$side/corpus"
  if [ -z "${COMPARE_NOFIXTURES:-}" ]; then fixture_listings "$b" "$WORK/$side/fixtures"; fi
done
rm -f "$WORK/ref/corpus.inputs" "$WORK/new/corpus.inputs"
ncorpus=$(find "$WORK/new/corpus" -type f ! -name stdout ! -name stderr ! -name status | wc -l)
nfix=$(find "$WORK/new/fixtures" -type f 2>/dev/null | wc -l)
if [ -z "${COMPARE_NOFIXTURES:-}" ] && [ "$nfix" -eq 0 ]; then
  echo "the test binary kept no listings (built without TPULENS_KEEP_LISTINGS support?)" >&2
  status=1
fi
if diff -rq "$WORK/ref" "$WORK/new" >"$WORK/diff"; then
  echo "identical: $ncorpus output files of the corpus in modes: $MODES; $nfix fixture listings"
else
  sed "s|$WORK/||g" "$WORK/diff"
  echo "DIFFERENT: $(wc -l <"$WORK/diff") files differ" >&2
  status=1
fi
exit $status
