#!/bin/sh
# KESTRO and VANTO on a directory of 100,000 entries (COUNT to change): each
# lists them and quits (KESTRO's 4, VANTO's Q), run headless; reports each
# time and peak memory (targets: below 1 s and 100 MB).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${QX_BIN:-$root/build/bin}
count=${COUNT:-100000}
work=$(mktemp -d "${TMPDIR:-/tmp}/listing-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"

python3 - "$work" "$count" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    open(os.path.join(sys.argv[1], f"F{i:06d}.TXT"), "w").close()
PY
cd "$work"
# VANTO ends at Q; its listing cut short waits for a key first, which the
# end of the keys answers (status 3).
timed "$work/.kestro" sh -c "printf 4 | '$bin/kestro' X > /dev/null"
timed "$work/.vanto" sh -c "printf 'Q' | '$bin/vanto' '*.TXT' '*.BAK' > /dev/null; true"
echo "entries: $count"
for program in kestro vanto; do
  run=$(cat "$work/.$program")
  echo "  $program: $(field "$run" 1) s (user $(field "$run" 2) s, system $(field "$run" 3) s)," \
    "peak memory $(($(field "$run" 4) / 1024)) MiB"
done
