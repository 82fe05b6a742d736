#!/bin/sh
# VANTO renaming a whole group, every screen accepted (`yes A | vanto '*.TXT'
# '*.BAK'`), on 3,200 and on 6,400 files (COUNT to change the smaller), against
# a `mv -n` shell loop renaming the 3,200 files the same way. ROUNDS (7)
# rounds, the three runs in a rotated order each round, each on fresh files
# after a sync; every directory is compared with the one expected, names and
# contents. Reports the medians, wall and CPU time, with the core count
# (targets: twice the files at most 2.2x the time; VANTO at most 0.10x the
# loop).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
vanto=${VANTO:-$root/build/bin/vanto}
small=${COUNT:-3200}
large=$((small * 2))
rounds=${ROUNDS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/vanto-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"

# $work/$1.$2: $2 files F00000.TXT ... each holding its own number, or with
# $1 = expected, the same files as .BAK.
make_files() {
  python3 - "$work/$1.$2" "$2" "$1" <<'PY'
import os, sys
directory, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.mkdir(directory)
extension = "BAK" if kind == "expected" else "TXT"
for i in range(count):
    with open(os.path.join(directory, f"F{i:05d}.{extension}"), "w") as out:
        out.write(f"{i}\n")
PY
}
for count in $small $large; do make_files expected $count; done

# Runs job $1 ("vanto COUNT" or "mv COUNT") of round $2 on fresh files.
run_job() {
  tool=$1 count=$2 round=$3
  rm -rf "$work/files.$count"
  make_files files "$count"
  cd "$work/files.$count"
  case $tool in
    vanto) timed "$work/$tool.$count.$round" sh -c "yes A | '$vanto' '*.TXT' '*.BAK' > /dev/null" ;;
    mv) timed "$work/$tool.$count.$round" sh -c 'for f in *.TXT; do mv -n "$f" "${f%.TXT}.BAK"; done' ;;
  esac
  cd "$work"
  diff -r "$work/expected.$count" "$work/files.$count" > /dev/null ||
    { echo "round $round: $tool on $count files left other files than expected"; status=1; }
}

status=0
round=1
while [ $round -le "$rounds" ]; do
  in_rotation $round run_job "vanto $small" "vanto $large" "mv $small"
  echo "round $round: vanto $small $(field "$(cat "$work/vanto.$small.$round")" 1) s," \
    "vanto $large $(field "$(cat "$work/vanto.$large.$round")" 1) s, mv -n $small $(field "$(cat "$work/mv.$small.$round")" 1) s"
  round=$((round + 1))
done
wall() { median_elapsed "$work/$1" "$rounds"; }
report() { echo "  $1 on $2 files: $(wall "$1.$2") s wall, $(median_cpu "$work/$1.$2" "$rounds") s CPU"; }
echo "files: $small and $large, medians of $rounds rounds, $(nproc) cores"
report vanto "$small"
report vanto "$large"
report mv "$small"
echo "  twice the files: $(ratio "$(wall vanto.$large)" "$(wall vanto.$small)")x the time (target at most 2.2x)"
echo "  vanto against the mv -n loop: $(ratio "$(wall vanto.$small)" "$(wall mv.$small)")x (target at most 0.10x)"
exit $status
