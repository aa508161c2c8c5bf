// The folder scan decides which files form the video; a wrong choice silently
// annotates the wrong frames.
#include "../common/warnings.h"
#include "framefolder.h"
#include "splitpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks how a folder scan picks and orders image files, whether given names exist in a folder,
// and how a path is cut into folder and name. Each table-driven test reads its rows from the slot
// of the same name plus _data, and Qt Test runs init() before every row. Tests that need files
// build them in a QTemporaryDir of their own, so no row sees another row's files. The only state
// shared is the process working directory, which one test changes and puts back.
class TestFrameFolder : public QObject
{
    Q_OBJECT

private:
    // The file is left empty, so the scan tests depend on names and not on contents. A failed
    // QVERIFY here returns from this helper alone; the calling test runs on.
    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    static QStringList names(const QList<QFileInfo> &infos)
    {
        QStringList out;
        for (const QFileInfo &i : infos)
            out << i.fileName();
        return out;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void scan_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("most numerous kind wins")
            << QStringList{"a.png", "b.png", "c.jpg", "d.jpg", "e.jpg"}
            << QStringList{"c.jpg", "d.jpg", "e.jpg"};
        QTest::newRow("tie goes to the earlier pattern")
            << QStringList{"1.png", "2.png", "1.jpg", "2.jpg"} << QStringList{"1.jpg", "2.jpg"};
        QTest::newRow("bmp first on a tie")
            << QStringList{"x.gif", "y.bmp"} << QStringList{"y.bmp"};
        QTest::newRow("jpg and jpeg count apart")
            << QStringList{"a.jpg", "b.jpeg", "c.jpeg"} << QStringList{"b.jpeg", "c.jpeg"};
        // A.PNG and b.Png must count together, 2 against 1. If case mattered to lower-case
        // patterns, neither would match and c.jpg would win.
        QTest::newRow("patterns ignore case")
            << QStringList{"A.PNG", "b.Png", "c.jpg"} << QStringList{"A.PNG", "b.Png"};
        // The names first differ after "frame", where '1' sorts before '2', so frame10 and frame11
        // come ahead of frame2.
        QTest::newRow("plain name order, no numeric order")
            << QStringList{"frame1.png", "frame2.png", "frame10.png", "frame11.png"}
            << QStringList{"frame1.png", "frame10.png", "frame11.png", "frame2.png"};
        // This row needs a file system that keeps b.png and B.png as two files.
        QTest::newRow("upper case sorts before lower case")
            << QStringList{"b.png", "B.png", "a.png"} << QStringList{"B.png", "a.png", "b.png"};
        QTest::newRow("hidden files count")
            << QStringList{".hidden.png", "shown.png"} << QStringList{".hidden.png", "shown.png"};
        QTest::newRow("other files ignored")
            << QStringList{"notes.txt", "a.tif", "b.gif"} << QStringList{"b.gif"};
        QTest::newRow("nothing matches") << QStringList{"notes.txt"} << QStringList{};
    }

    void scan()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &f : files)
            touch(dir.filePath(f));
        // The name matches the PNG pattern on purpose. If folders counted, the row with two PNG
        // and two JPG files would go to PNG by 3 to 2, and the row where nothing matches would
        // return sub.png.
        QDir(dir.path()).mkdir(QStringLiteral("sub.png")); // folders never count
        QCOMPARE(names(scanFrameFolder(dir.path())), expected);
        QCOMPARE(names(scanFrameFolder(dir.path() + QLatin1Char('/'))), expected);
    }

    void symbolicLinksAreLeftOut()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.png")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.png")),
                            dir.filePath(QStringLiteral("b.png"))));
        QCOMPARE(names(scanFrameFolder(dir.path())), QStringList{QStringLiteral("a.png")});
    }

    void missingFolderGivesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(scanFrameFolder(dir.filePath(QStringLiteral("gone"))).isEmpty());
    }

    void emptyNameMeansWorkingDirectory()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("w.bmp")));
        const QString old = QDir::currentPath();
        // The working directory belongs to the whole process, so it is restored before the final
        // QCOMPARE, which would return early on a mismatch and leave later tests in a deleted
        // folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        const QStringList found = names(scanFrameFolder(QString()));
        QVERIFY(QDir::setCurrent(old));
        QCOMPARE(found, QStringList{QStringLiteral("w.bmp")});
    }

    void allFilesExist_data()
    {
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("expected");
        QTest::newRow("all present") << false << QStringList{"a.png", "b.png"} << true;
        QTest::newRow("all present, folder ends in /") << true << QStringList{"a.png"} << true;
        QTest::newRow("one missing") << false << QStringList{"a.png", "c.png"} << false;
        QTest::newRow("no names") << false << QStringList{} << true;
    }

    void allFilesExist()
    {
        QFETCH(bool, trailingSlash);
        QFETCH(QStringList, names);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.png")));
        touch(dir.filePath(QStringLiteral("b.png")));
        const QString folder = dir.path() + (trailingSlash ? QStringLiteral("/") : QString());
        // The :: is needed because this slot has the same name as the free function and would hide
        // it.
        QCOMPARE(::allFilesExist(folder, names), expected);
    }

    void splitPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/home/u/clip"
                               << "/home/u"
                               << "clip";
        QTest::newRow("trailing slash") << "C:/data/clip/"
                                        << "C:/data"
                                        << "clip";
        QTest::newRow("no slash") << "clip"
                                  << ""
                                  << "clip";
        QTest::newRow("root child") << "/clip"
                                    << ""
                                    << "clip";
        // Dropping one slash leaves "/a/b/", whose last slash then separates "/a/b" from an empty
        // name.
        QTest::newRow("only one trailing slash ignored") << "/a/b//"
                                                         << "/a/b"
                                                         << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void splitPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        // Starting from a non-empty value proves that the folder is overwritten even when the
        // result is empty, as for "clip".
        QString gotFolder = QStringLiteral("stale");
        QString gotName;
        ::splitPath(path, gotFolder, gotName);
        QCOMPARE(gotFolder, folder);
        QCOMPARE(gotName, name);
    }
};

QTEST_GUILESS_MAIN(TestFrameFolder)
#include "tst_framefolder.moc"
