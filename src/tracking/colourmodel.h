// The colours of a tracked object against those around it, and the outline they draw.
//
// When an object turns, faces it did not show come into view: they move with neither the
// texture the vertices were aligned on nor the background, so a tracker of texture alone keeps
// the outline on the faces it has seen. Their colours, though, are usually the object's own. A
// ColourModel learns, in the run's first frame, a joint histogram of the colours just inside
// the outline and one of those just outside it (16 levels a channel); in a later frame, each
// vertex may then move along its normal to where the object's colours give way to the
// background's (the pixel-wise posterior of the object, as in region-based contour trackers).
// Where the colours do not tell the two apart, nothing moves.
//
// Positions in frame pixels; pixel i is sampled at coordinate i.
#pragma once

#include "image.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <array>
#include <vector>

// The colour bin (0..4095) of every pixel of a frame.
struct ColourBins
{
    int width = 0;
    int height = 0;
    std::vector<quint16> bins;

    // Blue, green and red of a frame of three or more channels; the one level of a grey frame.
    void assign(const Image<unsigned char> &frame);
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

class ColourModel
{
public:
    static constexpr int binCount = 4096;
    // Pixels each side of the outline that the histograms learn from.
    static constexpr int learningBand = 20;
    // How far (pixels) along its normal a vertex looks for the outline, and how many pixels
    // each side of it the step from object to background must hold over.
    static constexpr int searchRange = 24;
    static constexpr int profileWindow = 8;
    // A vertex moves only when the outline lies at least this far (pixels) from it: closer, the
    // texture's alignment is the more precise.
    static constexpr int deadZone = 2;

    // Learns the object inside `contour` and the background outside it, each within
    // learningBand pixels of the outline; pixels under `hidden` (layers in front) count for
    // neither. False, and not ready, when either side has too few pixels.
    bool learn(const ColourBins &frame, const QList<QPointF> &contour,
               const QVector<QList<QPointF>> &hidden);
    bool isReady() const { return ready; }
    void clear() { ready = false; }
    // How well the colours told the two sides apart where they were learnt (0..1), tried on
    // pixels the model was not learnt from.
    double learntSeparation() const { return separation; }

    // The probability, 0..1, that a pixel of colour `bin` belongs to the object (object and
    // background equally likely beforehand).
    float objectPosterior(int bin) const { return posterior[size_t(bin)]; }

    // Where, along each vertex's normal, the colours of `frame` put the outline that `contour`
    // truly has there: the vertices whose outline they show, and how far off they put it.
    // Only those vertices move later.
    void calibrate(const ColourBins &frame, const QList<QPointF> &contour);

    // Moves each vertex i with movable[i] along its outward normal to the outline the colours
    // of `frame` show near it, where the profile across it steps clearly from the object's
    // colours to the background's within searchRange pixels; a vertex closer to that outline
    // than deadZone stays, and so does one whose neighbours on both sides the colours do not
    // move alike (within 2 pixels or half the move). Returns how many vertices moved.
    // `told`, when given, gets how many vertices the colours showed an outline for, and
    // `agreeing` how many of those lay on it already (within deadZone).
    int snapToOutline(const ColourBins &frame, QList<QPointF> &contour,
                      const QList<bool> &movable, int *told = nullptr,
                      int *agreeing = nullptr) const;

private:
    // For each vertex, where the colours put the outline (pixels along its outward normal), NaN
    // where they tell nothing; and the normals.
    void findOutline(const ColourBins &frame, const QList<QPointF> &contour,
                     const QList<bool> &movable, std::vector<double> &found,
                     std::vector<QPointF> &normals) const;
    // Samples of a profile across the outline: half-pixel steps s = k + 0.5 along the normal,
    // k = -reach .. reach - 1; an outline at integer t has the samples k < t inside.
    static constexpr int reach = searchRange + profileWindow;
    static constexpr int samples = 2 * reach;

    bool ready = false;
    std::vector<double> bias; // per vertex of the calibrated contour, NaN: not shown
    double separation = 0;
    std::array<float, binCount> posterior{};
};
