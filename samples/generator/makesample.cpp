// Writes the sample clip under samples/crossing: textured objects moving over a
// textured background and passing in front of each other. Deterministic, so
// the committed frames can be made again byte for byte with the same Qt build:
//
//     movarin_make_sample samples/crossing
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

#include <cmath>
#include <random>

namespace {

constexpr int Width = 400;
constexpr int Height = 300;
constexpr int Frames = 60;

// Smooth random texture: white noise blurred by repeated down- and up-scaling,
// plus fine noise, tinted with `tint`.
QImage texture(int w, int h, QColor tint, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> byte(0, 255);
    QImage coarse(w / 8, h / 8, QImage::Format_RGB32);
    for (int y = 0; y < coarse.height(); ++y)
        for (int x = 0; x < coarse.width(); ++x) {
            const int v = byte(rng);
            coarse.setPixel(x, y, qRgb(v, v, v));
        }
    QImage smooth = coarse.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(w, h, QImage::Format_RGB32);
    std::uniform_int_distribution<int> fine(-25, 25);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = (qRed(smooth.pixel(x, y)) + fine(rng)) / 255.0;
            auto channel = [v](int c) {
                return qBound(0, int(c * (0.35 + 0.9 * v)), 255);
            };
            out.setPixel(x, y,
                         qRgb(channel(tint.red()), channel(tint.green()), channel(tint.blue())));
        }
    return out;
}

QPolygonF regularPolygon(int corners, double radius)
{
    QPolygonF polygon;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * M_PI * i / corners;
        polygon << QPointF(radius * std::cos(a), radius * std::sin(a));
    }
    return polygon;
}

struct Mover
{
    QPolygonF shape;  // around the origin
    QImage pattern;   // texture that moves with the shape
    QPointF start;    // centre in frame 0, image pixels
    QPointF velocity; // pixels per frame
    double spin;      // degrees per frame
};

void drawMover(QPainter &painter, const Mover &m, int frame)
{
    const QPointF centre = m.start + frame * m.velocity;
    painter.save();
    painter.translate(centre);
    painter.rotate(m.spin * frame);
    QPainterPath path;
    path.addPolygon(m.shape);
    path.closeSubpath();
    painter.setClipPath(path);
    painter.drawImage(QPointF(-m.pattern.width() / 2.0, -m.pattern.height() / 2.0), m.pattern);
    painter.setClipping(false);
    painter.setPen(QPen(QColor(20, 20, 20), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: movarin_make_sample <output folder>" << Qt::endl;
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot create " << folder << Qt::endl;
        return 1;
    }

    std::mt19937 rng(20261215);
    const QImage background = texture(Width, Height, QColor(120, 170, 110), rng);

    // Far to near: the hexagon crosses behind the box, the triangle in front of both.
    const Mover movers[] = {
        {regularPolygon(6, 42), texture(100, 100, QColor(230, 140, 60), rng), QPointF(60, 120),
         QPointF(4.5, 0.6), 1.5},
        {QPolygonF({QPointF(-45, -30), QPointF(45, -30), QPointF(45, 30), QPointF(-45, 30)}),
         texture(110, 110, QColor(90, 120, 230), rng), QPointF(330, 150), QPointF(-3.5, -0.3), 0},
        {regularPolygon(3, 38), texture(90, 90, QColor(220, 80, 160), rng), QPointF(120, 270),
         QPointF(2.5, -2.2), -2.0},
    };

    for (int frame = 0; frame < Frames; ++frame) {
        QImage image = background;
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Mover &m : movers)
            drawMover(painter, m, frame);
        painter.end();
        const QString name =
            QStringLiteral("%1/frame%2.jpg").arg(folder).arg(frame, 3, 10, QLatin1Char('0'));
        if (!image.save(name, "JPG", 88)) {
            QTextStream(stderr) << "cannot write " << name << Qt::endl;
            return 1;
        }
    }
    return 0;
}
