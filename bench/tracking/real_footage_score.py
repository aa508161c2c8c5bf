#!/usr/bin/env python3
"""Scores tracked box outlines against an approximate silhouette of the box.

The box of the opencv-doc clip is saturated yellow and orange all round; its silhouette in a
frame is taken as the convex hull of the largest yellow region (a box's silhouette is convex).
That truth is approximate (a few pixels; worse where the hand or a yellow-brown chair touch
it), and is made for frames 0, 10, ... 300 only, where it was checked by eye.

Usage: real_footage_score.py FRAMES_DIR TRUTH_DIR PROJECT.xml...
  Writes TRUTH_DIR/NNN.png (once), prints per project the mean intersection over union and the
  mean boundary distance (pixels, symmetric) over the tracked frames among those, and the
  distance per frame.
"""
import os
import sys
import xml.etree.ElementTree as ET

import cv2
import numpy as np

FRAMES = range(0, 301, 10)


def silhouette(image):
    hsv = cv2.cvtColor(image, cv2.COLOR_BGR2HSV).astype(int)
    h, s, v = hsv[..., 0], hsv[..., 1], hsv[..., 2]
    m = ((h >= 8) & (h <= 35) & (s > 75) & (v > 110)).astype(np.uint8)
    m = cv2.morphologyEx(m, cv2.MORPH_OPEN, np.ones((3, 3), np.uint8))
    m = cv2.morphologyEx(m, cv2.MORPH_CLOSE, cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (9, 9)))
    n, labels, stats, _ = cv2.connectedComponentsWithStats(m)
    if n < 2:
        return np.zeros(m.shape, np.uint8)
    m = (labels == 1 + np.argmax(stats[1:, cv2.CC_STAT_AREA])).astype(np.uint8)
    contours, _ = cv2.findContours(m, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
    out = np.zeros_like(m)
    cv2.fillPoly(out, [cv2.convexHull(np.vstack(contours))], 1)
    return out


def boundary(mask):
    return mask.astype(bool) ^ cv2.erode(mask.astype(np.uint8), np.ones((3, 3))).astype(bool)


def main():
    frames_dir, truth_dir, projects = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = sorted(f for f in os.listdir(frames_dir) if f.endswith('.png'))
    os.makedirs(truth_dir, exist_ok=True)
    for f in FRAMES:
        path = os.path.join(truth_dir, '%03d.png' % f)
        if not os.path.exists(path) and f < len(files):
            cv2.imwrite(path, silhouette(cv2.imread(os.path.join(frames_dir, files[f]))) * 255)
    for project in projects:
        outlines = {}
        for frame in ET.parse(project).getroot().iter('frame'):
            points = [(float(p.find('x').text), float(p.find('y').text)) for p in frame.iter('pt')]
            outlines[int(frame.find('index').text)] = np.array(points)
        ious, distances, line = [], [], []
        for f in FRAMES[1:]:
            if f not in outlines or len(outlines[f]) < 3:
                continue
            truth = cv2.imread(os.path.join(truth_dir, '%03d.png' % f), 0) > 0
            mask = np.zeros(truth.shape, np.uint8)
            cv2.fillPoly(mask, [np.round(outlines[f]).astype(np.int32)], 1)
            mask = mask > 0
            ious.append((truth & mask).sum() / max(1, (truth | mask).sum()))
            bt, bm = boundary(truth), boundary(mask)
            to_truth = cv2.distanceTransform((~bt).astype(np.uint8), cv2.DIST_L2, 3)
            to_mask = cv2.distanceTransform((~bm).astype(np.uint8), cv2.DIST_L2, 3)
            distances.append(0.5 * (to_truth[bm].mean() + to_mask[bt].mean()))
            line.append('%d:%.0f' % (f, distances[-1]))
        if ious:
            print('%s: IoU %.3f, boundary %.2f px over %d frames (%s)'
                  % (os.path.basename(project), np.mean(ious), np.mean(distances), len(ious),
                     ' '.join(line)))


if __name__ == '__main__':
    main()
