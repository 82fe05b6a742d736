#!/bin/sh
# PLIMSO against `grep -v` of the empty lines on the same generated CR LF text
# files (1 GiB by default; SIZE_MIB to change), one with about 1% empty lines
# and one with about 30%, run headless; checks that the outputs are identical
# and reports times, the ratio to grep's and PLIMSO's peak memory.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
plimso=${PLIMSO:-$root/build/bin/plimso}
case $plimso in /*) ;; *) plimso=$PWD/$plimso ;; esac
size_mib=${SIZE_MIB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/plimso-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { python3 -c 'import time; print(f"{time.monotonic():.3f}")'; }
elapsed() { python3 -c "print(f'{$(seconds) - $1:.2f}')"; }

# Whole CR LF lines of about 60 bytes, `share` of them empty, making up about
# one MiB, repeated to the wanted size.
make_text() {
  python3 - "$work/chunk" "$1" <<'PY'
import random, sys
random.seed(11)
share = float(sys.argv[2])
words = ["alpha", "beta", "gamma", "delta", "record", "value", "text", "line", "data", "QX"]
out = bytearray()
while len(out) < (1 << 20):
    line = "" if random.random() < share else " ".join(random.choice(words) for _ in range(8))
    out += line.encode() + b"\r\n"
open(sys.argv[1], "wb").write(out)
PY
  i=0
  : > "$2"
  while [ $i -lt "$size_mib" ]; do cat "$work/chunk" >> "$2"; i=$((i + 1)); done
}

empty_line=$(printf '^\r$')
status=0
for share in 0.01 0.30; do
  make_text "$share" "$work/TEXT.TXT"
  rm -f "$work/NTEXT.TXT"
  sync

  start=$(seconds)
  LC_ALL=C grep -v "$empty_line" "$work/TEXT.TXT" > "$work/grep.out" || true
  grep_time=$(elapsed "$start")

  # Neither run pays for writing back the other's output.
  sync
  cd "$work"
  start=$(seconds)
  /usr/bin/time -v -o "$work/plimso.time" "$plimso" TEXT.TXT > /dev/null
  plimso_time=$(elapsed "$start")
  cd - > /dev/null

  peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/plimso.time")
  if cmp -s "$work/grep.out" "$work/NTEXT.TXT"; then same=identical; else same=DIFFERENT; status=1; fi
  echo "file: $size_mib MiB, $(python3 -c "print(round($share * 100))")% empty lines"
  echo "  grep:   ${grep_time} s"
  echo "  plimso: ${plimso_time} s ($(python3 -c "print(f'{$plimso_time / $grep_time:.2f}')")x grep), peak memory $((peak_kib / 1024)) MiB"
  echo "  outputs: $same"
  rm -f "$work/grep.out" "$work/NTEXT.TXT"
done
exit $status
