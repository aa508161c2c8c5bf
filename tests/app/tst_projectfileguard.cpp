// ProjectFileGuard: which changes of the file on disk count (new content, a
// replacement, a file that appeared) and which do not (new times on the same
// bytes, a file removed), and the watcher's one notice per change, none for
// the guard's own stamps.
#include "../common/warnings.h"
#include "projectfileguard.h"

#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

} // namespace

class TestProjectFileGuard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void changedOnDisk_data()
    {
        using Change = std::function<bool(const QString &)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("changed");
        QTest::newRow("untouched") << Change([](const QString &) { return true; }) << false;
        QTest::newRow("new times, same bytes") << Change([](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadWrite)
                   && file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                       QFileDevice::FileModificationTime);
        }) << false;
        QTest::newRow("same size and time, other bytes") << Change([](const QString &path) {
            const QDateTime time = QFileInfo(path).lastModified();
            QFile file(path);
            return writeBytes(path, "<annotation>B</annotation>\n")
                   && file.open(QIODevice::ReadWrite)
                   && file.setFileTime(time, QFileDevice::FileModificationTime);
        }) << true;
        QTest::newRow("appended") << Change([](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::Append) && file.write("x") == 1;
        }) << true;
        QTest::newRow("replaced, same bytes") << Change([](const QString &path) {
            QSaveFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("<annotation>A</annotation>\n") > 0
                   && file.commit();
        }) << false;
        QTest::newRow("replaced, other bytes") << Change([](const QString &path) {
            QSaveFile file(path);
            return file.open(QIODevice::WriteOnly)
                   && file.write("<annotation>other</annotation>\n") > 0 && file.commit();
        }) << true;
        QTest::newRow("removed") << Change([](const QString &path) { return QFile::remove(path); })
                                 << false;
    }

    void changedOnDisk()
    {
        QFETCH(std::function<bool(const QString &)>, change);
        QFETCH(bool, changed);
        const QString path = dir.filePath(QStringLiteral("p.xml"));
        QVERIFY(writeBytes(path, "<annotation>A</annotation>\n"));
        ProjectFileGuard guard;
        guard.setFile(path);
        QVERIFY(!guard.changedOnDisk());
        QVERIFY(change(path));
        QCOMPARE(guard.changedOnDisk(), changed);
        // Stamped again (a save or a reload): unchanged.
        guard.setFile(path);
        QVERIFY(!guard.changedOnDisk());
    }

    // A file that was not there at the stamp and is now, and a recovered
    // annotation, count as changed; a guard without a file never does.
    void fileThatAppeared()
    {
        const QString path = dir.filePath(QStringLiteral("new.xml"));
        QFile::remove(path);
        ProjectFileGuard guard;
        QVERIFY(!guard.changedOnDisk());
        guard.setFile(path);
        QVERIFY(!guard.changedOnDisk());
        QVERIFY(writeBytes(path, "<annotation/>\n"));
        QVERIFY(guard.changedOnDisk());
        guard.setUnknownBase(path);
        QVERIFY(guard.changedOnDisk());
        guard.clear();
        QVERIFY(!guard.changedOnDisk());
    }

    // The guard's own stamps are never told; each change by someone else is,
    // once, also after the file was replaced by a rename.
    void watcherTellsEachChangeOnce()
    {
        const QString path = dir.filePath(QStringLiteral("watched.xml"));
        QVERIFY(writeBytes(path, "<annotation>1</annotation>\n"));
        ProjectFileGuard guard;
        QSignalSpy spy(&guard, &ProjectFileGuard::fileChanged);
        guard.setFile(path);
        // The window's own save: written, then stamped.
        {
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<annotation>2</annotation>\n");
            QVERIFY(file.commit());
        }
        guard.setFile(path);
        // Someone else's, by a rename as well.
        {
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<annotation>3, from elsewhere</annotation>\n");
            QVERIFY(file.commit());
        }
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 5000);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QFileInfo(path).absoluteFilePath());
        QVERIFY(guard.changedOnDisk());
        // And once more, in place.
        QVERIFY(writeBytes(path, "<annotation>4, from elsewhere again</annotation>\n"));
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 5000);
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_MAIN(TestProjectFileGuard)
#include "tst_projectfileguard.moc"
