/*
 * Turns a contour into per-point templates on several pyramid levels: an image patch around each
 * point and, on request, a weight map. ContourPatchPyramid scales the points for each level, takes
 * the patches, and has ContourPatchLevel run one ObjectWeightMapper over the points. The mapper
 * shifts the polygon into the patch frame and passes it through PolygonMask (rasterise, dilate,
 * toImage) before smoothing and weighting it. The mask and the mapper reuse their buffers between
 * calls, so one instance must not be shared by concurrent calls. A later blend changes patch
 * values only, and needs both pyramids built first.
 */
#include "contourtemplates.h"

#include "filters.h"

#include <algorithm>

namespace {

// Smoothing parameter applied to the grown polygon mask of a weight map.
constexpr double weightMaskSmoothing = 3;

// patch = rate * incoming + (1 - rate) * patch, element by element, compiled for the
// processor's vector units.
MOVARIN_VECTOR_CLONES
void blendElements(double *__restrict patch, const double *__restrict incoming, int count,
                   double rate)
{
    // The __restrict qualifiers promise that the two arrays do not overlap. With rate 0.25, an old
    // value of 8 and an incoming 4 give 0.25 * 4 + 0.75 * 8 = 7.
    for (int e = 0; e < count; ++e)
        patch[e] = rate * incoming[e] + (1 - rate) * patch[e];
}

} // namespace

// Counts the edges crossed strictly to the left of x on the row y; an odd count means inside. Each
// edge runs from vertex i back to its predecessor, with vertex 0 joined to the last one, so the
// caller need not repeat the first point.
bool pointInPolygon(double x, double y, int n, const double *xs, const double *ys)
{
    bool inside = false;
    for (int i = 0; i < n; ++i) {
        const int j = i == 0 ? n - 1 : i - 1;
        // An edge includes its larger y and excludes its smaller one, so a vertex shared by an
        // upper and a lower edge is counted once. A horizontal edge satisfies neither half, which
        // keeps the division below from having a zero divisor.
        if ((ys[i] < y && y <= ys[j]) || (ys[j] < y && y <= ys[i])) {
            if (xs[i] + (y - ys[i]) / (ys[j] - ys[i]) * (xs[j] - xs[i]) < x)
                inside = !inside;
        }
    }
    return inside;
}

// The initialisers depend on the members' declaration order: rowBytes needs width, and bits needs
// rowBytes and height. A width of 33 gives 4 * (64 / 32) = 8 bytes a row.
PolygonMask::PolygonMask(int maskWidth, int maskHeight)
    : width(std::max(maskWidth, 0))
    , height(std::max(maskHeight, 0))
    , pixelCount(width * height)
    , rowBytes(4 * ((width + 31) / 32))
    , bits(static_cast<size_t>(rowBytes) * height, 0xFF)
{}

// There is no bounds check: x must lie in 0 .. width - 1 and y in 0 .. height - 1.
bool PolygonMask::isSet(int x, int y) const
{
    return bits[static_cast<size_t>(y) * rowBytes + x / 8] & (0x80 >> (x % 8));
}

