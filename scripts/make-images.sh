#!/bin/sh
# Draws the icon set in widgets/images/ with ImageMagick 6 (Debian's imagemagick package).
# The PNGs are committed, so the build never runs this; run it again after changing a drawing:
#     scripts/make-images.sh
#
# Each icon is drawn white on black as a coverage mask, then written as an 8-bit grey+alpha
# PNG: one near-white grey everywhere and the mask as alpha, so the glyph reads on any dark
# body. The large sparkles image is a 4-bit palette PNG whose five entries are the coverage
# levels 0, 1/4, 1/2, 3/4 and 1, each with its own alpha in the transparency chunk.
set -eu

cd "$(dirname "$0")/.."
out=widgets/images
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# ImageMagick itself, not a wrapper that might sit earlier on the PATH.
im=convert
[ -x /usr/bin/convert ] && im=/usr/bin/convert

# glyph NAME WIDTH HEIGHT DRAWING-OPTIONS...
glyph() {
    name=$1 w=$2 h=$3
    shift 3
    "$im" -size "${w}x${h}" xc:black -fill white -stroke none "$@" -colorspace gray "$tmp/$name.png"
    "$im" "$tmp/$name.png" -background 'rgb(241,241,241)' -alpha shape -strip \
        -define png:color-type=4 -define png:bit-depth=8 "$out/$name.png"
}

# Four-pointed star path with concave sides: centre, tip radius, waist as a fraction of it.
star() {
    awk -v cx="$1" -v cy="$2" -v r="$3" -v k="$4" 'BEGIN {
        w = r * k
        printf "path \047M %g,%g Q %g,%g %g,%g Q %g,%g %g,%g Q %g,%g %g,%g Q %g,%g %g,%g Z\047",
            cx, cy - r,  cx + w, cy - w,  cx + r, cy,
                         cx + w, cy + w,  cx, cy + r,
                         cx - w, cy + w,  cx - r, cy,
                         cx - w, cy - w,  cx, cy - r
    }'
}

glyph play 48 48 -stroke white -strokewidth 3 -draw "stroke-linejoin round polygon 17,13 35,24 17,35"

glyph stop 48 48 -draw "roundrectangle 14,14 34,34 3,3"

glyph rewind 48 48 -stroke white -strokewidth 2 \
    -draw "stroke-linejoin round polygon 23,15 11,24 23,33" \
    -draw "stroke-linejoin round polygon 36,15 24,24 36,33"

glyph plus 48 48 -draw "roundrectangle 22,11 26,37 2,2" -draw "roundrectangle 11,22 37,26 2,2"

glyph minus 48 48 -draw "roundrectangle 11,22 37,26 2,2"

# Upper arrow runs left to right, lower arrow right to left; together they close a loop.
glyph loop 48 48 \
    -fill none -stroke white -strokewidth 3.5 -draw "stroke-linecap round path 'M 11,29 L 11,20 Q 11,14 17,14 L 31,14'" \
    -draw "stroke-linecap round path 'M 37,19 L 37,28 Q 37,34 31,34 L 17,34'" \
    -fill white -stroke none -draw "polygon 30,8 38,14 30,20" -draw "polygon 18,28 10,34 18,40"

glyph power 48 48 -fill none -stroke white -strokewidth 4 \
    -draw "stroke-linecap round arc 11,13 37,39 -50,230" \
    -draw "stroke-linecap round line 24,8 24,24"

glyph waveform 48 48 \
    -draw "roundrectangle 10,18 14,30 2,2" -draw "roundrectangle 16,13 20,35 2,2" \
    -draw "roundrectangle 22,8 26,40 2,2" -draw "roundrectangle 28,13 32,35 2,2" \
    -draw "roundrectangle 34,18 38,30 2,2"

glyph levelBars 32 48 \
    -draw "roundrectangle 4,30 10,40 3,3" -draw "roundrectangle 13,21 19,40 3,3" \
    -draw "roundrectangle 22,10 28,40 3,3"

