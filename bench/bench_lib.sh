# Shared helpers of the bench scripts (sourced, not run).

# Runs a command under /usr/bin/time into $1 (elapsed, user, system seconds,
# peak KiB), after a sync so that no run pays for writing back another's output.
timed() {
  out=$1
  shift
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@"
}
# The smaller of two elapsed times, and the line that goes with it.
faster() { sort -n "$1" "$2" | head -1; }
field() { echo "$1" | cut -d' ' -f"$2"; }
# The median elapsed time of the runs timed into the files $1.*, $2 of them.
median_elapsed() { for f in "$1".*; do field "$(cat "$f")" 1; done | sort -n | sed -n "$((($2 + 1) / 2))p"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
# Writes file $2 as $size_mib copies of the one-MiB file $1.
repeat_chunk() {
  i=0
  : > "$2"
  while [ $i -lt "$size_mib" ]; do cat "$1" >> "$2"; i=$((i + 1)); done
}