void PolygonMask::rasterise(int n, const double *xs, const double *ys)
{
    std::fill(bits.begin(), bits.end(), 0);
    if (n <= 0)
        return;
    int minX = truncatedCoordinate(xs[0]);
    int maxX = minX;
    int minY = truncatedCoordinate(ys[0]);
    int maxY = minY;
    for (int i = 1; i < n; ++i) {
        minX = std::min(minX, truncatedCoordinate(xs[i]));
        maxX = std::max(maxX, truncatedCoordinate(xs[i]));
        minY = std::min(minY, truncatedCoordinate(ys[i]));
        maxY = std::max(maxY, truncatedCoordinate(ys[i]));
    }
    // Pixels outside this box stay cleared. The two-pixel margin makes up for the box being taken
    // from whole-number coordinates. A polygon wholly off the mask gives an empty range: with
    // height 11 and minY 50, firstRow is 48 and lastRow 10, so no row is visited.
    const int firstRow = std::max(minY - 2, 0);
    const int lastRow = std::min(maxY + 2, height - 1);
    const int firstColumn = std::max(minX - 2, 0);
    const int lastColumn = std::min(maxX + 2, width - 1);

    // Only edges that span part of the rows [firstRow, lastRow] can cross one of them; for a
    // mask much smaller than the polygon (a weight map's patch) these are a few of the n.
    // An edge with both ends at or below the first row, or both above the last row, never
    // satisfies the crossing test below for any of these rows.
    spanning.clear();
    for (int i = 0; i < n; ++i) {
        const int j = i == 0 ? n - 1 : i - 1;
        const double low = std::min(ys[i], ys[j]);
        const double high = std::max(ys[i], ys[j]);
        if (low < lastRow && high >= firstRow)
            spanning.push_back(i);
    }

    // Row by row: the edge crossings of the row are those pointInPolygon would count, with the
    // same arithmetic, so a pixel is set exactly when pointInPolygon(x, y) holds; the cost is
    // one pass over the spanning edges per row instead of over all edges per pixel.
    for (int row = firstRow; row <= lastRow; ++row) {
        const double y = row;
        crossings.clear();
        for (const int i : spanning) {
            const int j = i == 0 ? n - 1 : i - 1;
            if ((ys[i] < y && y <= ys[j]) || (ys[j] < y && y <= ys[i]))
                crossings.push_back(xs[i] + (y - ys[i]) / (ys[j] - ys[i]) * (xs[j] - xs[i]));
        }
        if (crossings.empty())
            continue;
        // Sorting lets one forward sweep replace a count per pixel: passed only grows as the
        // column does. Crossings at 2.5 and 6 set columns 3 to 6, because 6 < 6 is false and the
        // second crossing is passed only at column 7.
        std::sort(crossings.begin(), crossings.end());
        size_t passed = 0;
        unsigned char *rowBits = bits.data() + static_cast<size_t>(row) * rowBytes;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const double x = column;
            while (passed < crossings.size() && crossings[passed] < x)
                ++passed;
            if (passed % 2 == 1)
                rowBits[column / 8] |= static_cast<unsigned char>(0x80 >> (column % 8));
        }
    }
}

void PolygonMask::dilate()
{
    if (bits.empty())
        return;
    scratch.resize(bits.size());
    // Horizontal pass into the scratch copy: each set pixel also sets its left and right
    // neighbours, across byte borders but never across rows. The leftmost pixel of a byte is
    // its most significant bit.
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = bits.data() + static_cast<size_t>(y) * rowBytes;
        unsigned char *out = scratch.data() + static_cast<size_t>(y) * rowBytes;
        for (int b = 0; b < rowBytes; ++b) {
            unsigned int v = row[b];
            // A left shift reaches the pixel to the left and a right shift the one to the right:
            // 0x10 becomes 0x38. Bits pushed out of the byte are lost here, so the two tests below
            // fetch them from the neighbouring bytes.
            unsigned int grown = v | (v << 1) | (v >> 1);
            if (b > 0 && (row[b - 1] & 0x01))
                grown |= 0x80;
            if (b + 1 < rowBytes && (row[b + 1] & 0x80))
                grown |= 0x01;
            out[b] = static_cast<unsigned char>(grown & 0xFF);
        }
    }
    // Vertical pass: each row of the copy is OR-ed into its own row and the rows above and
    // below.
    std::copy(scratch.begin(), scratch.end(), bits.begin());
    // Reads come from scratch and writes go to bits. Reading bits instead would carry a row just
    // grown into the next one, and a pixel would spread down the whole mask.
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = scratch.data() + static_cast<size_t>(y) * rowBytes;
        if (y > 0) {
            unsigned char *above = bits.data() + static_cast<size_t>(y - 1) * rowBytes;
            for (int b = 0; b < rowBytes; ++b)
                above[b] |= row[b];
        }
        if (y + 1 < height) {
            unsigned char *below = bits.data() + static_cast<size_t>(y + 1) * rowBytes;
            for (int b = 0; b < rowBytes; ++b)
                below[b] |= row[b];
        }
    }
}

