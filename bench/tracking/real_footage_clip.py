#!/usr/bin/env python3
"""The real box clip of the tracking evaluation: the first frames of Debian's opencv-doc box.mp4
(a hand-held camera round a yellow box on a table, with objects behind it) with the box's
silhouette in every frame.

The silhouette is the convex hull of the largest saturated yellow-orange region
(real_footage_score.silhouette); it was checked by eye every 10 frames and is good to a few
pixels while nothing yellow touches the box (the first 150 frames used here).

Usage: real_footage_clip.py BOX.mp4[.gz] OUT_DIR [FRAMES]
  Writes OUT_DIR/frame_NNN.png, mask_NNN.png and clip.txt (tune part).
"""
import gzip
import os
import shutil
import sys
import tempfile

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_footage_score import silhouette  # noqa: E402


def main():
    source, folder = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        video = source
        if source.endswith('.gz'):
            video = os.path.join(tmp, 'box.mp4')
            with gzip.open(source, 'rb') as fin, open(video, 'wb') as fout:
                shutil.copyfileobj(fin, fout)
        capture = cv2.VideoCapture(video)
        written = 0
        while written < count:
            ok, frame = capture.read()
            if not ok:
                break
            cv2.imwrite(os.path.join(folder, 'frame_%03d.png' % written), frame)
            cv2.imwrite(os.path.join(folder, 'mask_%03d.png' % written), silhouette(frame) * 255)
            written += 1
    if written < 2:
        sys.exit('could not read %s' % source)
    with open(os.path.join(folder, 'clip.txt'), 'w') as f:
        f.write('part tune\nframes %d\nbudget 40\n' % written)


if __name__ == '__main__':
    main()
