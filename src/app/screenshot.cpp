// Renders the main window as a newcomer sees it during work, for the README:
// the sample clip opened, two layers outlined in code and tracked, one
// selected, offscreen. Usage: movarin-screenshot <frame folder> <output.png>
#include "layertracking.h"
#include "layerstyle.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// A layer outlined at frame `start` alone, as drawing it leaves it.
LayerObject outlined(int numFrames, const QList<QPointF> &points, int start, double depth,
                     const QString &name)
{
    LayerObject layer;
    layer.initNew(numFrames, start, points.first(), 0);
    layer.contours[start].setPoints(points);
    layer.contours[start].setAllLabeled(true);
    layer.globalLabel[start] = true;
    layer.depth.fill(depth);
    layer.name = name;
    return layer;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: movarin-screenshot <frame folder> <output.png>\n");
        return 2;
    }
    MainWindow window;
    window.resize(1200, 800);
    window.show();

    VideoLabeling *c = window.controller();
    if (!window.openFolderPath(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "no frames in %s\n", argv[1]);
        return 1;
    }
    // Both layers outlined in one frame and tracked by the robust tracker,
    // as a first annotation goes.
    const int n = c->numFrames();
    QList<LayerObject> layers{
        outlined(n, {{102, 120}, {81, 156}, {39, 156}, {18, 120}, {39, 84}, {81, 84}}, 0, 120,
                 QStringLiteral("hexagon")),
        outlined(n, {{271, 119}, {361, 119}, {361, 179}, {271, 179}}, 4, 40,
                 QStringLiteral("box"))};
    // The colours layers drawn in the window get.
    for (int i = 0; i < layers.size(); ++i)
        layers[i].colour = defaultLayerColour(i);
    QStringList paths;
    for (const QString &name : std::as_const(c->sequence().fileList))
        paths << c->sequence().folder + name;
    trackLayer(layers, 0, paths, 0, true, std::min(24, n - 1), TrackingMode::Robust, {});
    trackLayer(layers, 1, paths, 4, true, std::min(20, n - 5), TrackingMode::Robust, {});
    c->setLayers(layers);
    emit c->layersChanged();
    c->gotoFrame(14);
    c->selectLayer(0);
    // Grabbed once the event loop has laid out and painted the window.
    const QString output = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, &window, [&window, output] {
        if (!window.grab().save(output)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
