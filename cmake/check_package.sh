#!/bin/sh
# Builds the Debian package of a build directory into a temporary directory
# and has lintian check it: any error or warning fails. Without lintian or
# dpkg-deb it exits 77, which CTest reports as skipped.
#   check_package.sh CPACK BUILD_DIR
cpack=$1
build_dir=$2
for tool in lintian dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: the Debian package was not checked"
    exit 77
  fi
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
if ! "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
lintian --info "$work"/*.deb >"$work/lintian.log" 2>&1
status=$?
cat "$work/lintian.log"
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' "$work/lintian.log"; then
  echo "lintian finds errors or warnings in the package (status $status)"
  exit 1
fi
echo "lintian finds no error or warning in the package"
