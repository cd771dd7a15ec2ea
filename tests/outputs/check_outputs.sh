#!/usr/bin/env bash
# Every file the command-line programs write for the demo files, byte for
# byte as recorded in expected.sha256: a change meant to keep behaviour must
# keep these. (The window's Save as BMP, Save file and Extract all are checked
# against `tovrin`'s files by the window tests.)
# usage: check_outputs.sh TOVRIN PAKVEL_EXPORT DEMO_LAB DEMO_LEC [--record]
set -euo pipefail
tovrin=$(realpath "$1") export=$(realpath "$2") lab=$(realpath "$3") lec=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tovrin" list "$lab" >list.txt
"$tovrin" list --json "$lab" >list.json
"$tovrin" extract -q "$lab" -o extracted
"$tovrin" convert -q "$lab" --all bmp
"$tovrin" convert -q "$lab" --all png --format png
mkdir cat
i=0
while IFS=$'\t' read -r name _; do
  "$tovrin" cat "$lab" "$name" >"cat/$i" 2>"cat/$i.err" || true
  i=$((i + 1))
done <list.txt
# Refusals name the bundle as given: the same words wherever the build lies.
sed -i "s|$lab|DEMO.LAB|" cat/*.err
"$export" "$lec" exported >/dev/null
# The PO file's revision date is the LEC file's time, which each build sets.
sed -i 's/^"PO-Revision-Date: .*"$/"PO-Revision-Date: DATE\\n"/' exported/texts.po
# A file that is no bundle: the refusal as the command line words it.
"$tovrin" list "$lec" 2>not-a-bundle.err || true
sed -i "s|$lec|DEMO.LEC|" not-a-bundle.err
# The older-layout demo beside it, read by the same commands.
older=$(dirname "$lab")/older.lab
mkdir older
"$tovrin" list "$older" >older/list.txt
"$tovrin" list --json "$older" >older/list.json
"$tovrin" extract -q "$older" -o older/extracted
"$tovrin" convert -q "$older" --all older/bmp
# What --help prints, for the program and each of its commands.
mkdir help
"$tovrin" --help >help/tovrin.txt
for command in list extract convert cat pack replace add remove; do
  "$tovrin" "$command" --help >"help/$command.txt"
done
"$tovrin" >help/none.out 2>help/none.err || true

find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum >got.sha256
sed -i '/ \.\/got\.sha256$/d' got.sha256
if [ "${5:-}" = --record ]; then
  cp got.sha256 "$here/expected.sha256"
  exit 0
fi
diff -u "$here/expected.sha256" got.sha256
