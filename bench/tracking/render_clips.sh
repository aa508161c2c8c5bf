#!/usr/bin/env bash
# Makes the tracking evaluation's clips that are not in the repository, into a cache outside
# it: the 3-D clips of blender/clips.py (Blender, Cycles on the CPU) and two real clips of
# Debian's opencv-doc with approximate silhouettes (real_footage_clip.py). Installs Blender,
# python3-opencv and opencv-doc with apt-get when they are missing (for the evaluation only;
# the program never needs them). Clips already in the cache are kept; after rendering, the
# frames' checksums are compared with renders.sha256 (a difference means another Blender build
# or CPU rendered them a little differently: the figures then differ a little too). Renders
# are repeatable on one machine: the same pixels whatever the thread count.
#
# Usage: bash bench/tracking/render_clips.sh [--out DIR] [--clip NAME]... [--threads N]
#                                            [--update-checksums]
#   DIR defaults to build/eval-renders, where eval_tracking looks; about 5 minutes on 4 cores.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
out=build/eval-renders
threads=4
update=0
only=()
while [ $# -gt 0 ]; do
    case $1 in
        --out) out=$2; shift 2 ;;
        --clip) only+=("$2"); shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --update-checksums) update=1; shift ;;
        *) echo "usage: $0 [--out DIR] [--clip NAME]... [--threads N] [--update-checksums]" >&2; exit 2 ;;
    esac
done

docs=/usr/share/doc/opencv-doc/opencv4/html
missing=()
command -v blender >/dev/null || missing+=(blender)
/usr/bin/python3 -c 'import cv2, numpy' 2>/dev/null || missing+=(python3-opencv python3-numpy)
[ -f "$docs/box.mp4.gz" ] || missing+=(opencv-doc)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
mkdir -p "$out"

wanted() {
    [ ${#only[@]} -eq 0 ] && return 0
    local name
    for name in "${only[@]}"; do [ "$name" = "$1" ] && return 0; done
    return 1
}

clips=$(blender -b --factory-startup -P "$here/blender/clips.py" -- --list 2>/dev/null | awk '$1 == "clip" { print $2 }')
for clip in $clips; do
    wanted "$clip" || continue
    if [ -f "$out/$clip/clip.txt" ]; then
        echo "$clip: in the cache"
        continue
    fi
    echo "$clip: rendering"
    start=$(date +%s)
    rm -rf "$out/$clip.partial"
    blender -b --factory-startup -P "$here/blender/clips.py" -- --clip "$clip" \
        --out "$out/$clip.partial" --threads "$threads" > "$out/$clip.log" 2>&1 \
        || { echo "$clip: Blender failed, see $out/$clip.log" >&2; exit 1; }
    mv "$out/$clip.partial" "$out/$clip"
    echo "$clip: $(( $(date +%s) - start )) s"
done

for real in box:$docs/box.mp4.gz walker:/usr/share/doc/opencv-doc/examples/data/vtest.avi; do
    kind=${real%%:*}
    wanted "real-$kind" || continue
    [ -f "$out/real-$kind/clip.txt" ] && { echo "real-$kind: in the cache"; continue; }
    echo "real-$kind: extracting"
    rm -rf "$out/real-$kind.partial"
    /usr/bin/python3 "$here/real_footage_clip.py" "$kind" "${real#*:}" "$out/real-$kind.partial" 2>/dev/null
    mv "$out/real-$kind.partial" "$out/real-$kind"
done

# Checksums of the rendered frames and masks (of their pixels, not of the files, whose
# compression and metadata may differ between builds), per clip folder.
sums=$(mktemp)
/usr/bin/python3 - "$out" > "$sums" <<'PY'
import hashlib, os, sys
import cv2
out = sys.argv[1]
for clip in sorted(os.listdir(out)):
    folder = os.path.join(out, clip)
    if clip.startswith('real-') or not os.path.isfile(os.path.join(folder, 'clip.txt')):
        continue
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith('.png'):
            digest = hashlib.sha256(cv2.imread(path, cv2.IMREAD_UNCHANGED).tobytes()).hexdigest()
        elif name == 'clip.txt':
            digest = hashlib.sha256(open(path, 'rb').read()).hexdigest()
        else:
            continue
        print('%s  %s/%s' % (digest, clip, name))
PY
if [ $update -eq 1 ]; then
    cp "$sums" "$here/renders.sha256"
    echo "wrote bench/tracking/renders.sha256"
elif [ -f "$here/renders.sha256" ]; then
    differing=$(join -j 2 <(sort -k2 "$here/renders.sha256") <(sort -k2 "$sums") | awk '$2 != $3 { print $1 }' | cut -d/ -f1 | sort -u)
    if [ -n "$differing" ]; then
        echo "rendered differently from renders.sha256 (another Blender build or CPU?):" $differing
    else
        echo "checksums agree with renders.sha256"
    fi
fi
rm -f "$sums"
