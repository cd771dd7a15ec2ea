#!/usr/bin/env bash
# Makes the Debian package of this build into a scratch folder, as `make deb`
# does, and checks it with scripts/check-package (all but lintian, which CI
# runs on the package `make deb` leaves).
#   bash check_package.sh <build dir> "<programs>"
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 <build dir> \"<programs>\"" >&2
    exit 2
fi
BUILD=$(realpath "$1")
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
mapfile -t debs < <(find "$WORK/out" -maxdepth 1 -name '*.deb')
if [ ${#debs[@]} -ne 1 ]; then
    echo "FAIL: cpack made ${#debs[@]} packages: ${debs[*]}"
    exit 1
fi
bash "$SOURCE/scripts/check-package" --no-lintian --programs "$2" "${debs[0]}"
