#!/bin/sh
# ZORBEL against its fair peer for a flushed replace in place,
# `tr -d '\032\014' < F > N && sync N && mv N F`, on the same generated CR LF
# text file (1 GiB by default; SIZE_MIB to change), run headless; checks that
# both results are identical and reports the faster of two runs of each, the
# ratio (target: at most 0.6x) and ZORBEL's peak memory (target: below 16 MiB).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
zorbel=${ZORBEL:-$root/build/bin/zorbel}
case $zorbel in /*) ;; *) zorbel=$PWD/$zorbel ;; esac
size_mib=${SIZE_MIB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/zorbel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/bench_lib.sh"

# One MiB of CR LF lines of about 60 bytes, one in a hundred with an
# end-of-file character behind it and one in a hundred after a form feed,
# repeated to the wanted size.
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
echo "file: $size_mib MiB"
echo "  tr, sync, mv: ${peer_time} s (user $(field "$peer_run" 2) s, system $(field "$peer_run" 3) s)"
echo "  zorbel:       ${zorbel_time} s (user $(field "$zorbel_run" 2) s, system $(field "$zorbel_run" 3) s)," \
  "$(ratio "$zorbel_time" "$peer_time")x tr, sync, mv (target 0.6x at most)," \
  "peak memory $((peak_kib / 1024)) MiB (target below 16 MiB)"
echo "  outputs: $same"
[ "$same" = identical ]
