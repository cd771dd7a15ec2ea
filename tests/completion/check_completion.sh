#!/usr/bin/env bash
# Loads tovrin's bash completion into this shell and completes command lines
# as bash would hand them over, word by word; then checks that each entry
# name it offers, typed as offered, is the entry's name to the shell and to
# tovrin.
#   bash check_completion.sh <completion file> <tovrin> <demo bundle>
set -u

if [ $# -ne 3 ]; then
    echo "usage: $0 <completion file> <tovrin> <demo bundle>" >&2
    exit 2
fi
COMPLETION=$(realpath "$1")
TOVRIN=$(realpath "$2")
DEMO=$(realpath "$3")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
ln -s "$TOVRIN" "$WORK/bin/tovrin"
export PATH="$WORK/bin:$PATH"
cd "$WORK" || exit 1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# shellcheck disable=SC1090
source "$COMPLETION"
[ "$(complete -p tovrin 2>/dev/null)" = "complete -F _tovrin tovrin" ] || fail "tovrin has no completion"

# complete WORD... : the words of the line, the last one being completed.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tovrin tovrin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
got() { printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ' -; }
expect() { # expected words (sorted, blank-separated), then the line's words
    local expected=$1
    shift
    complete_words "$@"
    [ "$(got)" = "$expected" ] || fail "completing [$*]: got [$(got)], expected [$expected]"
}

# ---- commands, options and option values ----

expect "add cat convert extract list pack remove replace" tovrin ""
expect "cat convert" tovrin c
expect "--help --version -h" tovrin -
expect "--help --json -h" tovrin list -
expect "--help --output --quiet -h -o -q" tovrin extract demo.lab -
expect "--all --format --help --quiet -h -q" tovrin convert -
expect "bmp png" tovrin convert demo.lab --all out --format ""
expect "new old" tovrin pack --layout ""
expect "" tovrin nonsense ""

# ---- files and folders ----

mkdir -p files/sub "files/with blank"
touch files/a.lab files/B.LAB files/c.m4b files/notes.txt
expect "files/B.LAB files/a.lab files/c.m4b files/notes.txt files/sub files/with blank" tovrin replace demo.lab x files/
expect "files/B.LAB files/a.lab files/c.m4b files/sub files/with blank" tovrin list files/
expect "files/sub files/with blank" tovrin pack files/
expect "files/sub files/with blank" tovrin extract demo.lab -o files/

# ---- entry names ----

cp "$DEMO" demo.lab
mapfile -t names < <(tovrin list demo.lab | cut -f1)
[ ${#names[@]} -gt 5 ] || fail "the demo bundle lists ${#names[@]} entries"

# Every entry for an empty word; only where an entry may stand.
complete_words tovrin cat demo.lab ""
[ ${#COMPREPLY[@]} = ${#names[@]} ] || fail "an empty word completes to ${#COMPREPLY[@]} of ${#names[@]} entries"
expect "" tovrin list demo.lab ""
expect "" tovrin cat demo.lab 'textures\\logo.tga' ""
expect "" tovrin cat missing.lab ""

# A completed word, put on the line as offered, is the entry's name once the
# shell has read it. The word was typed as `keep`, an opening quote (or none)
# and `rest`; bash replaces only what follows an open quote, and closes the
# quote after the word.
check_word() { # name, keep, quote, rest
    local name=$1 keep=$2 quote=$3 rest=$4 line value
    complete_words tovrin cat "$BUNDLE" "$keep$quote$rest"
    if [ ${#COMPREPLY[@]} -ne 1 ]; then
        fail "[$keep$quote$rest] in $BUNDLE completes to [$(got)], expected [$name] alone"
        return
    fi
    line="$keep$quote${COMPREPLY[0]}$quote"
    value=$(eval "printf '%s' $line" 2>&1)
    [ "$value" = "$name" ] || fail "[$keep$quote$rest] offered [${COMPREPLY[0]}]: the shell reads [$value], not [$name]"
}

# Typed unquoted with an escaped backslash, in single quotes, in double
# quotes, in capitals, with "/" for "": always the one name, quoted as the
# word is.
BUNDLE=demo.lab
check_word 'textures\logo.tga' '' '' 'textures\\lo'
check_word 'textures\logo.tga' '' "'" 'textures\lo'
check_word 'textures\logo.tga' '' '"' 'textures\lo'
check_word 'textures\logo.tga' '' '"' 'textures\\lo'
check_word 'textures\logo.tga' '' '' 'TEXTURES/LO'
check_word 'textures\logo.tga' '' "'" 'TEXTURES/lo'
# A quote opened after some text: that text stays as typed.
check_word 'textures\logo.tga' 'textures\\' "'" 'lo'
check_word 'textures\logo.tga' "'textures'" '"' '\\lo'
# The word works for tovrin too.
complete_words tovrin cat demo.lab 'textures\\lo'
eval "tovrin cat demo.lab ${COMPREPLY[0]}" >logo.out 2>&1 || fail "tovrin cat demo.lab ${COMPREPLY[0]}: $(cat logo.out)"
tovrin cat demo.lab 'textures\logo.tga' | cmp -s - logo.out || fail "tovrin cat of the completed word gave other bytes"

# Several matches: all of them, and nothing else.
expected=$(printf '%s\n' "${names[@]}" | grep -i '^textures\\' | sed 's/\\/\\\\/g' | LC_ALL=C sort | paste -sd ' ' -)
expect "$expected" tovrin extract demo.lab -o out 'textures\\'
expect "$expected" tovrin remove -o out.lab demo.lab textures/

# Names the shell would take apart: a blank, a quote, a dollar sign, a
# backslash between folders. Each is offered so that it comes back whole,
# in every way of quoting the word.
mkdir -p odd/sub
printf x >"odd/it's here.txt"
printf x >'odd/$HOME and "more".txt'
printf x >'odd/sub/deep `name`.txt'
tovrin pack -q odd odd.lab || fail "tovrin pack odd"
BUNDLE=odd.lab
for name in "it's here.txt" '$HOME and "more".txt' 'sub\deep `name`.txt'; do
    start=${name:0:2}
    printf -v plain '%q' "$start"
    check_word "$name" '' '' "$plain"
    check_word "$name" '' "'" "$start"
    check_word "$name" '' '"' "${start//\$/\\\$}"
done

# Nothing typed on the line is run while completing it.
complete_words tovrin cat '$(touch ran)' ""
complete_words tovrin cat demo.lab '`touch ran`'
[ ! -e ran ] || fail "completing ran a command from the line"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "tovrin's completion: commands, options, files and entry names checked"
exit 0
