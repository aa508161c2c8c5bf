#!/usr/bin/env bash
# Looks at both tracking modes on real footage: the hand-held box and cup clips
# of Debian's opencv-doc package (installed here if missing; nothing of it is
# kept in the repository). Each clip is imported into frames, its first frame
# gets a hand-drawn outline of the object, the outline is tracked forwards in
# the robust and the classic mode with movarin-cli, and a few frames of each
# run are put side by side (robust above, classic below) in
# OUT/<clip>-compare.png. The box runs are also scored against an approximate silhouette of the
# box (real_footage_score.py: intersection over union and boundary distance every 10 frames);
# the cup has no such truth: look at the pictures.
#
# Usage: bash bench/tracking/real_footage.sh [OUT]   (after the README's build)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-build/real-footage}
cli=build/src/cli/movarin-cli
[ -x "$cli" ] || { echo "build movarin-cli first (bash scripts/test.sh)" >&2; exit 1; }
docs=/usr/share/doc/opencv-doc/opencv4/html
if [ ! -f "$docs/box.mp4.gz" ] || ! command -v convert >/dev/null || ! convert -version 2>/dev/null | grep -q ImageMagick \
    || ! /usr/bin/python3 -c 'import cv2' 2>/dev/null; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends opencv-doc imagemagick python3-opencv
fi
mkdir -p "$out"

# clip, layer name, outline in the first frame (x,y;...), frames to track, frames shown
run_clip() {
    local clip=$1 name=$2 outline=$3 frames=$4; shift 4
    local dir="$out/$clip"
    if [ ! -d "$dir" ]; then
        gunzip -c "$docs/$clip.mp4.gz" > "$out/$clip.mp4"
        "$cli" import "$out/$clip.mp4" --out "$dir" >/dev/null
    fi
    python3 - "$dir" "$out/$clip.xml" "$name" "$outline" <<'PY'
import math, os, sys
folder, path, name, outline = sys.argv[1:5]
corners = [tuple(map(float, c.split(','))) for c in outline.split(';')]
files = sorted(f for f in os.listdir(folder) if f.endswith('.png'))
lengths = [math.dist(corners[i], corners[(i + 1) % len(corners)]) for i in range(len(corners))]
points = []
for i, a in enumerate(corners):
    b = corners[(i + 1) % len(corners)]
    k = max(1, round(40 * lengths[i] / sum(lengths)))
    points += [(a[0] + j / k * (b[0] - a[0]), a[1] + j / k * (b[1] - a[1])) for j in range(k)]
with open(path, 'w') as f:
    f.write('<annotation><version>1.00</version><videoType>frames</videoType>')
    f.write('<folder>%s/</folder><NumFrames>%d</NumFrames><currentFrame>0</currentFrame><fileList>'
            % (os.path.abspath(folder), len(files)))
    f.write(''.join('<fileName>%s</fileName>' % n for n in files))
    f.write('</fileList><object><name>%s</name><numFrames>%d</numFrames><startFrame>0</startFrame>'
            '<endFrame>0</endFrame><createdFrame>0</createdFrame><labels><frame><index>0</index>'
            '<depth>100</depth><globalLabel>1</globalLabel><localLabel>1</localLabel>'
            '<tracked>0</tracked><depthLabel>1</depthLabel><isPolygon>1</isPolygon><polygon>'
            % (name, len(files)))
    f.write(''.join('<pt><x>%.3f</x><y>%.3f</y><labeled>1</labeled></pt>' % p for p in points))
    f.write('</polygon></frame></labels></object></annotation>\n')
PY
    local rows=()
    for mode in robust classic; do
        "$cli" track "$out/$clip.xml" --layer "$name" --forward --frames "$frames" --mode "$mode" \
            --out "$out/$clip-$mode.xml" | sed "s/^/$clip $mode: /"
        rm -rf "$out/$clip-$mode-labels"
        "$cli" export "$out/$clip-$mode.xml" --format labels --out "$out/$clip-$mode-labels" >/dev/null || true
        local shots=()
        for f in "$@"; do shots+=("$out/$clip-$mode-labels/Label frame_$(printf %05d "$f").png"); done
        convert "${shots[@]}" -resize 50% +append "$out/$clip-$mode-row.png"
        rows+=("$out/$clip-$mode-row.png")
    done
    convert "${rows[@]}" -append "$out/$clip-compare.png"
    echo "wrote $out/$clip-compare.png"
}

run_clip box box "305,75;298,88;300,165;558,249;594,68;370,12" 300 45 90 150 220 280
/usr/bin/python3 bench/tracking/real_footage_score.py "$out/box" "$out/box-truth" \
    "$out/box-robust.xml" "$out/box-classic.xml"
run_clip cup cup "307,130;413,130;413,158;408,165;405,375;398,383;327,383;320,375;312,165;307,158" 200 10 30 50 100 150
