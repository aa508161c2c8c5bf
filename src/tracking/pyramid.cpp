// ImPyramid and LevelWindow (filters.h): the pyramid of a frame or of the part of it around a
// contour, and the windowed levels computed where the tracker reads them.
#include "filters.h"

#include "diagnostics.h"
#include "pyramidlevels.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

using namespace PyramidLevels;

void ImPyramid::build(const Image<unsigned char> &image, int newLevelCount)
{
    build(image, newLevelCount, 0, 0, image.width, image.height);
}

// Three-channel frames go to buildByRows, which works on a few rows at a time and may leave the
// finest levels to computeWindow; other channel counts take the whole-image steps below. The
// rectangle must lie inside the image, because the rows are addressed from it without clamping.
void ImPyramid::build(const Image<unsigned char> &image, int newLevelCount, int left, int top,
                      int width, int height)
{
    // Every element of every level, derivative and intermediate image is rewritten below, so
    // images left from an earlier build are reused rather than freed or cleared.
    levelCount = std::max(newLevelCount, 0);
    if (image.channels == 3) {
        buildByRows(image, left, top, width, height);
        return;
    }
    for (auto *images :
         {&levels, &dxLevels, &dyLevels, &bases, &smoothedLevels, &greys, &laplacians})
        images->resize(levelCount);
    if (levelCount == 0)
        return;

    // Level 0's colour: the frame's values divided by 255.
    Image<double> &first = bases[0];
    first.reshape(width, height, image.channels);
    first.forwardDifference = image.forwardDifference;
    first.holdsDerivative = image.holdsDerivative;
    if (first.data && image.data) {
        // Each of the 256 quotients computed once, with the same division.
        static const auto unitValues = [] {
            std::array<double, 256> values{};
            for (int v = 0; v < 256; ++v)
                values[v] = static_cast<double>(v) / 255.0;
            return values;
        }();
        const size_t rowElements = static_cast<size_t>(width) * image.channels;
        for (int y = 0; y < height; ++y) {
            // The source steps by the frame's width, the destination by the rectangle's. In a
            // one-channel frame 640 wide with left 10 and top 2, row 0 starts at element 2 * 640 +
            // 10 = 1290.
            const unsigned char *from =
                image.data + (static_cast<size_t>(top + y) * image.width + left) * image.channels;
            double *to = first.data + y * rowElements;
            for (size_t e = 0; e < rowElements; ++e)
                to[e] = unitValues[from[e]];
        }
    }
    // Level j needs bases[j], which the pass before wrote, so the levels are built from fine to
    // coarse. The next colour is halved from the smoothed image and not from levels[j], which
    // already carries the Laplacian as an extra channel.
    for (int j = 0; j < levelCount; ++j) {
        const Image<double> &base = bases[j];
        Image<double> &smoothed = smoothedLevels[j];
        Image<double> &grey = greys[j];
        Image<double> &laplacian = laplacians[j];
        base.smooth3x3(smoothed, pyramidSmoothing);
        smoothed.toGrey(grey);
        if (laplacian.width != grey.width || laplacian.height != grey.height
            || laplacian.channels != 1)
            laplacian.reshape(grey.width, grey.height, 1);
        if (laplacian.data && grey.data)
            laplacianOfFinite(grey.data, laplacian.data, grey.width, grey.height);
        base.appendChannels(laplacian, levels[j]);
        levels[j].forwardDifference = false;
        levelDerivatives(levels[j], dxLevels[j], dyLevels[j]);
        if (j + 1 < levelCount)
            halveSmoothedLevel(smoothed, bases[j + 1]);
    }
}

