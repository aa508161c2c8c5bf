#!/usr/bin/env python3
"""The real clips of the tracking evaluation, from videos of Debian's opencv-doc, with an
approximate silhouette of the tracked object in every frame.

- box (tune part): the first 240 frames of box.mp4, a hand-held camera round a yellow box on a
  table with objects behind it. The silhouette is the convex hull of the largest saturated
  yellow-orange region (real_footage_score.silhouette); checked by eye, it is good to a few
  pixels over these frames; from about frame 265 on the hand holding the box joins it.
- walker (held part): the first 22 frames of vtest.avi (a still camera over a path), the man
  walking right on the left of the picture until he meets another. The silhouette is his
  region of the difference to the background (the median of every 8th frame of the video,
  a difference above 30 grey levels in a channel, closed and opened, holes filled), followed
  from frame to frame by overlap; checked by eye every third frame, good to a pixel or two but
  for his shadow at the feet.

Usage: real_footage_clip.py box|walker VIDEO[.gz] OUT_DIR
  Writes OUT_DIR/frame_NNN.png, mask_NNN.png and clip.txt.
"""
import gzip
import os
import shutil
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_footage_score import silhouette  # noqa: E402


def read_frames(source, count=None):
    with tempfile.TemporaryDirectory() as tmp:
        video = source
        if source.endswith('.gz'):
            video = os.path.join(tmp, os.path.basename(source)[:-3])
            with gzip.open(source, 'rb') as fin, open(video, 'wb') as fout:
                shutil.copyfileobj(fin, fout)
        capture = cv2.VideoCapture(video)
        frames = []
        while count is None or len(frames) < count:
            ok, frame = capture.read()
            if not ok:
                break
            frames.append(frame)
    return frames


def box(source):
    frames = read_frames(source, 240)
    return frames, [silhouette(f) for f in frames], 'tune', 40


def walker(source):
    every = read_frames(source)
    background = np.median(np.stack(every[::8]), axis=0).astype(np.uint8)
    frames = every[:22]
    previous = np.zeros(frames[0].shape[:2], np.uint8)
    previous[230:300, 240:290] = 1  # where he stands in frame 0
    masks = []
    for frame in frames:
        moving = (cv2.absdiff(frame, background).max(axis=2) > 30).astype(np.uint8)
        moving = cv2.morphologyEx(moving, cv2.MORPH_CLOSE,
                                  cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (7, 7)))
        moving = cv2.morphologyEx(moving, cv2.MORPH_OPEN, np.ones((3, 3), np.uint8))
        n, labels, _, _ = cv2.connectedComponentsWithStats(moving)
        if n < 2:
            sys.exit('no moving region')
        best = max(range(1, n), key=lambda i: int(((labels == i) & (previous > 0)).sum()))
        region = (labels == best).astype(np.uint8)
        contours, _ = cv2.findContours(region, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
        filled = np.zeros_like(region)
        cv2.drawContours(filled, contours, -1, 1, -1)
        masks.append(filled)
        previous = filled
    return frames, masks, 'held', 24


def main():
    kind, source, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    frames, masks, part, budget = {'box': box, 'walker': walker}[kind](source)
    if len(frames) < 2:
        sys.exit('could not read %s' % source)
    os.makedirs(folder, exist_ok=True)
    for i, (frame, mask) in enumerate(zip(frames, masks)):
        cv2.imwrite(os.path.join(folder, 'frame_%03d.png' % i), frame)
        cv2.imwrite(os.path.join(folder, 'mask_%03d.png' % i), mask * 255)
    with open(os.path.join(folder, 'clip.txt'), 'w') as f:
        f.write('part %s\nframes %d\nbudget %d\n' % (part, len(frames), budget))


if __name__ == '__main__':
    main()