template<typename T>
void PolygonMask::toImageImpl(Image<T> &out, T setValue) const
{
    // The loop below writes set pixels only, so it relies on the buffer holding zeros by then; a
    // reused image would otherwise keep pixels of the previous mask.
    if (out.width != width || out.height != height || out.channels != 1)
        out.create(width, height, 1);
    else
        out.fillZero();
    if (!out.data)
        return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (isSet(x, y))
                out.data[static_cast<size_t>(y) * width + x] = setValue;
}

void PolygonMask::toImage(Image<double> &out) const
{
    toImageImpl(out, 1.0);
}

void PolygonMask::toImage(Image<unsigned char> &out) const
{
    // The type is spelled out because 255 is an int, and deducing T from both arguments would
    // conflict.
    toImageImpl<unsigned char>(out, 255);
}

// patchRadius is declared before mask and so is already clamped when the mask is sized; a negative
// radius gives a 1 x 1 patch.
ObjectWeightMapper::ObjectWeightMapper(int radius, double sigma)
    : patchRadius(std::max(radius, 0))
    , mask(2 * patchRadius + 1, 2 * patchRadius + 1)
{
    gaussianKernel(gaussian, patchRadius, sigma);
}

double ObjectWeightMapper::build(const QList<QPointF> &points, int k, int imageWidth,
                                 int imageHeight, Image<double> &out)
{
    const int r = patchRadius;
    const int side = 2 * r + 1;
    const int n = static_cast<int>(points.size());
    const double xk = points[k].x();
    const double yk = points[k].y();
    xs.resize(n);
    ys.resize(n);
    // The shift puts point k at the patch's centre (r, r). With r = 5 and point k at x = 100.3, a
    // contour point at 103.3 lands at 8.
    for (int j = 0; j < n; ++j) {
        xs[j] = points[j].x() - xk + r;
        ys[j] = points[j].y() - yk + r;
    }
    mask.rasterise(n, xs.data(), ys.data());
    mask.dilate();
    mask.toImage(maskImage);
    maskImage.smooth3x3(out, weightMaskSmoothing);
    if (!out.data)
        return 0;

    double sum = 0;
    const double *g = gaussian.constData();
    for (int m = -r; m <= r; ++m) {
        const double y = yk + m;
        // The limit is the last pixel's coordinate, not the width. In an image 100 wide with xk =
        // 97.5, the column l = 1 (98.5) keeps its weight and l = 2 (99.5) gets zero.
        const bool rowInside = y >= 0 && y <= imageHeight - 1;
        for (int l = -r; l <= r; ++l) {
            const double x = xk + l;
            const int index = (m + r) * side + (l + r);
            if (rowInside && x >= 0 && x <= imageWidth - 1)
                out.data[index] *= g[index];
            else
                out.data[index] = 0;
            sum += out.data[index];
        }
    }
    return sum;
}

void ContourPatchLevel::extractPatches(const Image<double> &levelImage,
                                       const QList<QPointF> &points, int radius)
{
    pointCount = static_cast<int>(points.size());
    patches.resize(pointCount);
    for (int k = 0; k < pointCount; ++k)
        levelImage.extractPatch(patches[k], points[k].x(), points[k].y(), radius);
}

void ContourPatchLevel::computeWeights(const Image<double> &levelImage,
                                       const QList<QPointF> &points, int radius, double sigma)
{
    computeWeights(levelImage.width, levelImage.height, points, radius, sigma);
}

