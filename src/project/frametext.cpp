/*
 * Builds the XML of single frames from fixed pieces of markup with the values formatted between
 * them, and can do so ahead of time on several threads. The constructor of FramePieces cuts the
 * layers into a fixed list of stretches; helpers claim these in list order, format them without
 * holding the mutex and put the text into a ring of slots. The caller alternates waitForNext and
 * releaseNext, and each release lets the helpers claim one stretch more. One mutex and one
 * condition variable serve both directions.
 */
#include "frametext.h"

#include "projectwriter.h"

#include <algorithm>
#include <charconv>

namespace {

// Appends the pieces and numbers of a frame to a text.
struct FrameText
{
    std::string &text;

    void put(const std::string &piece) { text.append(piece); }
    void putFlag(bool value) { text.push_back(value ? '1' : '0'); }
    void putInteger(int value)
    {
        // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of
        // room and its error code needs no check.
        char digits[16];
        text.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    }
    void putReal(double value)
    {
        char digits[realTextCapacity];
        text.append(digits, size_t(formatRealText(value, digits)));
    }
};

// About this many bytes of text per stretch of frames.
constexpr qsizetype pieceBytes = qsizetype(1) << 20;
// Stretches formatted ahead per helper.
constexpr size_t slotsPerHelper = 3;

} // namespace

FrameLines::FrameLines(qsizetype base)
{
    const auto at = [base](int deeper) { return std::string(size_t(base + deeper), ' '); };
    frameToIndex = at(0) + "<frame>\n" + at(4) + "<index>";
    indexToDepth = "</index>\n" + at(4) + "<depth>";
    depthToGlobal = "</depth>\n" + at(4) + "<globalLabel>";
    globalToLocal = "</globalLabel>\n" + at(4) + "<localLabel>";
    localToTracked = "</localLabel>\n" + at(4) + "<tracked>";
    trackedToDepthLabel = "</tracked>\n" + at(4) + "<depthLabel>";
    depthLabelEnd = "</depthLabel>\n";
    confidenceStart = at(4) + "<confidence>";
    confidenceEnd = "</confidence>\n";
    isPolygonStart = at(4) + "<isPolygon>";
    isPolygonEnd = "</isPolygon>\n";
    polygonOpen = at(4) + "<polygon>\n";
    polygonClose = at(4) + "</polygon>\n";
    pointToX = at(8) + "<pt>\n" + at(12) + "<x>";
    // Shared by polygon points and both corners of a box, which all hold their x and y at base +
    // 12; moving one of them to another depth needs a piece of its own.
    xToY = "</x>\n" + at(12) + "<y>";
    yToLabeled = "</y>\n" + at(12) + "<labeled>";
    labeledToPointEnd = "</labeled>\n" + at(8) + "</pt>\n";
    boxToX = at(4) + "<boundingBox>\n" + at(8) + "<topLeft>\n" + at(12) + "<x>";
    topLeftToBottomRight =
        "</y>\n" + at(8) + "</topLeft>\n" + at(8) + "<bottomRight>\n" + at(12) + "<x>";
    boxEnd = "</y>\n" + at(8) + "</bottomRight>\n" + at(4) + "</boundingBox>\n";
    frameEnd = at(0) + "</frame>\n";
}

// Adds to the end of `text` without clearing it, so calls can be chained. Frame f must be a valid
// index in the layer's per-frame lists, and a polygon needs a `labeled` entry for each of its
// points.
void appendFrameText(std::string &text, const FrameLines &lines, const LayerObject &layer, int f)
{
    FrameText out{text};
    out.put(lines.frameToIndex);
    out.putInteger(f);
    out.put(lines.indexToDepth);
    out.putReal(layer.depth.at(f));
    out.put(lines.depthToGlobal);
    out.putFlag(layer.globalLabel.at(f));
    out.put(lines.globalToLocal);
    out.putFlag(layer.localLabel.at(f));
    out.put(lines.localToTracked);
    out.putFlag(layer.tracked.at(f));
    out.put(lines.trackedToDepthLabel);
    out.putFlag(layer.depthLabel.at(f));
    out.put(lines.depthLabelEnd);
    // Only frames the robust tracker scored carry a confidence; a file
    // without any reads as before.
    if (layer.confidence.at(f) >= 0) {
        out.put(lines.confidenceStart);
        out.putReal(layer.confidence.at(f));
        out.put(lines.confidenceEnd);
    }
    const ContourLabel &contour = layer.contourAt(f);
    out.put(lines.isPolygonStart);
    out.putFlag(contour.isPolygon);
    out.put(lines.isPolygonEnd);
    if (contour.isPolygon) {
        out.put(lines.polygonOpen);
        for (qsizetype i = 0; i < contour.points.size(); ++i) {
            const QPointF p = contour.points.at(i);
            out.put(lines.pointToX);
            out.putReal(p.x());
            out.put(lines.xToY);
            out.putReal(p.y());
            out.put(lines.yToLabeled);
            out.putFlag(contour.labeled.at(i));
            out.put(lines.labeledToPointEnd);
        }
        out.put(lines.polygonClose);
    } else {
        const QRectF &box = contour.boundingBox;
        out.put(lines.boxToX);
        out.putReal(box.x());
        out.put(lines.xToY);
        out.putReal(box.y());
        out.put(lines.topLeftToBottomRight);
        // The file holds two corners rather than a size: x 10 with width 5 is written as 10 and
        // 15.
        out.putReal(box.x() + box.width());
        out.put(lines.xToY);
        out.putReal(box.y() + box.height());
        out.put(lines.boxEnd);
    }
    out.put(lines.frameEnd);
}

