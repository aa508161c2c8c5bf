/*
 * Passes another device's bytes through and stops at the first one that breaks UTF-8. The
 * constructor peeks at the start of the source to decide whether to check at all; each read then
 * goes through readData, which has check cut the block short at a fault. The decoder state lives
 * in members, so a character split between two reads is still checked as one.
 */
#include "utf8checkeddevice.h"

#include <QByteArray>
#include <QRegularExpression>

Utf8CheckedDevice::Utf8CheckedDevice(QIODevice *input)
    : source(input)
{
    const QByteArray start = source->peek(512);
    // Past the end this gives 0x100, which no byte equals, so a short input cannot match a mark by
    // accident.
    const auto u = [&start](int i) { return i < start.size() ? uchar(start.at(i)) : 0x100; };
    const bool wideMark = (u(0) == 0xFE && u(1) == 0xFF) || (u(0) == 0xFF && u(1) == 0xFE)
                          || (u(0) == 0 && u(1) == 0) || (start.size() >= 2 && u(1) == 0);
    if (wideMark) {
        checking = false;
    } else if (start.startsWith("<?xml")) {
        static const QRegularExpression declared(
            QStringLiteral(R"(^<\?xml[^>]*\bencoding\s*=\s*["']([A-Za-z0-9._-]+)["'])"));
        const QRegularExpressionMatch match = declared.match(QString::fromLatin1(start));
        if (match.hasMatch()) {
            const QString name = match.captured(1).toLower();
            checking = name == QLatin1String("utf-8") || name == QLatin1String("utf8");
        }
    }
    // Unbuffered, so that QIODevice does not read ahead and handedOn stays in step with what the
    // reader has taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool Utf8CheckedDevice::atEnd() const
{
    return fault || sourceEnded || source->atEnd();
}

qint64 Utf8CheckedDevice::bytesAvailable() const
{
    return fault ? 0 : source->bytesAvailable();
}

qint64 Utf8CheckedDevice::readData(char *data, qint64 maxSize)
{
    if (fault)
        return -1;
    const qint64 got = source->read(data, maxSize);
    if (got <= 0) {
        sourceEnded = true;
        // A sequence cut off by the end of the input is no UTF-8 either.
        if (got == 0 && pending > 0)
            fault = true;
        return got;
    }
    const qint64 good = checking ? check(data, got) : got;
    // A fault inside the block still delivers the bytes before it; the next call returns -1.
    handedOn += good;
    return good;
}

// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// beyond U+10FFFF. Columns count UTF-16 units, as the XML reader does.
qint64 Utf8CheckedDevice::check(const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (pending > 0) {
            if (c < low || c > high) {
                fault = true;
                return i;
            }
            // Only the second byte of a sequence can have a narrowed range: after E0 it must be
            // A0..BF, later ones 80..BF.
            low = 0x80;
            high = 0xBF;
            --pending;
            continue;
        }
        // Kept until the next character starts, so a bad continuation byte is reported where its
        // character began.
        sequenceLine = line;
        sequenceColumn = column;
        if (c < 0x80) {
            if (c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            pending = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pending = 2;
            if (c == 0xE0)
                low = 0xA0; // no overlong forms
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            pending = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F; // nothing beyond U+10FFFF
        } else {
            fault = true;
            return i;
        }
        // Four-byte characters take a surrogate pair in UTF-16: one at column 5 puts the next at
        // 7.
        column += pending == 3 ? 2 : 1;
    }
    return size;
}