void ContourPatchLevel::computeWeights(int imageWidth, int imageHeight,
                                       const QList<QPointF> &points, int radius, double sigma)
{
    pointCount = static_cast<int>(points.size());
    weights.resize(pointCount);
    // One mapper serves all points of the level, so the Gaussian is computed once.
    ObjectWeightMapper mapper(radius, sigma);
    for (int k = 0; k < pointCount; ++k) {
        Image<double> &map = weights[k];
        double sum = mapper.build(points, k, imageWidth, imageHeight, map);
        // A map without any weight is divided by 1 and stays zero; dividing by 0 would fill it
        // with NaN.
        if (sum == 0)
            sum = 1;
        for (int i = 0; i < map.elementCount; ++i)
            map.data[i] /= sum;
    }
}

void ContourPatchPyramid::build(const ImPyramid &pyramid, const QList<QPointF> &points)
{
    buildLevels(pyramid, points, true);
}

void ContourPatchPyramid::buildPatches(const ImPyramid &pyramid, const QList<QPointF> &points)
{
    buildLevels(pyramid, points, false);
}

// Without weights, the maps of an earlier build stay as they are, even if the number of points has
// changed since; the caller has to keep the same contour points.
void ContourPatchPyramid::buildLevels(const ImPyramid &pyramid, const QList<QPointF> &points,
                                      bool withWeights)
{
    levelCount = pyramid.levelCount;
    pointCount = static_cast<int>(points.size());
    // Patches and weight maps are rewritten whole, so those of an earlier build are reused.
    levels.resize(levelCount);

    double scale = 1;
    double s = 0;
    QList<QPointF> scaled = points;
    for (int i = 0; i < levelCount; ++i) {
        // The radius shrinks by 2 a level while s halves. With four levels, level 0 has r = 9 and
        // s = 7.2, hence a sigma of 7.7; level 1 has r = 7 and s = 3.6, hence 4.1.
        const int r = patchRadius(levelCount, i);
        if (i == 0) {
            s = r * 4.0 / 5.0;
        } else {
            // Scaled from the original points each time, since scale already holds the whole
            // factor for this level.
            for (int k = 0; k < pointCount; ++k)
                scaled[k] = points[k] * scale;
        }
        const int level = pyramid.checkLevel(i);
        if (pyramid.isWindowed(level)) {
            LevelWindow window(pyramid, level);
            ContourPatchLevel &patches = levels[i];
            // This branch does not go through extractPatches, so it must set the count and size
            // the vector itself; blend reads pointCount to know how many patches there are.
            patches.pointCount = pointCount;
            patches.patches.resize(pointCount);
            for (int k = 0; k < pointCount; ++k) {
                const double x = scaled[k].x();
                const double y = scaled[k].y();
                const LevelPart &part = window.around(x, y, r);
                extractFourChannelPatch(window.levelImage, part.left, part.top, window.width,
                                        window.height, patches.patches[k], x, y, r);
            }
            if (withWeights)
                levels[i].computeWeights(window.width, window.height, scaled, r, s + 0.5);
        } else {
            const Image<double> &levelImage = pyramid.levels[level];
            levels[i].extractPatches(levelImage, scaled, r);
            if (withWeights)
                levels[i].computeWeights(levelImage, scaled, r, s + 0.5);
        }
        scale *= 0.5;
        s *= 0.5;
    }
}

void ContourPatchPyramid::blend(const ContourPatchPyramid &other, double rate)
{
    const int commonLevels = std::min(levelCount, other.levelCount);
    for (int i = 0; i < commonLevels; ++i) {
        ContourPatchLevel &mine = levels[i];
        const ContourPatchLevel &theirs = other.levels[i];
        const int commonPoints = std::min(mine.pointCount, theirs.pointCount);
        for (int k = 0; k < commonPoints; ++k) {
            Image<double> &patch = mine.patches[k];
            const Image<double> &incoming = theirs.patches[k];
            // The element count passed on is that of this patch, so an incoming patch of another
            // shape could be read past its end.
            if (patch.width != incoming.width || patch.height != incoming.height
                || patch.channels != incoming.channels || !patch.data || !incoming.data)
                continue;
            blendElements(patch.data, incoming.data, patch.elementCount, rate);
        }
    }
}