# Eighth note: tilted head, stem on its right, a flag curling down from the top.
glyph note 24 48 \
    -draw "translate 9,36 rotate -20 ellipse 0,0 6.5,4.5 0,360" \
    -draw "rectangle 13.5,9 16,36" \
    -draw "path 'M 13.5,8 Q 14.5,14 18.5,17 Q 22.5,21 19,28 Q 19.5,21 13.5,17 Z'"

# Document with text lines; the arrow circle is cut out of it by a black ring.
glyph export 48 48 \
    -fill none -stroke white -strokewidth 2.5 -draw "roundrectangle 8,6 28,40 3,3" \
    -draw "stroke-linecap round line 13,14 23,14" -draw "stroke-linecap round line 13,20 23,20" \
    -draw "stroke-linecap round line 13,26 18,26" \
    -stroke none -fill black -draw "circle 33,34 33,22" \
    -fill white -draw "circle 33,34 33,24.5" \
    -fill black -stroke black -strokewidth 2.5 \
    -draw "stroke-linecap round line 33,39 33,30" \
    -draw "stroke-linejoin round polygon 29,32 33,28 37,32"

# A spectrum: bars rising and falling under a curve.
glyph spectrum 48 48 \
    -draw "roundrectangle 9,26 13,38 1,1" -draw "roundrectangle 16,18 20,38 1,1" -draw "roundrectangle 23,14 27,38 1,1" \
    -draw "roundrectangle 30,21 34,38 1,1" -draw "roundrectangle 37,29 41,38 1,1" \
    -fill none -stroke white -strokewidth 2 -draw "stroke-linecap round path 'M 7,22 Q 18,6 27,9 Q 36,12 42,24'"

# A list of saved tones: three lines, each with a dot before it.
glyph tones 48 48 \
    -draw "circle 12,14 12,11" -draw "circle 12,24 12,21" -draw "circle 12,34 12,31" \
    -draw "roundrectangle 18,12 38,16 2,2" -draw "roundrectangle 18,22 38,26 2,2" -draw "roundrectangle 18,32 38,36 2,2"

# Three sparkles around the middle of a large canvas; the button scales it down.
"$im" -size 1997x1998 xc:black -fill white -stroke none \
    -draw "$(star 1110 1120 540 0.15)" -draw "$(star 680 670 290 0.17)" -draw "$(star 1390 560 170 0.19)" \
    -colorspace gray -posterize 5 -depth 8 "$tmp/sparkles.pgm"

# ImageMagick writes broken 4-bit palette files, so the palette PNG is packed here. Entry
# order: black (transparent), then the greys 0xEF to 0xF2 by coverage level 1/4, 1, 1/2, 3/4.
python3 - "$tmp/sparkles.pgm" "$out/sparkles.png" <<'PY'
import struct, sys, zlib

data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
assert fields[0] == b"P5" and fields[3] == b"255"
w, h = int(fields[1]), int(fields[2])
pixels = data[pos + 1:]

palette = [(0x00, 0), (0xEF, 64), (0xF2, 255), (0xF0, 128), (0xF1, 191)]
index_of_level = {0: 0, 1: 1, 2: 3, 3: 4, 4: 2}
lut = bytes(index_of_level[round(v * 4 / 255)] for v in range(256))

rows = bytearray()
for y in range(h):
    row = pixels[y * w:(y + 1) * w].translate(lut) + b"\0"
    rows.append(0)
    rows += bytes((row[i] << 4) | row[i + 1] for i in range(0, w, 2))

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 4, 3, 0, 0, 0))
png += chunk(b"PLTE", bytes(c for g, _ in palette for c in (g, g, g)))
png += chunk(b"tRNS", bytes(a for _, a in palette))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
png += chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY

ls -l "$out"

# The application's icon for desktop menus: the sparkles on the window's dark body, with its
# accent ring.
"$im" -size 256x256 xc:none -fill 'rgb(30,32,36)' -stroke 'rgb(0,176,185)' -strokewidth 6 \
    -draw "roundrectangle 10,10 245,245 44,44" \
    \( "$out/sparkles.png" -resize 210x210 \) -gravity center -composite -strip -depth 8 packaging/vandrel-quorvana.png