// The order of the steps matters: the sizes are recorded first, the stored images are shaped from
// them, and then the colour of the first stored level is written into its image, where
// buildStoredLevels picks it up.
void ImPyramid::buildByRows(const Image<unsigned char> &image, int left, int top, int width,
                            int height)
{
    for (auto *images : {&levels, &dxLevels, &dyLevels})
        images->resize(levelCount);
    // The whole-image path's intermediates are not needed here.
    for (auto *images : {&bases, &smoothedLevels, &greys, &laplacians})
        images->clear();
    windowed = 0;
    // Drops the frame of an earlier build, so that computeWindow cannot read it when this build
    // keeps all its levels whole.
    windowFrame = nullptr;
    recordLevelSizes(width, height);
    if (levelCount == 0)
        return;

    const std::array<double, 9> kernel = pyramidSmoothingKernel();
    const double *smoothing = kernel.data();
    // A negative windowAbovePixels turns windowing off, and an area equal to the limit still
    // stores everything. The product is taken in 64 bits so that large frames don't overflow int.
    // There must be more levels than windowed ones, because startWindowedLevels writes into the
    // first stored level.
    const bool windowing = windowAbovePixels >= 0
                           && qint64(width) * height > qint64(windowAbovePixels)
                           && levelCount > windowedLevelCount && image.data;
    const int firstStored = windowing ? windowedLevelCount : 0;
    shapeStoredLevels(firstStored);
    // Whether the first stored level's colour has been written (by the level before it).
    bool colourReady = true;
    if (windowing)
        colourReady = startWindowedLevels(image, left, top, width, height, smoothing);
    else
        secondColour.release();
    buildStoredLevels(image, left, top, firstStored, colourReady, smoothing);
}

// Keeps the dimensions of all levels apart from their images, since windowed levels have no image
// to ask. Halving drops the fraction: 5 x 3 gives 2 x 1 and then 1 x 0, which is recorded as 0 x
// 0.
void ImPyramid::recordLevelSizes(int width, int height)
{
    widths.assign(levelCount, 0);
    heights.assign(levelCount, 0);
    int levelWidth = width;
    int levelHeight = height;
    for (int j = 0; j < levelCount; ++j) {
        // An empty level has no rows either, as an empty image.
        const bool empty = levelWidth <= 0 || levelHeight <= 0;
        widths[j] = empty ? 0 : levelWidth;
        heights[j] = empty ? 0 : levelHeight;
        levelWidth = static_cast<int>(levelWidth * 0.5);
        levelHeight = static_cast<int>(levelHeight * 0.5);
    }
}

void ImPyramid::shapeStoredLevels(int firstStored)
{
    for (int j = 0; j < levelCount; ++j) {
        Image<double> &level = levels[j];
        // Windowed levels give up their memory, including what an earlier build stored. The others
        // get four channels, three of colour and one for the Laplacian, and are reshaped only if
        // their shape differs.
        if (j < firstStored) {
            for (Image<double> *unused : {&levels[j], &dxLevels[j], &dyLevels[j]})
                unused->release();
            continue;
        }
        if (level.width != widths[j] || level.height != heights[j] || level.channels != 4)
            level.reshape(widths[j], heights[j], 4);
        level.forwardDifference = false;
    }
}

bool ImPyramid::startWindowedLevels(const Image<unsigned char> &image, int left, int top, int width,
                                    int height, const double *smoothing)
{
    windowed = windowedLevelCount;
    // Only the address is kept: level 0 windows are computed from the frame later, so the caller
    // must keep it alive and unchanged for as long as windows are asked for.
    windowFrame = &image;
    windowFrameLeft = left;
    windowFrameTop = top;
    // Level 1's colour from the frame, level 2's from level 1's.
    if (secondColour.width != widths[1] || secondColour.height != heights[1]
        || secondColour.channels != 3)
        secondColour.reshape(widths[1], heights[1], 3);
    if (secondColour.data)
        halveFrameByRows(image, left, top, width, height, smoothing, secondColour, rowScratch,
                         colourRows);
    // Level 2's image must already be shaped here, as its first three channels receive the colour.
    // Its Laplacian and derivatives follow in buildStoredLevels. If either image has no data,
    // false is returned and the stored levels are not computed.
    const bool colourReady = secondColour.data && levels[2].data;
    if (colourReady)
        halveColourByRows(secondColour, smoothing, levels[2], rowScratch);
    return colourReady;
}

