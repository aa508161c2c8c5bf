// XmlTextWriter: the small indenting XML writer behind the project file. It
// escapes text, keeps the indentation of nested elements and, when asked to,
// puts every tag on a line of its own. It knows nothing of the project format;
// the project writer drives it element by element. It writes no attributes, no
// XML declaration and no byte-order mark.
//
// The writer does not own the device: the caller opens it (without text-mode
// translation, so lines end in a single line feed) and closes it. The text is
// encoded as UTF-8 by the writer itself and handed to the device in blocks;
// call flush() and check status() before trusting that it reached the device.
#pragma once

#include <QString>
#include <QTextStream>

class QIODevice;

class XmlTextWriter
{
public:
    explicit XmlTextWriter(QIODevice *device);
    ~XmlTextWriter(); // hands what is left to the device
    XmlTextWriter(const XmlTextWriter &) = delete;
    XmlTextWriter &operator=(const XmlTextWriter &) = delete;

    // &, >, <, " and ' replaced by their entities, "&" first so that the
    // entities written for the others stay intact.
    static QString escapeXml(const QString &text);
    // "<" + name + ">"; names are not escaped. A closing tag is tagText("/" + name).
    static QString tagText(const QString &name);

    // An opening tag, then one level deeper.
    void openElement(const QString &name);
    // One level up, then the closing tag. Calls must pair with openElement;
    // the nesting is not checked.
    void closeElement(const QString &name);
    // Opening tag, escaped text and closing tag on one line; an empty text
    // gives "<name></name>" (never the empty-element form).
    void writeElement(const QString &name, const QString &text);
    // The same for a text in Latin-1, such as a number written by the caller.
    void writeElement(const QString &name, QLatin1StringView text);
    void writeEscaped(const QString &text);
    // A `date` element with the current local time as "dd-MMM-yyyy hh:mm:ss"
    // with English month abbreviations, e.g. 05-Mar-2008 14:07:09. Sets the
    // process-wide default locale to English (United States) as a side effect.
    void writeDateElement();

    // Whole lines that the caller has escaped and indented itself, ending in
    // a line feed: the project writer's frames, millions of lines in a long
    // clip, go out this way rather than element by element.
    void writeLines(const char *text, qsizetype size);
    // The current indentation in spaces.
    qsizetype indentation() const { return indentText.size(); }

    // Hands the buffered text to the device; false when the device reported a
    // write error at any time so far.
    bool flush();
    QTextStream::Status status() const
    {
        return failed ? QTextStream::WriteFailed : QTextStream::Ok;
    }

    int indentWidth = 4;          // spaces added per nesting level
    bool newLineAfterTag = false; // end the line after every tag and one-line element

private:
    void writeIndentAtLineStart();
    void endLineIfWanted();
    void put(char c) { buffer.append(c); }
    void put(QStringView text); // as UTF-8
    void putTag(QLatin1StringView opening, QStringView name);
    void handOverIfFull();
    void handOver();

    QIODevice *device;
    QByteArray buffer;     // UTF-8 not yet handed to the device
    QByteArray indentText; // the current indentation (spaces)
    bool atLineStart = true;
    bool failed = false;
};
