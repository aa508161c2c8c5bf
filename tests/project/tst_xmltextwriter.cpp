// The indenting XML writer under the project file: escaping, indentation and
// line ends decide whether the file reads back, and the date must come out in
// English whatever the user's locale.
#include "../common/warnings.h"
#include "xmltextwriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Most tests here write through XmlTextWriter into an in-memory buffer, call flush() and compare
// the exact bytes, so a changed space or line end fails as surely as a wrong tag. The static
// helpers escapeXml() and tagText() are checked on their own first. A slot ending in _data
// supplies the rows for the slot of the same name, which runs once for each row.
class TestXmlTextWriter : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void escapeXml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain text unchanged") << u"car 12.5"_s << u"car 12.5"_s;
        QTest::newRow("empty") << QString() << QString();
        // This text holds three of the escaped characters: the less-than sign, the ampersand and
        // the apostrophe. The next row adds the other two.
        QTest::newRow("all five") << u"a<b & 'c'"_s << u"a&lt;b &amp; &apos;c&apos;"_s;
        QTest::newRow("greater and quote") << u"x>\"y\""_s << u"x&gt;&quot;y&quot;"_s;
        // Escaping does not look for entities already there. Only then does a reader that
        // unescapes once get back the four characters the user typed.
        QTest::newRow("an entity already in the text is escaped again")
            << u"&lt;"_s << u"&amp;lt;"_s;
        QTest::newRow("ampersand alone") << u"A & B"_s << u"A &amp; B"_s;
    }

    void escapeXml()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(XmlTextWriter::escapeXml(text), expected);
    }

    // The slash belongs to the name passed in; tagText() adds only the angle brackets.
    void tagText() { QCOMPARE(XmlTextWriter::tagText(u"/frame"_s), u"</frame>"_s); }

    void layout_data()
    {
        QTest::addColumn<bool>("newLines");
        QTest::addColumn<int>("indentWidth");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("one tag per line, 4 spaces")
            << true << 4 << QByteArray("<a>\n    <b>\n        <c>x &amp; y</c>\n    </b>\n</a>\n");
        QTest::newRow("one tag per line, 2 spaces")
            << true << 2 << QByteArray("<a>\n  <b>\n    <c>x &amp; y</c>\n  </b>\n</a>\n");
        // The width of 4 must have no effect here: without new lines there is no indentation and
        // no final line end either.
        QTest::newRow("all on one line")
            << false << 4 << QByteArray("<a><b><c>x &amp; y</c></b></a>");
    }

    void layout()
    {
        QFETCH(bool, newLines);
        QFETCH(int, indentWidth);
        QFETCH(QByteArray, expected);

        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        {
            XmlTextWriter writer(&buffer);
            writer.newLineAfterTag = newLines;
            writer.indentWidth = indentWidth;
            writer.openElement(u"a"_s);
            writer.openElement(u"b"_s);
            writer.writeElement(u"c"_s, u"x & y"_s);
            writer.closeElement(u"b"_s);
            writer.closeElement(u"a"_s);
            QVERIFY(writer.flush());
        }
        QCOMPARE(buffer.data(), expected);
    }

    // An element opened and closed with nothing between still takes two lines, while
    // writeElement() keeps both tags on one, even for a null string.
    void emptyTextHasNoEmptyElementForm()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        XmlTextWriter writer(&buffer);
        writer.newLineAfterTag = true;
        writer.openElement(u"polygon"_s);
        writer.closeElement(u"polygon"_s);
        writer.writeElement(u"name"_s, QString());
        QVERIFY(writer.flush());
        QCOMPARE(buffer.data(), QByteArray("<polygon>\n</polygon>\n<name></name>\n"));
    }

    void nonAsciiIsUtf8WithoutBom()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        XmlTextWriter writer(&buffer);
        writer.newLineAfterTag = true;
        writer.writeElement(u"n\u00e4me"_s, u"Stra\u00dfe \u6c7d\u8eca"_s);
        QVERIFY(writer.flush());
        // The literal is split after \x9f because a hex escape takes in every hex digit that
        // follows, and the next letter, e, is one. The expected bytes begin with the tag itself,
        // so a byte order mark would fail the comparison.
        QCOMPARE(buffer.data(), QByteArray("<n\xc3\xa4me>Stra\xc3\x9f"
                                           "e \xe6\xb1\xbd\xe8\xbb\x8a</n\xc3\xa4me>\n"));
    }

    void dateIsEnglishWhateverTheLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        XmlTextWriter writer(&buffer);
        writer.newLineAfterTag = true;
        // The written date has whole seconds only, so it can lie before the moment of writing:
        // 12:00:05.700 reads back as 12:00:05.000. Starting the range one second early, here at
        // 12:00:04.700, still takes it in.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        writer.writeDateElement();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(writer.flush());
        // A default-constructed QLocale copies the current default, so this must come before the
        // restore below. The last check expects English here, not the German set above: using the
        // writer changes the default for the whole process.
        const QLocale afterwards;
        QLocale::setDefault(previous);

        const QString text = QString::fromUtf8(buffer.data());
        const QRegularExpression form(
            u"^<date>(\\d\\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{4} "
            u"\\d\\d:\\d\\d:\\d\\d)</date>\\n$"_s);
        const QRegularExpressionMatch match = form.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // Parsing names the English locale, so the month is understood whatever default the test
        // runs under.
        const QDateTime written = QLocale(QLocale::English, QLocale::UnitedStates)
                                      .toDateTime(match.captured(1), u"dd-MMM-yyyy hh:mm:ss"_s);
        QVERIFY(written.isValid());
        QVERIFY(written >= before && written <= after);
        QCOMPARE(afterwards, QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void writeErrorIsReported()
    {
        // /dev/full accepts the open and fails every write with "no space left".
        QFile full(u"/dev/full"_s);
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full on this system");
        XmlTextWriter writer(&full);
        writer.writeElement(u"a"_s, u"1"_s);
        // The failure has to show at flush() and stay in status(), which lets a caller write many
        // elements and check once at the end.
        QVERIFY(!writer.flush());
        QCOMPARE(writer.status(), QTextStream::WriteFailed);
    }
};

QTEST_GUILESS_MAIN(TestXmlTextWriter)
#include "tst_xmltextwriter.moc"
