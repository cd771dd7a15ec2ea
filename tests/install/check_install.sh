#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop gets from
# it: the programs, the viewer's menu entry, its icon and the bundle file
# type, with the type told by name and by content and the viewer offered
# for it.
#   bash check_install.sh <build dir> <application id> "<programs>" "<icon sizes>"
set -u

if [ $# -ne 4 ]; then
    echo "usage: $0 <build dir> <application id> \"<programs>\" \"<icon sizes>\"" >&2
    exit 2
fi
BUILD=$(realpath "$1")
APP_ID=$2
read -r -a PROGRAMS <<<"$3"
read -r -a ICON_SIZES <<<"$4"
TYPE=application/x-lab-bundle

for tool in desktop-file-validate update-mime-database xmllint gio; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps installs it)"; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/root"
PREFIX="$WORK/root/prefix with blanks"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1; then
    cat "$WORK/install.log"
    echo "FAIL: cmake --install failed"
    exit 1
fi
# Nothing may land beside the prefix.
[ "$(ls -A "$WORK/root")" = "prefix with blanks" ] || fail "files outside the prefix: $(ls -A "$WORK/root")"

# ---- the files ----

DESKTOP="$PREFIX/share/applications/$APP_ID.desktop"
MIME_XML="$PREFIX/share/mime/packages/$APP_ID.xml"
SVG="$PREFIX/share/icons/hicolor/scalable/apps/$APP_ID.svg"

for program in "${PROGRAMS[@]}"; do
    [ -x "$PREFIX/bin/$program" ] || fail "bin/$program is missing or not executable"
done
for file in "$DESKTOP" "$MIME_XML" "$SVG"; do
    [ -f "$file" ] || fail "${file#"$PREFIX"/} is missing"
done

# PNG sizes: a PNG file of exactly that many pixels each way.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }'; }
for size in "${ICON_SIZES[@]}"; do
    png="$PREFIX/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    if [ ! -f "$png" ]; then
        fail "the ${size}x${size} icon is missing"
    elif [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        fail "the ${size}x${size} icon is no PNG"
    elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
        fail "the ${size}x${size} icon measures $(png_size "$png")"
    fi
done

# ---- the menu entry ----

if [ -f "$DESKTOP" ]; then
    desktop-file-validate "$DESKTOP" >"$WORK/validate.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$WORK/validate.log")"
    key() { sed -n "s/^$1=//p" "$DESKTOP"; }
    [ "$(key Exec)" = "tovrinview %f" ] || fail "Exec is '$(key Exec)'"
    [ "$(key Icon)" = "$APP_ID" ] || fail "Icon is '$(key Icon)', the installed icon is $APP_ID"
    grep -q "^MimeType=.*$TYPE;" "$DESKTOP" || fail "the entry does not claim $TYPE"
fi

# ---- the file type ----

xmllint --noout "$MIME_XML" 2>"$WORK/xmllint.log" || fail "the type's XML: $(cat "$WORK/xmllint.log")"

# A database of the system's types plus ours, in the prefix (as
# update-mime-database would build it after an install), and a private home
# so that nothing of the user's own settings counts.
if [ -f /usr/share/mime/packages/freedesktop.org.xml ]; then
    cp /usr/share/mime/packages/freedesktop.org.xml "$PREFIX/share/mime/packages/"
    HAVE_SYSTEM_TYPES=1
else
    HAVE_SYSTEM_TYPES=0
fi
export XDG_DATA_DIRS="$PREFIX/share" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
export XDG_CONFIG_DIRS="$WORK/home/etc" XDG_CACHE_HOME="$WORK/home/cache" HOME="$WORK/home"
export PATH="$PREFIX/bin:$PATH"
mkdir -p "$WORK/home/data" "$WORK/home/config"
# A scratch database needs no syncing to disk, which takes most of the time.
if ! PKGSYSTEM_ENABLE_FSYNC=0 update-mime-database "$PREFIX/share/mime" >"$WORK/umd.log" 2>&1; then
    fail "update-mime-database failed: $(cat "$WORK/umd.log")"
