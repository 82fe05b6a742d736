#!/bin/sh
# KESTRO on a directory of 10,000 files (COUNT to change) with one pattern,
# action 1 copying the leftover files to a directory, run headless, against
# `find . -maxdepth 1 ... -exec cp -t DEST {} +` copying the same files in
# one run; ROUNDS (5) rounds, the two taking turns into fresh destinations.
# Checks that both destinations hold the same files and reports each round
# and the medians (target: KESTRO at most 1.0x find + cp). Each round also
# times bench/safe_copy_floor.cc, the system calls of a copy that is never
# seen incomplete and nothing else, and KESTRO listing the directory and
# quitting (key 4): the two parts KESTRO's time is made of, besides its DOS
# name lookups.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
kestro=${KESTRO:-$root/build/bin/kestro}
count=${COUNT:-10000}
rounds=${ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestro-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"

# Files of 2 to 6 KiB with lower-case names, as a Linux directory has them
# (CASE=upper for names that DOS names exactly); every tenth has the
# extension .bak, which the pattern *.BAK excludes.
mkdir "$work/work"
python3 - "$work/work" "$count" "${CASE:-lower}" <<'PY'
import os, random, sys
random.seed(7)
directory, count, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(count):
    extension = "bak" if i % 10 == 0 else "dat"
    name = f"f{i:05d}.{extension}"
    with open(os.path.join(directory, name.upper() if case == "upper" else name), "wb") as out:
        out.write(random.randbytes(random.randint(2048, 6144)))
PY
printf '1SAVE\r' > "$work/keys"
printf '4' > "$work/quit"
c++ -O2 -std=c++20 -o "$work/safe_copy_floor" "$root/bench/safe_copy_floor.cc"

cd "$work/work"
status=0
round=1
while [ $round -le "$rounds" ]; do
  rm -rf "$work/save" "$work/cp-save" "$work/floor-save"
  mkdir "$work/save" "$work/cp-save" "$work/floor-save"
  timed "$work/cp.$round" find . -maxdepth 1 -type f ! -iname '*.bak' -exec cp -t "$work/cp-save" {} +
  QX_DRIVE_D="$work" timed "$work/kestro.$round" "$kestro" '*.BAK' < "$work/keys" > /dev/null
  timed "$work/floor.$round" "$work/safe_copy_floor" . "$work/floor-save"
  QX_DRIVE_D="$work" timed "$work/listing.$round" "$kestro" '*.BAK' < "$work/quit" > /dev/null
  for other in save floor-save; do
    diff -r "$work/$other" "$work/cp-save" > /dev/null || { echo "round $round: $other differs"; status=1; }
  done
  echo "round $round: find + cp $(field "$(cat "$work/cp.$round")" 1) s, kestro $(field "$(cat "$work/kestro.$round")" 1) s," \
    "floor $(field "$(cat "$work/floor.$round")" 1) s, listing $(field "$(cat "$work/listing.$round")" 1) s"
  round=$((round + 1))
done
median() { median_elapsed "$work/$1" "$rounds"; }
cp_time=$(median cp)
kestro_time=$(median kestro)
floor_time=$(median floor)
listing_time=$(median listing)
echo "files: $count, copied: $(ls "$work/cp-save" | wc -l)"
echo "find + cp: ${cp_time} s (median of $rounds)"
echo "kestro:    ${kestro_time} s ($(ratio "$kestro_time" "$cp_time")x find + cp)"
echo "floor:     ${floor_time} s ($(ratio "$floor_time" "$cp_time")x find + cp): a safe copy's system calls alone"
echo "listing:   ${listing_time} s ($(ratio "$listing_time" "$cp_time")x find + cp): KESTRO listing and quitting"
exit $status