FramePieces::FramePieces(const QList<LayerObject> &layers, qsizetype base, int helpers)
    : m_layers(layers)
    , m_lines(base)
    , m_slots(slotsPerHelper * size_t(helpers))
{
    // A frame's text is about 110 bytes per vertex and 420 besides; every
    // polygon of a layer's range has the same number of vertices.
    for (int i = 0; i < layers.size(); ++i) {
        const LayerObject &layer = layers.at(i);
        if (layer.startFrame > layer.endFrame)
            continue;
        const qsizetype vertices = layer.contourAt(layer.startFrame).points.size();
        // With 100 vertices a frame is put at 11420 bytes, which gives 91 frames a stretch; frames
        // 0 to 199 then become 0-90, 91-181 and 182-199. The minimum of 1 keeps the loop below
        // advancing when a single frame exceeds pieceBytes.
        const int frames = int(std::max<qsizetype>(1, pieceBytes / (420 + 110 * vertices)));
        for (int first = layer.startFrame; first <= layer.endFrame; first += frames)
            m_pieces.push_back(Piece{i, first, std::min(layer.endFrame, first + frames - 1)});
    }
    // Started only now because the helpers read m_pieces without the lock outside their wait,
    // which works as long as the list no longer changes.
    for (int i = 0; i < helpers; ++i)
        m_helpers.emplace_back([this] { run(); });
}

FramePieces::~FramePieces()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that a helper about to sleep cannot miss it. A helper busy
        // formatting finishes its stretch first, and the join waits for that.
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread &helper : m_helpers)
        helper.join();
}

const std::string &FramePieces::waitForNext()
{
    const Slot &slot = m_slots[m_taken % m_slots.size()];
    std::unique_lock<std::mutex> lock(m_mutex);
    // Stretches may be finished out of order, so the wait is for this very number. It ends only if
    // m_taken is below m_pieces.size(), which takeLayer checks first.
    m_changed.wait(lock, [&] { return slot.piece == m_taken; });
    return slot.text; // no helper touches a slot that holds a stretch not taken
}

void FramePieces::releaseNext()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The text stays in the slot so that its memory can be reused; only the mark is cleared.
        // With 6 slots, releasing stretch 0 allows stretch 6 to be claimed.
        m_slots[m_taken % m_slots.size()].piece = size_t(-1);
        ++m_taken;
    }
    m_changed.notify_all();
}

void FramePieces::run()
{
    std::string text;
    // A quarter more than pieceBytes, as the size of a stretch is only an estimate; a longer text
    // still grows as needed.
    text.reserve(size_t(pieceBytes + pieceBytes / 4));
    for (;;) {
        size_t k = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Stretch k goes to the slot of stretch k - slots, once that is taken.
            m_changed.wait(lock, [this] {
                return m_stop || m_next >= m_pieces.size() || m_next < m_taken + m_slots.size();
            });
            if (m_stop || m_next >= m_pieces.size())
                return;
            // Claiming under the lock gives each stretch to exactly one helper.
            k = m_next++;
        }
        const Piece &piece = m_pieces[k];
        const LayerObject &layer = m_layers.at(piece.layer);
        text.clear();
        for (int f = piece.first; f <= piece.last; ++f)
            appendFrameText(text, m_lines, layer, f);
        {
            // The slot's old text, already taken, comes back to be filled
            // next: after the first rounds no stretch allocates.
            std::lock_guard<std::mutex> lock(m_mutex);
            Slot &slot = m_slots[k % m_slots.size()];
            slot.text.swap(text);
            // This number is what waitForNext looks for, so it is set under the same lock as the
            // swap.
            slot.piece = k;
        }
        // Wakes all, since helpers and the caller wait on the same variable: a single wake-up
        // could go to a helper that still has no free slot and leave the caller asleep.
        m_changed.notify_all();
    }
}
