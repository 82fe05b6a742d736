#!/bin/sh
# KESTRO on a directory of 10,000 files of 2 to 6 KiB (COUNT to change) with
# one pattern that leaves 9 in 10 over, run headless, each with its peers in
# the same round:
# - action 1 (copy every leftover into a directory) against
#   `find -exec cp -t` (no date kept, a copy seen half-written),
#   `rsync -t -d` (the date kept, a copy never seen half-written) and its
#   floor: bench/safe_copy_floor.cc (a never-incomplete copy's system calls
#   and nothing else) plus KESTRO listing the directory and quitting (key 4);
# - action 3 (copy then delete, one entry at a time) against `find -exec cp`
#   then `find -exec rm`, each on a fresh copy of the files.
# ROUNDS (11) rounds, the jobs in an order turned by one each round, each
# timed after a sync. Every destination is compared byte for byte with the
# files it copies, and, for the tools that keep the date, its mtime to the
# nanosecond; a move must leave only the excluded files. Reports the medians,
# wall and CPU time, with the core count. Targets: action 1 at most 1.05x
# find + cp, 0.50x rsync and 1.10x its floor; action 3 at most 1.10x find +
# cp + rm.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
kestro=${KESTRO:-$root/build/bin/kestro}
count=${COUNT:-10000}
rounds=${ROUNDS:-11}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestro-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"
"$root/tools/bootstrap" bench

# Files of 2 to 6 KiB with lower-case names, as a Linux directory has them
# (CASE=upper for names that DOS names exactly), each with its own date to
# the nanosecond; every tenth has the extension .bak, which the pattern *.BAK
# excludes.
mkdir "$work/files"
python3 - "$work/files" "$count" "${CASE:-lower}" <<'PY'
import os, random, sys
random.seed(7)
directory, count, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(count):
    extension = "bak" if i % 10 == 0 else "dat"
    name = f"f{i:05d}.{extension}"
    path = os.path.join(directory, name.upper() if case == "upper" else name)
    with open(path, "wb") as out:
        out.write(random.randbytes(random.randint(2048, 6144)))
    when = 1_600_000_000_000_000_000 + i * 1_000_003_007
    os.utime(path, ns=(when, when))
PY
printf '1OUT\r' > "$work/copy-keys"
printf '3OUT\r' > "$work/move-keys"
printf '4' > "$work/quit-keys"
c++ -O2 -std=c++20 -o "$work/safe_copy_floor" "$root/bench/safe_copy_floor.cc"

# Whether directory $1 holds exactly the files of $2 that $3 (copied or
# left) names, byte for byte, and with $4 = dates their mtimes too.
check() {
  python3 - "$@" <<'PY'
import os, sys
copy, source, which, dates = sys.argv[1:5]
def excluded(name): return name.lower().endswith(".bak")
wanted = sorted(n for n in os.listdir(source) if excluded(n) == (which == "left"))
if sorted(os.listdir(copy)) != wanted:
    sys.exit(f"{copy}: {len(os.listdir(copy))} files, not the {len(wanted)} expected")
for name in wanted:
    a, b = os.path.join(copy, name), os.path.join(source, name)
    with open(a, "rb") as one, open(b, "rb") as other:
        if one.read() != other.read(): sys.exit(f"{a}: other bytes")
    if dates == "dates" and os.stat(a).st_mtime_ns != os.stat(b).st_mtime_ns:
        sys.exit(f"{a}: another date")
PY
}

# Job $1 of round $2, on the files or on a fresh copy of them.
run_job() {
  job=$1
  round=$2
  rm -rf "$work/out" "$work/moving"
  mkdir "$work/out"
  case $job in
    cp-rm | kestro-move) cp -a "$work/files" "$work/moving" && cd "$work/moving" ;;
    *) cd "$work/files" ;;
  esac
  case $job in
    cp) timed "$work/$job.$round" find . -maxdepth 1 -type f ! -iname '*.bak' -exec cp -t "$work/out" {} + ;;
    rsync) timed "$work/$job.$round" rsync -t -d --exclude='*.[bB][aA][kK]' ./ "$work/out/" ;;
    floor) timed "$work/$job.$round" "$work/safe_copy_floor" . "$work/out" ;;
    listing) QX_DRIVE_D="$work" timed "$work/$job.$round" "$kestro" '*.BAK' < "$work/quit-keys" > /dev/null ;;
    kestro-copy) QX_DRIVE_D="$work" timed "$work/$job.$round" "$kestro" '*.BAK' < "$work/copy-keys" > /dev/null ;;
    kestro-move) QX_DRIVE_D="$work" timed "$work/$job.$round" "$kestro" '*.BAK' < "$work/move-keys" > /dev/null ;;
    cp-rm) timed "$work/$job.$round" sh -c "find . -maxdepth 1 -type f ! -iname '*.bak' -exec cp -t '$work/out' {} + &&
                                               find . -maxdepth 1 -type f ! -iname '*.bak' -exec rm {} +" ;;
  esac
  cd "$work"
  dates=dates
  case $job in cp | cp-rm) dates=contents ;; esac
  [ "$job" = listing ] || check "$work/out" "$work/files" copied $dates || status=1
  case $job in cp-rm | kestro-move) check "$work/moving" "$work/files" left $dates || status=1 ;; esac
}

status=0
round=1
while [ $round -le "$rounds" ]; do
  in_rotation $round run_job cp rsync floor listing kestro-copy cp-rm kestro-move
  line="round $round:"
  for job in cp rsync floor listing kestro-copy cp-rm kestro-move; do
    line="$line $job $(field "$(cat "$work/$job.$round")" 1)"
  done
  echo "$line"
  round=$((round + 1))
done
wall() { median_elapsed "$work/$1" "$rounds"; }
cpu() { median_cpu "$work/$1" "$rounds"; }
floor=$(python3 -c "print(f'{$(wall floor) + $(wall listing):.3f}')")
echo "files: $count, copied: $(ls "$work/files" | grep -vic '[.]bak$'), medians of $rounds rounds, $(nproc) cores (wall s, CPU s)"
for job in cp rsync floor listing kestro-copy cp-rm kestro-move; do
  printf '  %-12s %6s %6s\n' "$job" "$(wall $job)" "$(cpu $job)"
done
echo "  action 1 against find + cp:   $(ratio "$(wall kestro-copy)" "$(wall cp)")x (target at most 1.05x)"
echo "  action 1 against rsync -t -d: $(ratio "$(wall kestro-copy)" "$(wall rsync)")x (target at most 0.50x)"
echo "  action 1 against its floor:   $(ratio "$(wall kestro-copy)" "$floor")x (floor and listing $floor s; target at most 1.10x)"
echo "  action 3 against cp then rm:  $(ratio "$(wall kestro-move)" "$(wall cp-rm)")x (target at most 1.10x)"
exit $status
