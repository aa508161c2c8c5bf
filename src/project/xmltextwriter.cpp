#include "xmltextwriter.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QLocale>

#include <algorithm>

namespace {

// Text goes to the device in blocks of about this size (bytes).
constexpr qsizetype blockSize = 256 * 1024;

bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

XmlTextWriter::XmlTextWriter(QIODevice *output)
    : device(output)
{
    buffer.reserve(blockSize + 4096);
}

XmlTextWriter::~XmlTextWriter()
{
    handOver();
}

// Most of a project file is tags and numbers in ASCII: those bytes are copied
// one by one instead of going through a converter.
void XmlTextWriter::put(QStringView text)
{
    if (isAscii(text)) {
        const qsizetype start = buffer.size();
        buffer.resize(start + text.size());
        char *out = buffer.data() + start;
        for (const QChar c : text)
            *out++ = char(c.unicode());
    } else {
        buffer.append(text.toUtf8());
    }
}

void XmlTextWriter::putTag(QLatin1StringView opening, QStringView name)
{
    buffer.append(opening.data(), opening.size());
    put(name);
    put('>');
}

void XmlTextWriter::handOverIfFull()
{
    if (buffer.size() >= blockSize)
        handOver();
}

void XmlTextWriter::handOver()
{
    if (buffer.isEmpty())
        return;
    if (!failed && device->write(buffer) != buffer.size())
        failed = true;
    buffer.truncate(0);
}

QString XmlTextWriter::escapeXml(const QString &text)
{
    // Most texts of a project file are numbers: skip the five passes for them.
    const auto needsEscape = [](QChar c) {
        return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>')
               || c == QLatin1Char('"') || c == QLatin1Char('\'');
    };
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;

    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

QString XmlTextWriter::tagText(const QString &name)
{
    return QLatin1Char('<') + name + QLatin1Char('>');
}

void XmlTextWriter::writeIndentAtLineStart()
{
    if (atLineStart) {
        buffer.append(indentText);
        atLineStart = false;
    }
}

void XmlTextWriter::endLineIfWanted()
{
    // A plain line feed rather than Qt::endl: endl would flush the stream on
    // every line, and the result is checked once in flush() anyway.
    if (newLineAfterTag) {
        put('\n');
        atLineStart = true;
    }
    handOverIfFull();
}

void XmlTextWriter::openElement(const QString &name)
{
    writeIndentAtLineStart();
    putTag(QLatin1StringView("<"), name);
    indentText.append(QByteArray(indentWidth, ' '));
    endLineIfWanted();
}

void XmlTextWriter::closeElement(const QString &name)
{
    indentText.chop(indentWidth);
    writeIndentAtLineStart();
    putTag(QLatin1StringView("</"), name);
    endLineIfWanted();
}

void XmlTextWriter::writeElement(const QString &name, const QString &text)
{
    writeIndentAtLineStart();
    putTag(QLatin1StringView("<"), name);
    writeEscaped(text);
    putTag(QLatin1StringView("</"), name);
    endLineIfWanted();
}

void XmlTextWriter::writeElement(const QString &name, QLatin1StringView text)
{
    writeIndentAtLineStart();
    putTag(QLatin1StringView("<"), name);
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' && uchar(c) < 0x80;
    });
    if (plain)
        buffer.append(text.data(), text.size());
    else
        put(escapeXml(QString(text)));
    putTag(QLatin1StringView("</"), name);
    endLineIfWanted();
}

void XmlTextWriter::writeLines(const char *text, qsizetype size)
{
    atLineStart = true;
    // A long text goes to the device as it stands rather than through the buffer.
    if (size >= blockSize) {
        handOver();
        if (!failed && device->write(text, size) != size)
            failed = true;
        return;
    }
    buffer.append(text, size);
    handOverIfFull();
}

void XmlTextWriter::writeEscaped(const QString &text)
{
    put(escapeXml(text));
    atLineStart = false;
}

void XmlTextWriter::writeDateElement()
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The default is set once and then only read: a save that runs on a
    // worker thread then leaves the process-wide setting alone.
    if (QLocale() != english)
        QLocale::setDefault(english);
    writeElement(QStringLiteral("date"), english.toString(QDateTime::currentDateTime(),
                                                          QStringLiteral("dd-MMM-yyyy hh:mm:ss")));
}

bool XmlTextWriter::flush()
{
    handOver();
    // A file keeps written data in a buffer of its own; a full disk shows
    // only when that reaches the system.
    if (auto *file = qobject_cast<QFileDevice *>(device); file && !failed && !file->flush())
        failed = true;
    return !failed;
}
