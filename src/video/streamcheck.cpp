// The video import's damage detection; see streamcheck.h.
#include "streamcheck.h"

#include "ffmpegsupport.h"

#include <QStringList>

#include <algorithm>
#include <climits>

namespace VideoImporting {

namespace {

// 1-based numbers as "1-3,7,9-12", from a sorted list.
QString numberRanges(const QList<int> &numbers)
{
    QStringList parts;
    // Each turn takes one run of consecutive numbers: for 1,2,3,7 `last` stops at the 3, which
    // gives "1-3", and the next turn starts at the 7.
    for (qsizetype k = 0; k < numbers.size();) {
        qsizetype last = k;
        while (last + 1 < numbers.size() && numbers.at(last + 1) == numbers.at(last) + 1)
            ++last;
        parts << (last == k ? QString::number(numbers.at(k))
                            : QStringLiteral("%1-%2").arg(numbers.at(k)).arg(numbers.at(last)));
        k = last + 1;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

} // namespace

void StreamCheck::packetSent(const AVPacket *packet)
{
    if (packet->flags & AV_PKT_FLAG_KEY) {
        // Packets sent before the first key frame stay in group 0, so the groups run from 0 to
        // `m_group`.
        ++m_group;
        m_errorsInGroup = false;
    }
    // Packets before the start of an edit are decoded as references
    // only and make no frame.
    if (!(packet->flags & AV_PKT_FLAG_DISCARD)) {
        if (packet->pts == AV_NOPTS_VALUE)
            m_placesKnown = false;
        // `m_sent` is still this packet's own index here, the one `m_groupOfSent` uses for it; it
        // must grow only after both lists are filled.
        m_places.push_back({packet->pts, m_group, m_sent});
    }
    m_groupOfSent.push_back(m_group);
    ++m_sent;
}

void StreamCheck::decodeError(int code)
{
    if (m_errorsAt.isEmpty())
        m_firstDecodeError = ffmpegError(code);
    m_errorsAt << m_sent;
    m_errorsInGroup = true;
}

void StreamCheck::frameDecoded(int64_t time, bool concealed)
{
    if (time == AV_NOPTS_VALUE)
        m_frameWithoutTime = true;
    if (concealed)
        m_errorsInGroup = true;
    (concealed ? m_concealedTimes : m_frameTimes) << time;
}

// Also stores `m_notRead`, which `problem()` and `numbers()` use, so it has to run before them.
// Missing timestamps on frames count as damage only if the packets had them.
bool StreamCheck::damaged(int listed, int seen)
{
    m_notRead = std::max(0, listed - seen);
    return !m_readError.isEmpty() || !m_errorsAt.isEmpty() || !m_concealedTimes.isEmpty()
           || m_notRead > 0 || m_frameTimes.size() < qsizetype(m_places.size())
           || (m_frameWithoutTime && m_placesKnown);
}

QString StreamCheck::problem(const QString &firstMessage) const
{
    // The order matters: a read error or an early end is named before the decode errors that may
    // come with it.
    if (!m_readError.isEmpty())
        return QStringLiteral("the file cannot be read to its end (%1)")
            .arg(firstMessage.isEmpty() ? m_readError : firstMessage);
    if (m_notRead > 0)
        return QStringLiteral("the file ends %1 frames before the end it lists").arg(m_notRead);
    if (!m_errorsAt.isEmpty() || !m_concealedTimes.isEmpty())
        return QStringLiteral("decode errors (%1)")
            .arg(firstMessage.isEmpty() ? m_firstDecodeError : firstMessage);
    if (m_frameWithoutTime)
        return QStringLiteral("frames without a timestamp");
    return QStringLiteral("frames the decoder did not give");
}

void StreamCheck::spoil(std::vector<int> &badFrom, int sent) const
{
    if (sent < 0 || sent >= int(m_groupOfSent.size()))
        return;
    int &from = badFrom[std::size_t(m_groupOfSent[std::size_t(sent)])];
    // The minimum keeps the earliest fault of a group, whatever order the faults are marked in.
    from = std::min(from, sent);
}

std::vector<int> StreamCheck::badFromErrors(int delay) const
{
    const int groups = m_group + 1;
    std::vector<int> badFrom(std::size_t(groups), INT_MAX);
    for (const int at : m_errorsAt) {
        // The packet sent last has index `at` - 1, and the one at fault may be up to `delay`
        // earlier. With `at` 10 and `delay` 3, packets 6 to 9 are suspect, and each group they
        // touch is marked from its first suspect one.
        for (int k = std::max(0, at - 1 - delay); k < std::min(at, m_sent); ++k)
            spoil(badFrom, k);
        if (at == 0)
            spoil(badFrom, 0);
    }
    // -1 lies below every packet index, so no frame of this group passes the test in `numbers()`;
    // INT_MAX lets a whole group pass.
    if ((!m_readError.isEmpty() || m_notRead > 0) && !m_places.empty())
        badFrom[std::size_t(m_places.back().group)] = -1;
    return badFrom;
}

QList<int> StreamCheck::numbers(int delay, ImportDamage &damage, const QString &firstMessage) const
{
    QList<int> result;
    damage.framesInVideo = int(m_places.size()) + m_notRead;
    damage.numbersKnown = m_placesKnown && !m_frameWithoutTime;
    damage.problem = problem(firstMessage);
    if (!damage.numbersKnown) {
        damage.framesRead = int(m_frameTimes.size());
        return result;
    }

    // Sorting by time turns sending order into showing order: packets sent with times 0, 40, 20
    // make frames 1, 3, 2.
    std::vector<Place> sorted = m_places;
    std::sort(sorted.begin(), sorted.end(),
              [](const Place &x, const Place &y) { return x.time < y.time; });
    // The first packet of each group from which its frames are not trusted.
    std::vector<int> badFrom = badFromErrors(delay);
    auto placeOf = [&sorted](int64_t time) -> int {
        const auto at =
            std::lower_bound(sorted.cbegin(), sorted.cend(), time,
                             [](const Place &place, int64_t t) { return place.time < t; });
        // Only an exact time counts. Of places with equal times the first is always found, so a
        // second such frame counts as given twice.
        return at != sorted.cend() && at->time == time ? int(at - sorted.cbegin()) : -1;
    };
    for (const int64_t time : m_concealedTimes) {
        const int place = placeOf(time);
        if (place >= 0)
            spoil(badFrom, sorted[std::size_t(place)].sent);
    }
    // A frame given twice for one place: a decoder lost in a damaged
    // stream.
    std::vector<bool> decoded(sorted.size(), false);
    QList<int> places;
    for (const int64_t time : m_frameTimes) {
        const int place = placeOf(time);
        if (place < 0) {
            // One frame that fits no packet makes all the numbering doubtful, so the caller gets
            // no list at all.
            damage.numbersKnown = false;
            damage.framesRead = int(m_frameTimes.size());
            return {};
        }
        if (decoded[std::size_t(place)])
            spoil(badFrom, sorted[std::size_t(place)].sent);
        decoded[std::size_t(place)] = true;
        places << place;
    }
    // This and the marking above must be finished before any frame is judged, since a fault found
    // late can still lower a group's limit.
    for (std::size_t k = 0; k < sorted.size(); ++k)
        if (!decoded[k])
            spoil(badFrom, sorted[k].sent);

    QList<int> kept;
    for (const int place : std::as_const(places)) {
        const Place &at = sorted[std::size_t(place)];
        const bool trusted = at.sent < badFrom[std::size_t(at.group)];
        // If packet 7 of a group made no frame, packets 5 and 6 keep their numbers while 8 and 9
        // get 0. The 0 holds the frame's position, because the caller matches entry k to the k-th
        // file written. A place decoded twice is never trusted, so no number other than 0 occurs
        // twice.
        result << (trusted ? place + 1 : 0);
        if (trusted)
            kept << place + 1;
    }
    damage.framesRead = int(kept.size());
    damage.framesReadList = numberRanges(kept);
    return result;
}

} // namespace VideoImporting
