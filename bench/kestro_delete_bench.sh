#!/bin/sh
# KESTRO's action 2 (delete every leftover) on directories of 5,000 and
# 20,000 files (COUNT to change the larger) with lower-case host names and
# with mixed-case ones (Rep00000.Txt, which DOS names only case-insensitively);
# reports each time, the mixed-case run against the lower-case one (target:
# within 1.5x) and the larger count against the smaller (target: at most 4.5x
# for four times the files), each time the median of ROUNDS (3) runs on fresh
# files. Checks that every file went.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
kestro=${KESTRO:-$root/build/bin/kestro}
large=${COUNT:-20000}
small=$((large / 4))
rounds=${ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestro-delete-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"

# Makes $2 files named in case $1 in a fresh $work/d.
make_files() {
  rm -rf "$work/d"
  mkdir "$work/d"
  python3 - "$work/d" "$1" "$2" <<'PY'
import os, sys
directory, case, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(count):
    name = f"rep{i:05d}.txt" if case == "lower" else f"Rep{i:05d}.Txt"
    open(os.path.join(directory, name), "w").close()
PY
}

status=0
round=1
while [ $round -le "$rounds" ]; do
  for count in $small $large; do
    for case in lower mixed; do
      make_files $case $count
      (cd "$work/d" && timed "$work/$case.$count.$round" sh -c "printf '2Y' | '$kestro' X > /dev/null")
      left=$(ls "$work/d" | wc -l)
      [ "$left" -eq 0 ] || { echo "$case, $count files: $left files left"; status=1; }
    done
  done
  round=$((round + 1))
done
t() { median_elapsed "$work/$1" "$rounds"; }
echo "files: $small and $large (medians of $rounds)"
for count in $small $large; do
  echo "  $count: lower-case $(t lower.$count) s, mixed-case $(t mixed.$count) s," \
    "$(ratio "$(t mixed.$count)" "$(t lower.$count)")x"
done
echo "  four times the files: lower-case $(ratio "$(t lower.$large)" "$(t lower.$small)")x," \
  "mixed-case $(ratio "$(t mixed.$large)" "$(t mixed.$small)")x the time"
exit $status
