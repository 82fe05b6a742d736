#!/bin/sh
# KESTRO on a directory of 10,000 files (COUNT to change) with one pattern,
# action 1 copying the leftover files to a directory, run headless, against
# `find . -maxdepth 1 ... -exec cp -t DEST {} +` copying the same files in
# one run; checks that both destinations hold the same files and reports the
# times.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
kestro=${KESTRO:-$root/build/bin/kestro}
count=${COUNT:-10000}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestro-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Files of 2 to 6 KiB with lower-case names, as a Linux directory has them
# (CASE=upper for names that DOS names exactly); every tenth has the
# extension .bak, which the pattern *.BAK excludes.
mkdir "$work/work" "$work/save" "$work/cp-save"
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
sync

seconds() { python3 -c 'import time; print(f"{time.monotonic():.3f}")'; }
elapsed() { python3 -c "print(f'{$(seconds) - $1:.2f}')"; }

cd "$work/work"
sync
start=$(seconds)
find . -maxdepth 1 -type f ! -iname '*.bak' -exec cp -t "$work/cp-save" {} +
cp_time=$(elapsed "$start")

sync
start=$(seconds)
printf '1SAVE\r' | QX_DRIVE_D="$work" "$kestro" '*.BAK' > /dev/null
kestro_time=$(elapsed "$start")

if diff -r "$work/save" "$work/cp-save" > /dev/null; then same=identical; else same=DIFFERENT; fi
echo "files: $count, copied: $(ls "$work/cp-save" | wc -l)"
echo "find + cp: ${cp_time} s"
echo "kestro:    ${kestro_time} s ($(python3 -c "print(f'{$kestro_time / $cp_time:.2f}')")x find + cp)"
echo "destinations: $same"
[ "$same" = identical ]
