#!/usr/bin/env bash
# Every program answers --version with its name and the project's one version.
# usage: check_version.sh VERSION PROGRAM...
set -euo pipefail
version=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  got=$("$program" --version)
  if [ "$got" != "$name $version" ]; then
    echo "$name --version printed '$got', not '$name $version'" >&2
    status=1
  fi
done
exit $status
