// LineSource: a device read in large blocks and cut into lines, for the
// scanner of the writer's layout (projectscanner.cpp), which matches each
// line whole. Internal to the project library.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstring>
#include <string_view>

// The file in blocks, cut into lines without their line feeds.
class LineSource
{
public:
    explicit LineSource(QIODevice *input)
        : device(input)
    {
        buffer.resize(blockSize);
    }

    // The next line; false at the end of the input, after a read error, and
    // for a line longer than maxLineLength (the general reader takes those).
    bool next(std::string_view &line)
    {
        for (;;) {
            const char *start = buffer.data() + begin;
            if (const void *feed = std::memchr(start, '\n', size_t(end - begin))) {
                const qsizetype length = static_cast<const char *>(feed) - start;
                line = std::string_view(start, size_t(length));
                begin += length + 1;
                return true;
            }
            if (atEnd || !refill())
                return false;
        }
    }

    // No byte is left after the last line.
    bool exhausted()
    {
        while (begin == end && !atEnd) {
            if (!refill())
                return false;
        }
        return begin == end;
    }

private:
    static constexpr qsizetype blockSize = qsizetype(1) << 20;
    static constexpr qsizetype maxLineLength = qsizetype(16) << 20;

    bool refill()
    {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, size_t(end - begin));
            end -= begin;
            begin = 0;
        }
        if (end == buffer.size()) {
            if (buffer.size() >= maxLineLength)
                return false;
            buffer.resize(buffer.size() * 2);
        }
        const qint64 got = device->read(buffer.data() + end, buffer.size() - end);
        if (got < 0)
            return false;
        if (got == 0)
            atEnd = true;
        end += got;
        return true;
    }

    QIODevice *device;
    QByteArray buffer;
    qsizetype begin = 0;
    qsizetype end = 0;
    bool atEnd = false;
};
