#!/bin/sh
# ZORBEL against `tr -d '\032\014'` on the same generated text file (1 GiB by
# default; SIZE_MIB to change), run headless; checks that both outputs are
# identical and reports times and ZORBEL's peak memory.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
zorbel=${ZORBEL:-$root/build/bin/zorbel}
size_mib=${SIZE_MIB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/zorbel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One MiB of CR LF lines of about 60 bytes, some with an end-of-file
# character or a form feed, repeated to the wanted size.
python3 - "$work/chunk" <<'PY'
import random, sys
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "record", "value", "text", "line", "data", "QX"]
out = bytearray()
while len(out) < (1 << 20):
    line = " ".join(random.choice(words) for _ in range(8))
    r = random.random()
    if r < 0.01: line += "\x1a"
    elif r < 0.02: line = "\x0c" + line
    out += line.encode() + b"\r\n"
open(sys.argv[1], "wb").write(out[: 1 << 20])
PY
i=0
: > "$work/text.txt"
while [ $i -lt "$size_mib" ]; do cat "$work/chunk" >> "$work/text.txt"; i=$((i + 1)); done
cp "$work/text.txt" "$work/input.txt"
sync

seconds() { python3 -c 'import time; print(f"{time.monotonic():.3f}")'; }

# Each run starts with no dirty pages waiting for the disk.
sync
start=$(seconds)
tr -d '\032\014' < "$work/input.txt" > "$work/tr.out"
tr_time=$(python3 -c "print(f'{$(seconds) - $start:.2f}')")

cd "$work"
sync
start=$(seconds)
/usr/bin/time -f '%M' -o "$work/zorbel.mem" "$zorbel" text.txt > /dev/null
zorbel_time=$(python3 -c "print(f'{$(seconds) - $start:.2f}')")

if cmp -s "$work/tr.out" "$work/text.txt"; then same=identical; else same=DIFFERENT; fi
echo "file: $size_mib MiB"
echo "tr:     ${tr_time} s"
echo "zorbel: ${zorbel_time} s ($(python3 -c "print(f'{$zorbel_time / $tr_time:.2f}')")x tr), peak memory $(( $(cat "$work/zorbel.mem") / 1024 )) MiB"
echo "outputs: $same"
[ "$same" = identical ]