// Builds the stored levels in order, each one handing its halved colour to the next through that
// level's own image. One level that cannot be built therefore stops the computation of all that
// follow, though their derivative images are still shaped.
void ImPyramid::buildStoredLevels(const Image<unsigned char> &image, int left, int top,
                                  int firstStored, bool colourReady, const double *smoothing)
{
    for (int j = firstStored; j < levelCount; ++j) {
        Image<double> &level = levels[j];
        Image<double> &dx = dxLevels[j];
        Image<double> &dy = dyLevels[j];
        const int levelWidth = level.width;
        const int levelHeight = level.height;
        for (Image<double> *out : {&dx, &dy}) {
            if (out->width != levelWidth || out->height != levelHeight || out->channels != 4)
                out->reshape(levelWidth, levelHeight, 4);
            out->holdsDerivative = true;
        }
        // Null at the last level and before a level without data; the row builders then skip
        // writing a halved colour.
        Image<double> *next = j + 1 < levelCount && levels[j + 1].data ? &levels[j + 1] : nullptr;
        const bool ready = levelWidth > 0 && levelHeight > 0 && level.data && dx.data && dy.data;
        // Level 0 takes its colour straight from the frame and so needs image.data; a later level
        // needs the colour written into it beforehand.
        const bool built = ready && colourReady && (j > 0 || image.data);
        if (built && j == 0)
            buildFirstLevelByRows(image, left, top, levelWidth, levelHeight, smoothing, level, dx,
                                  dy, next, rowScratch, colourRows);
        else if (built)
            buildLevelByRows(smoothing, level, dx, dy, next, rowScratch, colourRows);
        // Level j + 1's colour is written when level j is built with a next level.
        colourReady = built && next;
    }
}

// The recorded sizes come first because a windowed level's image is released and would report
// nothing useful. The images are asked only when no size was recorded for the index, and an index
// outside both gives 0.
int ImPyramid::levelWidth(int level) const
{
    return level >= 0 && level < static_cast<int>(widths.size())   ? widths[level]
           : level >= 0 && level < static_cast<int>(levels.size()) ? levels[level].width
                                                                   : 0;
}

int ImPyramid::levelHeight(int level) const
{
    return level >= 0 && level < static_cast<int>(heights.size())  ? heights[level]
           : level >= 0 && level < static_cast<int>(levels.size()) ? levels[level].height
                                                                   : 0;
}

