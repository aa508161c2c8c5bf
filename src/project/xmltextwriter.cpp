#include "xmltextwriter.h"

#include <QDateTime>
#include <QIODevice>
#include <QLocale>

#include <algorithm>

XmlTextWriter::XmlTextWriter(QIODevice *device)
    : stream(device)
{
    // UTF-8 without byte-order mark is the stream's default; say it anyway so
    // that a changed default cannot alter the file format.
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(false);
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
        stream << indentText;
        atLineStart = false;
    }
}

void XmlTextWriter::endLineIfWanted()
{
    // A plain line feed rather than Qt::endl: endl would flush the stream on
    // every line, and the result is checked once in flush() anyway.
    if (newLineAfterTag) {
        stream << QLatin1Char('\n');
        atLineStart = true;
    }
}

void XmlTextWriter::openElement(const QString &name)
{
    writeIndentAtLineStart();
    stream << QLatin1Char('<') << name << QLatin1Char('>');
    indentText.append(QString(indentWidth, QLatin1Char(' ')));
    endLineIfWanted();
}

void XmlTextWriter::closeElement(const QString &name)
{
    indentText.remove(0, indentWidth);
    writeIndentAtLineStart();
    stream << QLatin1String("</") << name << QLatin1Char('>');
    endLineIfWanted();
}

void XmlTextWriter::writeElement(const QString &name, const QString &text)
{
    writeIndentAtLineStart();
    stream << QLatin1Char('<') << name << QLatin1Char('>');
    writeEscaped(text);
    stream << QLatin1String("</") << name << QLatin1Char('>');
    endLineIfWanted();
}

void XmlTextWriter::writeEscaped(const QString &text)
{
    stream << escapeXml(text);
    atLineStart = false;
}

void XmlTextWriter::writeDateElement()
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(english);
    writeElement(QStringLiteral("date"), english.toString(QDateTime::currentDateTime(),
                                                          QStringLiteral("dd-MMM-yyyy hh:mm:ss")));
}

bool XmlTextWriter::flush()
{
    stream.flush();
    return stream.status() == QTextStream::Ok;
}
