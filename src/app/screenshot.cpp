// Renders the main window as a newcomer sees it during work, for the README:
// the sample clip opened, two layers made in code, one selected,
// offscreen. Usage: movarin-screenshot <frame folder> <output.png>
#include "mainwindow.h"
#include "layerstyle.h"
#include "videolabeling.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

LayerObject polygon(int numFrames, const QList<QPointF> &points, int start, int end, double depth,
                    const QString &name)
{
    LayerObject layer;
    layer.initNew(numFrames, start, points.first(), 0);
    layer.contours[start].setPoints(points);
    layer.contours[start].setAllLabeled(true);
    layer.replicateTo(end);
    for (int f = start; f <= end; f += 8)
        layer.globalLabel[f] = true;
    for (int f = start + 1; f <= end; ++f)
        layer.tracked[f] = f % 8 != 0;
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
    const int n = c->numFrames;
    QList<LayerObject> layers{
        polygon(n, {{138, 136}, {107, 165}, {67, 153}, {58, 112}, {89, 83}, {129, 95}}, 0, n / 2,
                120, QStringLiteral("hexagon")),
        polygon(n, {{258, 119}, {348, 119}, {348, 179}, {258, 179}}, 4, n - 1, 40,
                QStringLiteral("box"))};
    // The colours layers drawn in the window get.
    for (int i = 0; i < layers.size(); ++i)
        layers[i].colour = defaultLayerColour(i);
    c->setLayers(layers);
    emit c->layersChanged();
    c->gotoFrame(9);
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
