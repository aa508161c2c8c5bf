// The video import's damage detection: what the demuxer and the decoder said
// about the stream while it was read, and from that, which frames read are the
// video's own and where they belong. Used by the import only.
#pragma once

#include "videoimport.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

struct AVPacket;

namespace VideoImporting {

class StreamCheck
{
public:
    // A video packet given to the decoder, in decoding order.
    void packetSent(const AVPacket *packet);
    // The decoder refused a packet or failed on one; with frame threads it
    // tells this some packets after the one at fault.
    void decodeError(int code);
    // Whether the decoder failed since the last key frame sent.
    bool errorsSinceKeyFrame() const { return m_errorsInGroup; }
    // A frame given, in order; false for one the decoder concealed.
    void frameDecoded(int64_t time, bool concealed);
    void readEnded(const QString &error) { m_readError = error; }
    bool hasDecodeErrors() const { return !m_errorsAt.isEmpty() || !m_concealedTimes.isEmpty(); }

    // Whether anything went wrong; `listed` is the container's frame count
    // (0 when it gives none), `seen` the video packets read.
    bool damaged(int listed, int seen);

    // For each frame read, in order: its 1-based number in the video, or 0
    // when it cannot be trusted. Within a group of pictures (from one key
    // frame to the next) a frame refers only to frames decoded before it, so
    // a frame is trusted when nothing went wrong in its group before its own
    // packet: no packet refused, none whose frame did not come or came
    // concealed or twice. The last group of a file cut short is not trusted
    // at all (its frames after a missing one would be misplaced). `delay` is
    // how many packets late the decoder may tell an error.
    QList<int> numbers(int delay, ImportDamage &damage, const QString &firstMessage) const;

private:
    struct Place
    {
        int64_t time;
        int group;
        int sent; // index among the packets sent
    };
    // The first fault met, for the user.
    QString problem(const QString &firstMessage) const;
    // Per group: the first packet from which its frames are not trusted, as
    // far as the decode errors and the end of the file tell.
    std::vector<int> badFromErrors(int delay) const;
    // Marks the group of packet `sent` as not trusted from that packet on.
    void spoil(std::vector<int> &badFrom, int sent) const;

    std::vector<int> m_groupOfSent; // group of each packet sent
    std::vector<Place> m_places;    // the packets that make shown frames, in sending order
    bool m_placesKnown = true;      // every such packet had a timestamp
    int m_group = 0;                // key frames so far
    bool m_errorsInGroup = false;
    int m_sent = 0;
    QList<int> m_errorsAt; // packets sent when each decode error was told
    QString m_firstDecodeError;
    QList<int64_t> m_frameTimes;     // of the frames read, in order
    QList<int64_t> m_concealedTimes; // of the frames concealed
    bool m_frameWithoutTime = false;
    QString m_readError;
    int m_notRead = 0;
};

} // namespace VideoImporting
