#!/usr/bin/env bash
# The way back, seen in the ripper's window: a game's LEC and index files are
# exported, two pictures are edited as a paint program saves them (RGB, in
# colours of the costume's palette), pakvel-import puts them back (one in
# place, one moved to the end of its costume, which shifts the rest of its
# room), and the ripper is opened on the result. The pictures it saves with
# F10 must hold the edited pixels; pictures not edited, also one in the room
# after the grown one, must hold the exported pixels. Room 1's background is
# edited in the same run (a line across all its strips); the ripper shows no
# backgrounds, so the next export must show it as drawn, pixel for pixel.
#
#   bash import.sh <path to pakvel> <pakvel build directory>
#
# Runs itself again under its own X server (see lib/window.sh).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/window.sh" "$@"

GAME="$WORK/game"
OUT="$WORK/out"
"$BUILD/make_import_fixture" "$GAME" || fail "cannot write the game's files"
"$BUILD/pakvel-export" "$GAME/GAME.001" "$OUT" >"$WORK/export.log" 2>&1 ||
    fail "pakvel-export failed: $(cat "$WORK/export.log")"

# The colour of pixel ($2, $3) of picture $1 as #rrggbb.
colour_at() { echo "#$(convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6)"; }

# A picture's pixels in the form pcx_dump prints: "width height", then one
# line per row with each pixel as rrggbb.
picture_rows() {
    convert "$1" -alpha off -depth 8 txt:- | awk -F'[ ,:]+' '
        NR == 1 { split($0, h, /[:,]/); w = h[2] + 0; print w, h[3] + 0; next }
        { hex = tolower(substr($0, index($0, "#") + 1, 6)); row = row (($1 == 0) ? "" : " ") hex
          if ($1 == w - 1) { print row; row = "" } }'
}

mkdir "$WORK/exported"
cp "$OUT"/c*_t*_i*.png "$WORK/exported/"

# Picture A (costume 0, table 0, image 0): its colour 2 painted over with
# picture B's colour 3; the runs keep their lengths, so it is written in place.
was=$(colour_at "$OUT/c0_t0_i0.png" 0 4)
new=$(colour_at "$OUT/c0_t0_i1.png" 0 0)
convert "$OUT/c0_t0_i0.png" -fill "$new" -opaque "$was" "PNG24:$OUT/c0_t0_i0.png"
# Picture D (costume 1, table 1, image 0), one colour: a diagonal in picture
# C's colour. Its coding grows, so it moves to the end of costume 1.
new=$(colour_at "$OUT/c1_t0_i0.png" 0 0)
convert "$OUT/c1_t1_i0.png" +antialias -fill "$new" \
    -draw "point 0,0 point 1,1 point 2,2 point 3,3 point 4,4 point 5,5 point 6,6 point 7,7" \
    "PNG24:$OUT/c1_t1_i0.png"
# Room 1's background: a line across its four strips in the colour of one of
# its pixels (a colour of the room's palette).
cp "$OUT/r1_background.png" "$WORK/exported/"
new=$(colour_at "$OUT/r1_background.png" 9 0)
convert "$OUT/r1_background.png" +antialias -fill "$new" -draw "line 0,5 31,5" "PNG24:$OUT/r1_background.png"
for edited in c0_t0_i0 c1_t1_i0 r1_background; do
    [ "$(picture_rows "$OUT/$edited.png")" != "$(picture_rows "$WORK/exported/$edited.png")" ] ||
        fail "the edit of $edited.png changed nothing"
done

"$BUILD/pakvel-import" "$GAME/GAME.001" "$OUT" >"$WORK/import.log" 2>&1 ||
    fail "pakvel-import failed: $(cat "$WORK/import.log")"
grep -q "^2 pictures changed in 2 costumes: 1 in place, 1 moved;" "$WORK/import.log" ||
    fail "pakvel-import did not put one picture in place and move one: $(cat "$WORK/import.log")"
grep -q "^1 room picture changed in 1 room, " "$WORK/import.log" ||
    fail "pakvel-import did not change the background: $(cat "$WORK/import.log")"

# ---- the next export: the background as drawn ----
"$BUILD/pakvel-export" "$GAME/GAME.001" "$WORK/again" >"$WORK/export2.log" 2>&1 ||
    fail "pakvel-export of the changed file failed: $(cat "$WORK/export2.log")"
diff -u <(picture_rows "$OUT/r1_background.png") <(picture_rows "$WORK/again/r1_background.png") >&2 ||
    fail "the next export's r1_background.png does not hold the edited pixels"

# ---- the ripper on the changed file ----
start_pakvel "$PAKVEL" "$GAME/GAME.001"
wait_first_view
save F10 c0_t0_i0.pcx          # A, edited in place
navigate Right
save F10 c0_t0_i1.pcx          # B, not edited
navigate Next                  # PgDn: costume 1, table 0 (C)
navigate Up                    # table 1 (D)
save F10 c1_t1_i0.pcx          # D, edited and moved
navigate Next                  # costume 2, in the room after the grown costume
save F10 c2_t0_i0.pcx          # E, not edited

quit_with_escape

# ---- the saved pictures: the edited ones as edited, the others as exported ----
for name in c0_t0_i0 c0_t0_i1 c1_t1_i0 c2_t0_i0; do
    "$BUILD/pcx_dump" "$name.pcx" >"$WORK/$name.saved" || fail "$name.pcx cannot be read"
    picture_rows "$OUT/$name.png" >"$WORK/$name.expected"
    diff -u "$WORK/$name.expected" "$WORK/$name.saved" >&2 ||
        fail "$name.pcx, saved by the ripper, does not hold the pixels of $name.png"
done

echo "import end-to-end: ok"
