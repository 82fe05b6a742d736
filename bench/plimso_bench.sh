#!/bin/sh
# PLIMSO against `grep -v` of the empty lines on the same generated CR LF text
# files (1 GiB by default; SIZE_MIB to change), one with about 1% empty lines
# (target at most 0.35x), one with about 30% (at most 0.45x) and one that is a
# single line (peak memory below 16 MiB, time within 1.5x of the 1% file's),
# run headless; checks that the outputs are identical and reports the faster
# of two runs of each, the ratio and PLIMSO's peak memory.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
plimso=${PLIMSO:-$root/build/bin/plimso}
case $plimso in /*) ;; *) plimso=$PWD/$plimso ;; esac
size_mib=${SIZE_MIB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/plimso-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$root/bench/bench_lib.sh"

# Whole CR LF lines of about 60 bytes, `share` of them empty, making up about
# one MiB, repeated to the wanted size; share "line" makes one line of it all.
make_text() {
  python3 - "$work/chunk" "$1" <<'PY'
import random, sys
random.seed(11)
if sys.argv[2] == "line":
    open(sys.argv[1], "wb").write(b"x" * (1 << 20))
    sys.exit()
share = float(sys.argv[2])
words = ["alpha", "beta", "gamma", "delta", "record", "value", "text", "line", "data", "QX"]
out = bytearray()
while len(out) < (1 << 20):
    line = "" if random.random() < share else " ".join(random.choice(words) for _ in range(8))
    out += line.encode() + b"\r\n"
open(sys.argv[1], "wb").write(out)
PY
  repeat_chunk "$work/chunk" "$2"
  if [ "$1" = line ]; then printf '\r\n' >> "$2"; fi
}

empty_line=$(printf '^\r$')
status=0
cd "$work"
for share in 0.01 0.30 line; do
  make_text "$share" TEXT.TXT
  # Each twice, the faster run counts: the disk's write-back makes single runs vary.
  for round in 1 2; do
    timed grep.$round env LC_ALL=C grep -v "$empty_line" TEXT.TXT > grep.out || true
    rm -f NTEXT.TXT
    timed plimso.$round "$plimso" TEXT.TXT > /dev/null
  done
  grep_run=$(faster grep.1 grep.2)
  plimso_run=$(faster plimso.1 plimso.2)
  grep_time=$(field "$grep_run" 1)
  plimso_time=$(field "$plimso_run" 1)
  peak_kib=$(cat plimso.1 plimso.2 | sort -n -k4 | tail -1 | cut -d' ' -f4)
  if cmp -s grep.out NTEXT.TXT; then same=identical; else same=DIFFERENT; status=1; fi
  if [ "$share" = line ]; then
    echo "file: $size_mib MiB, one line ($(ratio "$plimso_time" "$one_percent_time")x the 1% file's time)"
  else
    echo "file: $size_mib MiB, $(python3 -c "print(round($share * 100))")% empty lines"
  fi
  [ "$share" = 0.01 ] && one_percent_time=$plimso_time
  echo "  grep:   ${grep_time} s (user $(field "$grep_run" 2) s, system $(field "$grep_run" 3) s)"
  echo "  plimso: ${plimso_time} s (user $(field "$plimso_run" 2) s, system $(field "$plimso_run" 3) s)," \
    "$(ratio "$plimso_time" "$grep_time")x grep, peak memory $((peak_kib / 1024)) MiB"
  echo "  outputs: $same"
  rm -f grep.out NTEXT.TXT
done
exit $status
