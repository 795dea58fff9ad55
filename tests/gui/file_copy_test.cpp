// Tests of pasting files and folders: whole folders with hidden files and
// links, refusing a folder inside itself, free names, and failures that name
// the entry and leave nothing behind.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include "browser/file_copy.h"
#include "file_test_support.h"

using namespace vantelo;
using namespace vantelo::file_test;

class FileCopyTest : public QObject {
    Q_OBJECT

private slots:
    void pasteCopiesFoldersAndRefusesItself();
    void freeNames_data();
    void freeNames();
    void failureInsideAFolderNamesTheEntryAndLeavesNothing();
};

void FileCopyTest::pasteCopiesFoldersAndRefusesItself()
{
    QTemporaryDir dir;
    const QString album = dir.filePath("album");
    QVERIFY(QDir().mkpath(album + "/inner"));
    writeBytes(album + "/inner/x.png", "xx");
    writeBytes(album + "/.hidden", "h");
    QVERIFY(QFile::link("inner/x.png", album + "/link.png"));
    QVERIFY(QDir().mkpath(dir.filePath("to")));

    PasteResult r = pastePaths({album}, dir.filePath("to"));
    QCOMPARE(r.errors, QStringList());
    QCOMPARE(r.created, QStringList({dir.filePath("to/album")}));
    QCOMPARE(entries(dir.filePath("to/album")), QStringList({".hidden", "inner", "link.png"}));
    QCOMPARE(readBytes(dir.filePath("to/album/inner/x.png")), QByteArray("xx"));
    // Links stay links, with their own text.
    QCOMPARE(QFileInfo(dir.filePath("to/album/link.png")).isSymLink(), true);
    QCOMPARE(QFile::symLinkTarget(dir.filePath("to/album/link.png")), dir.filePath("to/album/inner/x.png"));

    // Into itself, or below itself: refused, and nothing is left behind.
    for (const QString& into : {album, album + "/inner"}) {
        const QStringList before = entries(into);
        r = pastePaths({album}, into);
        QVERIFY(r.created.isEmpty());
        QCOMPARE(r.errors.size(), 1);
        QVERIFY2(r.errors.first().contains("자기 안으로 복사할 수 없습니다"), qPrintable(r.errors.first()));
        QCOMPARE(entries(into), before);
    }
    // Into its own folder it is a copy under a free name.
    r = pastePaths({album}, dir.path());
    QCOMPARE(r.created, QStringList({dir.filePath("album (2)")}));
    QCOMPARE(readBytes(dir.filePath("album (2)/inner/x.png")), QByteArray("xx"));
    QCOMPARE(entries(dir.path()), QStringList({"album", "album (2)", "to"}));
}

void FileCopyTest::freeNames_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList() << "pic.jpg" << false << "pic.jpg";
    QTest::newRow("taken") << QStringList({"pic.jpg"}) << "pic.jpg" << false << "pic (2).jpg";
    QTest::newRow("taken twice") << QStringList({"pic.jpg", "pic (2).jpg"}) << "pic.jpg" << false << "pic (3).jpg";
    QTest::newRow("last dot only") << QStringList({"a.tar.gz"}) << "a.tar.gz" << false << "a.tar (2).gz";
    QTest::newRow("hidden file") << QStringList({".rc"}) << ".rc" << false << ".rc (2)";
    QTest::newRow("no extension") << QStringList({"notes"}) << "notes" << false << "notes (2)";
    QTest::newRow("folder with a dot") << QStringList({"v1.2"}) << "v1.2" << true << "v1.2 (2)";
}

void FileCopyTest::freeNames()
{
    QFETCH(QStringList, present);
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString& p : present)
        writeBytes(dir.filePath(p), "");
    QCOMPARE(freeName(dir.path(), name, folder), expected);
}

void FileCopyTest::failureInsideAFolderNamesTheEntryAndLeavesNothing()
{
    // The copy's paths are longer than the source's: deep enough, a folder
    // inside fails to be made (name too long) while the source reads fine.
    QTemporaryDir dir;
    const QString longName(250, QLatin1Char('t'));
    const QString to = dir.filePath(longName + "/" + longName);
    QVERIFY(QDir().mkpath(to));
    QString deepest = dir.filePath("src");
    while (deepest.size() < 3700)
        deepest += "/" + QString(200, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deepest));
    writeBytes(deepest + "/f.png", "ff");

    const PasteResult r = pastePaths({dir.filePath("src")}, to);
    QVERIFY(r.created.isEmpty());
    QCOMPARE(r.errors.size(), 1);
    const QString& message = r.errors.first();
    const QString start = QString("\"src\"을(를) 복사할 수 없습니다: %1 (%2/")
                              .arg(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)), dir.filePath("src"));
    QVERIFY2(message.startsWith(start) && message.endsWith(")"), qPrintable(message));
    // The entry named is a folder of the source.
    const QString entry = message.mid(message.lastIndexOf(" (") + 2).chopped(1);
    QVERIFY2(QFileInfo(entry).isDir(), qPrintable(entry));
    // The half-made copy under its hidden name is gone; the source is whole.
    QCOMPARE(entries(to), QStringList());
    QCOMPARE(readBytes(deepest + "/f.png"), QByteArray("ff"));
}

QTEST_MAIN(FileCopyTest)
#include "file_copy_test.moc"