elif [ -s "$WORK/umd.log" ]; then
    fail "update-mime-database complained: $(cat "$WORK/umd.log")"
fi

mkdir "$WORK/files"
# file name, first bytes (printf format), expected type
type_cases=(
    "bundle.lab|LABN\\0\\0\\0\\0\\1\\0\\0\\0|$TYPE"
    "bundle.m4b|LABN\\0\\0\\0\\0\\1\\0\\0\\0|$TYPE"
    "BUNDLE.LAB|LABN|$TYPE"
    "renamed bundle|LABN\\0\\0\\0\\0|$TYPE"
    "damaged.lab|not a bundle at all|$TYPE"
)
# An audio book keeps its own type: the magic tells the two ".m4b" apart.
[ $HAVE_SYSTEM_TYPES = 1 ] && type_cases+=("book.m4b|\\0\\0\\0\\040ftypM4B \\0\\0\\0\\0isom|audio/x-m4b")
for case in "${type_cases[@]}"; do
    IFS='|' read -r name bytes expected <<<"$case"
    # shellcheck disable=SC2059
    printf "$bytes" >"$WORK/files/$name"
    got=$(gio info -a standard::content-type "$WORK/files/$name" 2>/dev/null | sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$expected" ] || fail "$name is taken for '$got', expected $expected"
done

# The viewer is offered for bundles: the desktop knows the entry (making it
# the default fails for an entry it cannot load) and lists it for the type.
if gio mime "$TYPE" "$APP_ID.desktop" >"$WORK/gio.log" 2>&1; then
    gio mime "$TYPE" >"$WORK/gio.log" 2>&1
    sed -n '/^Registered applications:/,/^[^[:space:]]/p' "$WORK/gio.log" | grep -q "^[[:space:]]*$APP_ID.desktop\$" ||
        fail "the viewer is not among the applications for $TYPE: $(cat "$WORK/gio.log")"
else
    fail "the desktop cannot load $APP_ID.desktop: $(cat "$WORK/gio.log")"
fi

# ---- the installed programs run ----

VIEWER="$PREFIX/bin/tovrinview"
if [ -x "$VIEWER" ]; then
    out=$(env -u DISPLAY "$VIEWER" --help 2>"$WORK/err")
    rc=$?
    [ $rc = 0 ] || fail "tovrinview --help: exit code $rc ($(cat "$WORK/err"))"
    [ "$(head -n 1 <<<"$out")" = "Usage: tovrinview [BUNDLE]" ] || fail "tovrinview --help printed '$out'"

    # Qt's own options are taken out before the viewer looks at the rest.
    for case in "--bogus|tovrinview: unknown option '--bogus' (usage: tovrinview [BUNDLE])" \
                "a.lab b.lab|tovrinview: only one bundle can be opened (usage: tovrinview [BUNDLE])"; do
        IFS='|' read -r args expected <<<"$case"
        read -r -a argv <<<"$args"
        timeout 60 "$VIEWER" -platform offscreen "${argv[@]}" >/dev/null 2>"$WORK/err"
        rc=$?
        [ $rc = 2 ] || fail "tovrinview $args: exit code $rc, expected 2"
        grep -qxF "$expected" "$WORK/err" || fail "tovrinview $args said '$(cat "$WORK/err")'"
    done
fi

RIPPER="$PREFIX/bin/pakvel"
if [ -x "$RIPPER" ]; then
    timeout 60 env -u DISPLAY "$RIPPER" "$WORK/files/bundle.lab" >/dev/null 2>"$WORK/err"
    rc=$?
    [ $rc = 1 ] || fail "pakvel without a display: exit code $rc, expected 1"
    grep -q '^pakvel: cannot start Allegro' "$WORK/err" || fail "pakvel without a display said '$(cat "$WORK/err")'"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "installed and checked: ${PROGRAMS[*]}, the menu entry, the icon, the bundle type"
exit 0