// Computes the rectangle of a windowed level into the three output images. The rectangle must lie
// inside the level. For a level that is not windowed, the outputs are shaped but their values are
// not computed.
void ImPyramid::computeWindow(int level, int left, int top, int width, int height,
                              Image<double> &levelOut, Image<double> &dxOut,
                              Image<double> &dyOut) const
{
    for (Image<double> *out : {&levelOut, &dxOut, &dyOut}) {
        if (out->width != width || out->height != height || out->channels != 4)
            out->reshape(width, height, 4);
    }
    levelOut.forwardDifference = false;
    dxOut.holdsDerivative = true;
    dyOut.holdsDerivative = true;
    if (!levelOut.data || !dxOut.data || !dyOut.data || !isWindowed(level))
        return;
    // A value of the derivatives depends on the level image two pixels away, which depends on
    // the colour two pixels further: the rectangle is computed with four pixels more on every
    // side (as far as the level reaches), where its own borders are repeated instead of the
    // level's, and then cut out.
    const int W = widths[level];
    const int H = heights[level];
    // With left 10, width 20 and W 100 the region starts at 6 and ends before 34, so it is 28
    // wide. With left 2 it starts at 0 and ends before 26; there the region's border is the
    // level's own, and repeating it is right.
    const int regionLeft = std::max(left - 4, 0);
    const int regionTop = std::max(top - 4, 0);
    const int regionWidth = std::min(left + width + 4, W) - regionLeft;
    const int regionHeight = std::min(top + height + 4, H) - regionTop;
    // The region images and row buffers are members reused between calls, although the method is
    // const, so calls on the same pyramid must not overlap.
    for (Image<double> *region : {&regionLevel, &regionDx, &regionDy}) {
        if (region->width != regionWidth || region->height != regionHeight || region->channels != 4)
            region->reshape(regionWidth, regionHeight, 4);
    }
    if (!regionLevel.data || !regionDx.data || !regionDy.data)
        return;
    const std::array<double, 9> kernel = pyramidSmoothingKernel();
    if (level == 0) {
        if (!windowFrame || !windowFrame->data)
            return;
        // The region is counted from the corner of the part the pyramid was built from, so that
        // part's place in the frame is added. No next level is passed, as a window feeds none.
        buildFirstLevelByRows(*windowFrame, windowFrameLeft + regionLeft,
                              windowFrameTop + regionTop, regionWidth, regionHeight, kernel.data(),
                              regionLevel, regionDx, regionDy, nullptr, windowRows,
                              windowColourRows);
    } else {
        if (!secondColour.data)
            return;
        // The other windowed level starts from level 1's colour, which startWindowedLevels stored
        // whole.
        buildColourPartByRows(secondColour, regionLeft, regionTop, regionWidth, regionHeight,
                              kernel.data(), regionLevel, regionDx, regionDy, windowRows);
    }
    const size_t rowElements = static_cast<size_t>(width) * 4;
    for (const auto &[from, to] : {std::pair{&regionLevel, &levelOut}, std::pair{&regionDx, &dxOut},
                                   std::pair{&regionDy, &dyOut}}) {
        for (int y = 0; y < height; ++y) {
            // Skips the extra pixels above and to the left. In the example with left 2 the region
            // starts at 0, so each copied row begins 2 pixels, or 8 values, into the region's row.
            const double *row =
                from->data
                + (static_cast<size_t>(top - regionTop + y) * regionWidth + (left - regionLeft))
                      * 4;
            std::copy(row, row + rowElements, to->data + y * rowElements);
        }
    }
}

// The level's size is read once, and around() doesn't check whether the pyramid has changed since.
// After the pyramid is rebuilt, a new LevelWindow is needed.
LevelWindow::LevelWindow(const ImPyramid &source, int levelIndex)
    : width(source.levelWidth(levelIndex))
    , height(source.levelHeight(levelIndex))
    , pyramid(source)
    , level(levelIndex)
{}

// Returns a part that covers the patch around (x, y), computing a new one only when the held one
// doesn't reach far enough. The result is a member, so a later call may replace its contents.
const LevelPart &LevelWindow::around(double x, double y, int radius)
{
    // Coordinates far outside (or not numbers) blend no pixel; any part will do for them.
    const auto cell = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::floor(std::clamp(v, -1e8, 1e8))) : 0;
    };
    const int column = cell(x);
    const int row = cell(y);
    // For x = 50.3 and radius 5 the columns run from 44 to 57. Bilinear sampling of the patch
    // reaches from 45 to 56, which leaves one column to spare on either side.
    const int left = std::clamp(column - radius - 1, 0, std::max(width - 1, 0));
    const int right = std::clamp(column + radius + 2, 0, std::max(width - 1, 0));
    const int top = std::clamp(row - radius - 1, 0, std::max(height - 1, 0));
    const int bottom = std::clamp(row + radius + 2, 0, std::max(height - 1, 0));
    // The extent comes from levelImage because part.width and part.height hold the size of the
    // whole level. right and bottom are the last pixels needed, hence the strict comparison.
    const bool held = part.level && left >= part.left && top >= part.top
                      && right < part.left + levelImage.width
                      && bottom < part.top + levelImage.height;
    if (!held && width > 0 && height > 0) {
        // Room for the point to move between calls without a new computation. In a level 200 wide,
        // columns 44 to 57 grow to 28 to 73, and with the same radius the window then serves any
        // point whose column is from 34 to 66.
        constexpr int room = 16;
        const int partLeft = std::max(left - room, 0);
        const int partTop = std::max(top - room, 0);
        const int partRight = std::min(right + room, width - 1);
        const int partBottom = std::min(bottom + room, height - 1);
        pyramid.computeWindow(level, partLeft, partTop, partRight - partLeft + 1,
                              partBottom - partTop + 1, levelImage, dxImage, dyImage);
        part = LevelPart::whole(levelImage, dxImage, dyImage);
        // The part stands for the whole level: it carries the level's dimensions, while left and
        // top say where the held images lie in it.
        part.width = width;
        part.height = height;
        part.left = partLeft;
        part.top = partTop;
    }
    return part;
}

