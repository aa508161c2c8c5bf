// The clips of the tracking evaluation (eval_tracking): the 2-D scenes with vertex truth, the
// render cache's clips with silhouettes (DIR/NAME/clip.txt, frames, masks, occluders), and
// pictures of their truth. Header-only.
#pragma once

#include "annotator.h"
#include "trackingscenes.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPolygonF>
#include <QStringList>
#include <QTextStream>

namespace Evaluation {

// ---------------------------------------------------------------------------------------------
// Clips

struct LoadedClip
{
    Clip clip;
    QList<QList<QPointF>> outlines; // vertex truth: the true outline, densified, per frame
};

inline LoadedClip clipOf(const TrackingScenes::Scene &scene)
{
    LoadedClip loaded;
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    loaded.clip.name = scene.name;
    loaded.clip.held = scene.held;
    loaded.clip.frames = sequence.frames;
    for (int f = 0; f < sequence.frames.size(); ++f) {
        FrameTruth t;
        t.contour = sequence.contours[f];
        t.occluders = sequence.occluders[f];
        loaded.clip.truth.append(t);
    }
    loaded.outlines = sequence.outlines;
    return loaded;
}

inline cv::Mat maskFrom(const QString &path)
{
    QImage image(path);
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat mask(image.height(), image.width(), CV_8U);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            mask.at<uchar>(y, x) = line[x] >= 128 ? 1 : 0;
    }
    return mask;
}

// A clip of the render cache: DIR/NAME/clip.txt ("part tune|held", "frames N", optionally
// "budget V"), frame_NNN.png, mask_NNN.png (the tracked object's silhouette, white) and
// optionally occluder_NNN.png (the silhouette of what passes in front of it).
inline bool loadRendered(const QString &folder, LoadedClip &loaded, QString &error)
{
    QFile file(folder + QStringLiteral("/clip.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("no clip.txt");
        return false;
    }
    Clip &clip = loaded.clip;
    clip.name = QDir(folder).dirName();
    int frames = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList words = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 2)
            continue;
        if (words[0] == QLatin1String("part"))
            clip.held = words[1] == QLatin1String("held");
        else if (words[0] == QLatin1String("frames"))
            frames = words[1].toInt();
        else if (words[0] == QLatin1String("budget"))
            clip.vertexBudget = std::max(3, words[1].toInt());
    }
    for (int f = 0; f < frames; ++f) {
        const QString number = QString::asprintf("%03d", f);
        const QImage image(folder + QStringLiteral("/frame_") + number + QStringLiteral(".png"));
        FrameTruth t;
        t.silhouette = maskFrom(folder + QStringLiteral("/mask_") + number + QStringLiteral(".png"));
        if (image.isNull() || t.silhouette.empty() || t.silhouette.cols != image.width()
            || t.silhouette.rows != image.height()) {
            error = QStringLiteral("frame %1 missing or unreadable").arg(f);
            return false;
        }
        const QString occluderPath =
            folder + QStringLiteral("/occluder_") + number + QStringLiteral(".png");
        if (QFile::exists(occluderPath)) {
            const QList<QPointF> outline = polygonOf(maskFrom(occluderPath), 32);
            if (!outline.isEmpty())
                t.occluders.append(outline);
        }
        clip.frames.append(image.convertToFormat(QImage::Format_RGB32));
        clip.truth.append(t);
    }
    if (frames < 2) {
        error = QStringLiteral("fewer than two frames");
        return false;
    }
    prepare(clip);
    if (clip.truth.first().polygon.isEmpty()) {
        error = QStringLiteral("empty silhouette in frame 0");
        return false;
    }
    return true;
}

// Whether a clip of the render cache belongs to the held part (its clip.txt says "part held").
inline bool renderedHeld(const QString &folder)
{
    QFile file(folder + QStringLiteral("/clip.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        if (in.readLine().simplified() == QLatin1String("part held"))
            return true;
    }
    return false;
}

// The first, middle and last frame of a clip side by side, with the outline the annotator
// gives drawn over them (and the layers in front in another colour), as DIR/NAME.png.
inline void dumpClip(const Clip &clip, const QString &folder)
{
    const int n = clip.frameCount();
    const int picks[3] = {0, n / 2, n - 1};
    const QSize size = clip.frames[0].size();
    QImage sheet(size.width() * 3, size.height(), QImage::Format_RGB32);
    QPainter painter(&sheet);
    for (int k = 0; k < 3; ++k) {
        const int f = picks[k];
        painter.drawImage(size.width() * k, 0, clip.frames[f]);
        painter.save();
        painter.translate(size.width() * k + 0.5, 0.5);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::green, 1));
        painter.drawPolygon(QPolygonF(clip.annotation(f)));
        painter.setPen(QPen(Qt::magenta, 1));
        for (const QList<QPointF> &o : clip.truth[f].occluders)
            painter.drawPolygon(QPolygonF(o));
        painter.setPen(QPen(Qt::red, 3));
        for (const QPointF &p : clip.annotation(f))
            painter.drawPoint(p);
        painter.restore();
    }
    painter.end();
    sheet.save(folder + QLatin1Char('/') + clip.name + QStringLiteral(".png"));
}

} // namespace Evaluation
