#!/bin/sh
# ZORBEL against its fair peer for a flushed replace in place,
# `tr -d '\032\014' < F > N && sync N && mv N F`, on the same generated file
# (1 GiB by default; SIZE_MIB to change), run headless; checks that both
# results are identical and reports the faster of two runs of each, the ratio
# and ZORBEL's peak memory (target: below 16 MiB).
#
# SHAPE picks the file: text (default: CR LF lines, 1% with code 26, 1% with a
# form feed; target at most 0.6x), dense (`a` and code 26 alternating; target
# at most 0.8x), none (no byte dropped), only (every byte dropped), third
# (every third byte dropped); no shape at more than 1.0x.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
zorbel=${ZORBEL:-$root/build/bin/zorbel}
case $zorbel in /*) ;; *) zorbel=$PWD/$zorbel ;; esac
size_mib=${SIZE_MIB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/zorbel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"

# One MiB of the shape, repeated to the wanted size.
python3 - "$work/chunk" "${SHAPE:-text}" <<'PY'
import random, sys
random.seed(7)
size = 1 << 20
shape = sys.argv[2]
if shape == "text":
    words = ["alpha", "beta", "gamma", "delta", "record", "value", "text", "line", "data", "QX"]
    out = bytearray()
    while len(out) < size:
        line = " ".join(random.choice(words) for _ in range(8))
        r = random.random()
        if r < 0.01: line += "\x1a"
        elif r < 0.02: line = "\x0c" + line
        out += line.encode() + b"\r\n"
elif shape == "dense":
    out = b"a\x1a" * (size // 2)
elif shape == "none":
    out = b"plain text without a dropped byte\r\n" * (size // 35 + 1)
elif shape == "only":
    out = b"\x1a\x0c" * (size // 2)
elif shape == "third":
    out = b"ab\x1a" * (size // 3 + 1)
else:
    sys.exit("SHAPE is one of text, dense, none, only, third")
open(sys.argv[1], "wb").write(bytes(out[:size]))
PY
cd "$work"
repeat_chunk chunk original.txt
# Each twice, the faster run counts: the disk's write-back makes single runs vary.
for round in 1 2; do
  cp original.txt PEER.TXT
  timed peer.$round sh -c "tr -d '\\032\\014' < PEER.TXT > PEER.NEW && sync PEER.NEW && mv PEER.NEW PEER.TXT"
  cp original.txt TEXT.TXT
  timed zorbel.$round "$zorbel" TEXT.TXT > /dev/null
done
peer_run=$(faster peer.1 peer.2)
zorbel_run=$(faster zorbel.1 zorbel.2)
peer_time=$(field "$peer_run" 1)
zorbel_time=$(field "$zorbel_run" 1)
peak_kib=$(cat zorbel.1 zorbel.2 | sort -n -k4 | tail -1 | cut -d' ' -f4)
if cmp -s PEER.TXT TEXT.TXT; then same=identical; else same=DIFFERENT; fi
echo "file: $size_mib MiB, shape ${SHAPE:-text}"
echo "  tr, sync, mv: ${peer_time} s (user $(field "$peer_run" 2) s, system $(field "$peer_run" 3) s)"
echo "  zorbel:       ${zorbel_time} s (user $(field "$zorbel_run" 2) s, system $(field "$zorbel_run" 3) s)," \
  "$(ratio "$zorbel_time" "$peer_time")x tr, sync, mv," \
  "peak memory $((peak_kib / 1024)) MiB (target below 16 MiB)"
echo "  outputs: $same"
[ "$same" = identical ]