// Reports an index outside the pyramid and replaces it with the nearest end, so that the caller
// carries on with another level instead of stopping.
int ImPyramid::checkLevel(int level) const
{
    if (level < 0) {
        TrackingDiagnostics::writeLine("Error: the level is small than 0 when accessing ImPyramid");
        level = 0;
    }
    if (level >= levelCount) {
        TrackingDiagnostics::writeLine(
            QByteArray("Error: the level is bigger than the total number of levels ")
            + QByteArray::number(levelCount) + QByteArray(" of ImPyramid"));
        return levelCount - 1;
    }
    return level;
}

int pyramidCropMargin(int levelCount, int extraMargin)
{
    // 2^(levelCount - 1) + 4, at most 40; the shift is bounded so that it stays defined.
    const int exponent = std::clamp(levelCount - 1, 0, 6);
    // Four levels give 8 + 4 = 12 and six give 32 + 4 = 36; seven would give 68 and are held to
    // 40. The extra margin is added after the cap, so the sum may exceed 40.
    return std::min((1 << exponent) + 4, 40) + extraMargin;
}

// Returns the frame position of the pyramid's first pixel. A caller subtracts it from frame
// coordinates to get level 0 coordinates; it is (0, 0) when the whole frame was used.
QPoint buildPyramidAroundContour(ImPyramid &pyramid, const Image<unsigned char> &image,
                                 const QList<QPointF> &points, int levelCount, int extraMargin)
{
    if (points.isEmpty()) {
        pyramid.build(image, levelCount);
        return QPoint(0, 0);
    }
    const int margin = pyramidCropMargin(levelCount, extraMargin);
    int minX = truncatedCoordinate(points.first().x());
    int maxX = minX;
    int minY = truncatedCoordinate(points.first().y());
    int maxY = minY;
    for (const QPointF &p : points) {
        const int x = truncatedCoordinate(p.x());
        const int y = truncatedCoordinate(p.y());
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Both ends of the box are inclusive. Points from x 100 to 140 with margin 12 in a frame 640
    // wide give 88 to 152, and so a width of 152 - 88 + 1 = 65 in the build call below.
    const int left = std::max(minX - margin, 0);
    const int right = std::min(maxX + margin, image.width - 1);
    const int top = std::max(minY - margin, 0);
    const int bottom = std::min(maxY + margin, image.height - 1);

    const bool wholeFrame =
        left == 0 && right == image.width - 1 && top == 0 && bottom == image.height - 1;
    // A box that misses the frame leaves no rectangle to crop; the whole frame is used then.
    const bool missesFrame =
        left > right || top > bottom || left >= image.width || top >= image.height;
    if (wholeFrame || missesFrame) {
        pyramid.build(image, levelCount);
        return QPoint(0, 0);
    }
    pyramid.build(image, levelCount, left, top, right - left + 1, bottom - top + 1);
    return QPoint(left, top);
}
