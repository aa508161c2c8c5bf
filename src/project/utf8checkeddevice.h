// A read-only device that hands on the bytes of another device unchanged
// while checking that they are UTF-8, counting lines and columns as it goes.
// The XML stream reader decodes its input in blocks and reports a byte that
// is not UTF-8 at the start of its block; read through this device, the
// project reader names the byte's own line and column instead. The bytes
// before a fault are handed on; the fault itself ends the input.
//
// A document that starts with a byte-order mark of UTF-16 or UTF-32, or whose
// XML declaration names another encoding, is handed on unchecked: the XML
// reader decodes those itself.
#pragma once

#include <QIODevice>

class Utf8CheckedDevice : public QIODevice
{
public:
    explicit Utf8CheckedDevice(QIODevice *source);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    bool failed() const { return fault; }
    // 1-based position of the character that is not UTF-8.
    qint64 faultLine() const { return sequenceLine; }
    qint64 faultColumn() const { return sequenceColumn; }
    qint64 bytesHandedOn() const { return handedOn; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Checks data[0..size) and returns how many bytes are UTF-8 before the
    // first fault (size when none).
    qint64 check(const char *data, qint64 size);

    QIODevice *source;
    bool checking = true;
    bool fault = false;
    bool sourceEnded = false;
    int pending = 0;         // continuation bytes still expected
    unsigned char low = 0x80; // allowed range of the next continuation byte
    unsigned char high = 0xBF;
    qint64 line = 1;
    qint64 column = 1; // of the next character
    qint64 sequenceLine = 1; // where the current (or faulty) character starts
    qint64 sequenceColumn = 1;
    qint64 handedOn = 0;
};
