// The text of the layers' frames in the project file's layout: by far most of
// a file of a long clip (a 3.4 GB file of 200 layers over 10,000 frames is
// nearly all frames). The project writer writes the rest through
// XmlTextWriter and takes the frames from here: appended one by one for a
// small project, or as stretches formatted on helper threads for a large one.
#pragma once

#include "layerobject.h"

#include <QList>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The lines of a frame in the writer's layout, for a frame element at
// indentation `base`: each piece runs from the end of one value to the start
// of the next, so a frame is written as a few copies and its numbers.
struct FrameLines
{
    explicit FrameLines(qsizetype base);

    std::string frameToIndex, indexToDepth, depthToGlobal, globalToLocal, localToTracked,
        trackedToDepthLabel, depthLabelEnd, confidenceStart, confidenceEnd, isPolygonStart,
        isPolygonEnd, polygonOpen, polygonClose, pointToX, xToY, yToLabeled, labeledToPointEnd,
        boxToX, topLeftToBottomRight, boxEnd, frameEnd;
};

// Appends the `frame` element of frame f of `layer` to `text`.
void appendFrameText(std::string &text, const FrameLines &lines, const LayerObject &layer, int f);

// The frames of every layer, cut into stretches of about a MiB that helper
// threads format ahead while the caller takes them in file order. At most a
// few stretches per helper wait formatted, so the memory held stays a few MiB
// whatever the size of the project. The layers must outlive this object and
// stay unchanged meanwhile (a save's snapshot).
class FramePieces
{
public:
    // `base`: the indentation of the frame elements; `helpers` >= 1.
    FramePieces(const QList<LayerObject> &layers, qsizetype base, int helpers);
    ~FramePieces(); // stops the helpers (stretches not taken are dropped)
    FramePieces(const FramePieces &) = delete;
    FramePieces &operator=(const FramePieces &) = delete;

    // Appends every frame of `layer` (startFrame..endFrame) to `out`, in order:
    // out(const char *, qsizetype) is called once per stretch. Layers are
    // taken in list order, each once.
    template<typename Out>
    void takeLayer(int layer, Out &&out)
    {
        while (m_taken < m_pieces.size() && m_pieces[m_taken].layer == layer) {
            const std::string &text = waitForNext();
            out(text.data(), qsizetype(text.size()));
            releaseNext();
        }
    }

private:
    struct Piece
    {
        int layer = 0;
        int first = 0, last = 0; // frames, inclusive
    };
    struct Slot
    {
        std::string text;
        size_t piece = size_t(-1); // the stretch it holds, none when -1
    };

    // The next stretch in file order, once formatted; the caller's until
    // releaseNext().
    const std::string &waitForNext();
    void releaseNext();
    void run();

    const QList<LayerObject> &m_layers;
    const FrameLines m_lines;
    std::vector<Piece> m_pieces;
    std::vector<Slot> m_slots; // stretch k waits in slot k % size
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_next = 0;  // the next stretch to format, under m_mutex
    size_t m_taken = 0; // stretches taken by the caller
    bool m_stop = false;
    std::vector<std::thread> m_helpers; // last: they start once everything above is in place
};
