# Shared helpers of the bench scripts (sourced, not run).

# Runs a command under /usr/bin/time into $1 (elapsed, user, system seconds,
# peak KiB), after a sync so that no run pays for writing back another's
# output. The elapsed time is the clock's, to the microsecond: the copies
# of a few thousand small files take a few tenths of a second.
timed() {
  out=$1
  shift
  sync
  # The CPU times go by way of a file outside the directory timed, which
  # the program timed may be listing.
  cpu_times="${TMPDIR:-/tmp}/bench-cpu-times.$$"
  timed_status=0
  started=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$cpu_times" "$@" || timed_status=$?
  ended=$(date +%s%N)
  echo "$(((ended - started) / 1000)) $(tail -1 "$cpu_times")" |
    awk '{ printf "%.6f %s %s %s\n", $1 / 1e6, $2, $3, $4 }' > "$out"
  rm -f "$cpu_times"
  return $timed_status
}
# The smaller of two elapsed times, and the line that goes with it.
faster() { sort -n "$1" "$2" | head -1; }
field() { echo "$1" | cut -d' ' -f"$2"; }
# The median of an awk expression $3 of the fields that `timed` wrote ($1
# elapsed, $2 user, $3 system seconds) over the $2 runs timed into $1.*.
median_of() {
  for f in "$1".*; do awk "{ printf \"%.3f\\n\", $3 }" "$f"; done | sort -n | sed -n "$((($2 + 1) / 2))p"
}
median_elapsed() { median_of "$1" "$2" '$1'; }
# User and system time together.
median_cpu() { median_of "$1" "$2" '$2 + $3'; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
# Round $1 of a rotation: runs `$2 JOB $1` for each of the jobs that follow,
# the list turned ($1 mod its length) places, so that round by round each
# job runs first in turn and none always pays for a cache the one before it
# warmed or a write-back it left. A job of several words reaches $2 as
# several arguments.
in_rotation() {
  rotation_round=$1
  rotation_command=$2
  shift 2
  rotation_turn=$((rotation_round % $#))
  while [ "$rotation_turn" -gt 0 ]; do
    rotation_first=$1
    shift
    set -- "$@" "$rotation_first"
    rotation_turn=$((rotation_turn - 1))
  done
  for rotation_job in "$@"; do
    # shellcheck disable=SC2086 # a job's words are its arguments
    $rotation_command $rotation_job "$rotation_round"
  done
}
# Writes file $2 as $size_mib copies of the one-MiB file $1.
repeat_chunk() {
  i=0
  : > "$2"
  while [ $i -lt "$size_mib" ]; do cat "$1" >> "$2"; i=$((i + 1)); done
}
