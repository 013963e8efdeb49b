#!/usr/bin/env bash
# Batch mode at archive scale: documents 100 real units, and the same 100
# named ten times (1000 inputs, --force), with one job, four jobs and the
# default of one job per processor, against copying their listings (the I/O floor: once for the
# 100, ten times over the same names for the 1000), and counts the stat
# calls of a run with strace when it is there.
#
#   bench/batch_scale.sh TPULENS [CORPUS] [RUNS]
#
# Times are medians of RUNS paired runs (default 7) of the whole process.
# The ratios are given twice: of the medians, and the median of each round's
# own ratio (the commands of a round run within a second of one another, so
# that a change of the machine's pace between rounds, common on a shared
# machine, falls out of the ratio).
set -euo pipefail
bin=$(realpath "$1")
corpus=${2:-$(dirname "$0")/../../shared/corpus}
runs=${3:-7}
[ -d "$corpus" ] || { echo "batch_scale: no unit corpus at $corpus, skipped" >&2; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/units"
# The first 100 units of at most 64 KiB: the top level, then TP 6.0 and 7.0.
n=0
for f in "$corpus"/*.TPU "$corpus"/tpu9/*.TPU "$corpus"/tpuq/*.TPU; do
  [ -f "$f" ] && [ "$(stat -c %s "$f")" -le 65535 ] || continue
  cp "$f" "$work/units/"
  n=$((n + 1))
  [ "$n" -lt 100 ] || break
done
cd "$work"
units=(units/*.TPU)
thousand=()
for _ in 1 2 3 4 5 6 7 8 9 10; do thousand+=("${units[@]}"); done

now() { date +%s%N; }
# Wall time in seconds of one run of the command. The clock is read by the
# shell itself where it can (bash 5), so that no process started to read it
# is timed with the run; else by date.
timed() {
  local s e
  if [ -n "${EPOCHREALTIME:-}" ]; then
    s=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    e=$EPOCHREALTIME
    echo "scale=4; (${e/[.,]/} - ${s/[.,]/}) / 1000000" | bc
    return
  fi
  s=$(now)
  "$@" >/dev/null 2>&1 || true
  e=$(now)
  echo "scale=4; ($e - $s) / 1000000000" | bc
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# The median of the rounds' ratios of two series of times (names of arrays).
pairedratio() {
  local -n num=$1 den=$2
  local k
  for k in "${!num[@]}"; do echo "scale=4; ${num[$k]} / ${den[$k]}" | bc; done | median | awk '{printf "%.2f", $1}'
}
fresh() { rm -rf "$1" && mkdir "$1"; }

fresh ref
"$bin" -q -d -j 1 -o ref "${units[@]}" >/dev/null 2>&1 || true
listings=$(ls ref | wc -l)
# The listings copied ten times into one directory: 1000 files written,
# 900 of them over a file the copy wrote before.
cptentimes() { for _ in 1 2 3 4 5 6 7 8 9 10; do cp ref/. cp/ -r; done; }
declare -a one four many cpy big cpk
for _ in $(seq "$runs"); do
  fresh out; one+=("$(timed "$bin" -q -d -j 1 -o out "${units[@]}")")
  fresh cp; cpy+=("$(timed cp ref/. cp/ -r)")
  fresh out; four+=("$(timed "$bin" -q -d -j 4 -o out "${units[@]}")")
  fresh out; many+=("$(timed "$bin" -q -d -o out "${units[@]}")")
  fresh out; big+=("$(timed "$bin" -q -d -j 1 --force -o out "${thousand[@]}")")
  fresh cp; cpk+=("$(timed cptentimes)")
done
t1=$(printf '%s\n' "${one[@]}" | median)
t4=$(printf '%s\n' "${four[@]}" | median)
tj=$(printf '%s\n' "${many[@]}" | median)
tc=$(printf '%s\n' "${cpy[@]}" | median)
tk=$(printf '%s\n' "${big[@]}" | median)
tq=$(printf '%s\n' "${cpk[@]}" | median)
echo "units: ${#units[@]} inputs, $listings listings; processors: $(nproc); runs: $runs (medians)"
echo "-j 1, 100 units:           $t1 s"
echo "-j 1, 1000 inputs:         $tk s   ($(echo "scale=2; $tk / $t1" | bc) x the 100)"
echo "-j 4, 100 units:           $t4 s"
echo "-j $(nproc) (the default), 100 units: $tj s"
echo "copying the 100 listings:  $tc s   (-j 1: $(echo "scale=2; $t1 / $tc" | bc) x, -j 4: $(echo "scale=2; $t4 / $tc" | bc) x, -j $(nproc): $(echo "scale=2; $tj / $tc" | bc) x)"
echo "copying them 10 times over: $tq s   (-j 1, 1000 inputs: $(echo "scale=2; $tk / $tq" | bc) x; the copy: $(echo "scale=2; $tq / $tc" | bc) x the 100)"
echo "median of the rounds' ratios: -j 1 / copy $(pairedratio one cpy) x, -j 4 / copy $(pairedratio four cpy) x, -j $(nproc) / copy $(pairedratio many cpy) x, 1000 inputs / 100 $(pairedratio big one) x"
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  for set in 100 1000; do
    fresh out
    if [ "$set" = 100 ]; then args=("${units[@]}"); else args=(--force "${thousand[@]}"); fi
    strace -f -c -o trace "$bin" -q -d -j 1 -o out "${args[@]}" >/dev/null 2>&1 || true
    stats=$(awk '$NF ~ /stat/ {s += $4} END {print s + 0}' trace)
    echo "stat calls, $set inputs:     $stats ($(echo "scale=2; $stats / $set" | bc) per input)"
  done
fi
