// Tests of the browser's namespace items: listing with the image filter, the
// file-manager order, up-folder, the Desktop's places and the folder watcher.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/ShellNode.h"
#include "imagefiles/format_table.h"

using namespace vantelo;

namespace {

// Runs the browser's namespace items against a real file system. The tests that need files build a
// small tree in a temporary folder of their own, turn its path into a node and compare the nodes,
// names or paths that come back with fixed lists. Other tests work on id strings or on the virtual
// Desktop at the top of the tree. Two go beyond return values: one has outside programs change a
// watched folder, the other uses inotify to see what a listing opens. No test relies on what
// another one left behind.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

// Keeps the order of the nodes, so one comparison with a list checks both which items are there
// and how they are sorted.
QStringList names(const std::vector<ShellNodePtr>& nodes)
{
    QStringList out;
    for (const auto& n : nodes)
        out << n->DisplayName();
    return out;
}

/// Makes "name" (a file) or "name/" (a folder) inside dir.
void makeEntries(const QString& dir, const QStringList& entries)
{
    // Entries are made in list order, and only folders get their missing parents: "a/b/" must come
    // before "a/b/f.jpg". A failed check in here or in touch leaves just the helper; the calling
    // test is marked failed but runs on.
    for (const QString& e : entries) {
        // mkpath gets the name without its slash, so "gone/x/" makes both gone and gone/x.
        if (e.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir).mkpath(e.chopped(1)));
        else
            touch(dir + QLatin1Char('/') + e);
    }
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class ShellNodeTest : public QObject {
    Q_OBJECT

private slots:
    void imageFilterListsFoldersAndImages();
    void order_data();
    void order();
    void sortKeysAgreeWithComparison();
    void goUpByPath_data();
    void goUpByPath();
    void ancestorIds_data();
    void ancestorIds();
    void resolveRoot();
    void desktopPlaces();
    void rename();
    void watcherReportsOutsideChanges();
    void listingOpensNoFile();
    void nodeOutlivesItsList();
};

void ShellNodeTest::imageFilterListsFoldersAndImages()
{
    QTemporaryDir tmp;
    const QString d = tmp.path();
    // Each name probes one rule: "dir.jpg/" is a folder in spite of its ending, "x.jpg.txt" and
    // "x.txt.jpg" show that the last extension decides, "jpg" has no dot, and ".jpg" is a hidden
    // file.
    makeEntries(d, {"sub10/", "Sub2/", "sub1/", "dir.jpg/", ".hiddendir/", "img10.jpg", "img2.JPG", "Img1.PnG",
                    "notes.txt", "archive.zip", "noext", ".hidden.jpg", ".jpg", "x.jpg.txt", "x.txt.jpg",
                    "jpg", "a b \u00fc.jpeg", "locked.jpg", "weird.jp", "tiff.tiff"});
    // The link passes the filter by its own ending, .png, and is listed under its own name.
    QVERIFY(QFile::link(d + "/img2.JPG", d + "/link.png"));
    QVERIFY(QFile::link(d + "/nowhere.jpg", d + "/dead.jpg"));  // broken link: nothing to read
    QVERIFY(QFile::link(d + "/sub1", d + "/linkdir"));          // a link to a folder is a folder
    QCOMPARE(::mkfifo(QFile::encodeName(d + "/pipe.jpg").constData(), 0600), 0);  // reading it would block
    // A name that is not valid UTF-8 cannot be named again through the interface.
    touch(QFile::decodeName(QFile::encodeName(d)) + "/ok.gif");
    {
        // The path is built as bytes and opened with fopen, because a QString could not carry the
        // lone 0xFF byte through to the file system. The entry must be missing from the expected
        // list.
        const QByteArray bad = QFile::encodeName(d) + "/bad\xff.jpg";
        FILE* f = std::fopen(bad.constData(), "w");
        QVERIFY(f);
        std::fclose(f);
    }
    // Unreadable files are still listed: listing never opens them.
    QCOMPARE(::chmod(QFile::encodeName(d + "/locked.jpg").constData(), 0), 0);

    const ShellNodePtr folder = TShellNode::NodeFromAbsoluteId(d);
    QVERIFY(folder && folder->IsFolder());
    const auto nodes = folder->children(otFolders | otNonFolders, imageFileFilter(extensionList()));
    // Folders come first, then files, each group with case ignored and digits compared as numbers:
    // sub1, Sub2, sub10.
    const QStringList expected = {"dir.jpg", "linkdir", "sub1", "Sub2", "sub10",
                                  "a b \u00fc.jpeg", "Img1.PnG", "img2.JPG", "img10.jpg", "link.png",
                                  "locked.jpg", "ok.gif", "tiff.tiff", "x.txt.jpg"};
    QCOMPARE(names(nodes), expected);
    for (const auto& n : nodes) {
        QCOMPARE(n->parent(), folder);
        QCOMPARE(n->FileSystemPath(), d + "/" + n->name());
        QCOMPARE(n->IsLink(), n->name() == "link.png" || n->name() == "linkdir");
    }
    // Asking for the broken link by name must fail too, so it cannot slip in past the listing.
    QVERIFY(!TShellNode::NodeFromChildId(folder, "dead.jpg"));

    // Without a filter every folder and file is there; hidden ones only when asked.
    QCOMPARE(folder->children(otFolders).size(), std::size_t(5));
    // Here no image filter is given, so the pipe and the broken link are kept out by the listing
    // itself and not by their extensions.
    const auto all = folder->children(otFolders | otNonFolders | otHidden);
    QVERIFY(names(all).contains(".hidden.jpg"));
    QVERIFY(names(all).contains(".hiddendir"));
    QVERIFY(!names(all).contains("pipe.jpg"));
    QVERIFY(!names(all).contains("dead.jpg"));

    // A file or an unreadable folder lists nothing.
    QVERIFY(TShellNode::NodeFromChildId(folder, "notes.txt")->children(otNonFolders).empty());
    QCOMPARE(::chmod(QFile::encodeName(d + "/sub1").constData(), 0), 0);
    // Root may read a folder whatever its mode bits say, so the check makes sense only for other
    // users. The mode is put back afterwards so that the temporary folder can be removed.
    if (::geteuid() != 0)
        QVERIFY(TShellNode::NodeFromChildId(folder, "sub1")->children(otNonFolders | otFolders).empty());
    ::chmod(QFile::encodeName(d + "/sub1").constData(), 0700);
    // The temporary folder's clean-up cannot name this entry either.
    ::unlink((QFile::encodeName(d) + "/bad\xff.jpg").constData());
}

void ShellNodeTest::order_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("numbers by value") << QStringList{"img10.jpg", "img2.jpg", "img1.jpg", "img100.jpg"}
                                      << QStringList{"img1.jpg", "img2.jpg", "img10.jpg", "img100.jpg"};
    QTest::newRow("case ignored") << QStringList{"b.jpg", "C.jpg", "a.jpg", "B2.jpg"}
                                  << QStringList{"a.jpg", "b.jpg", "B2.jpg", "C.jpg"};
    // The names differ only in case, and the capital comes first although it was created second:
    // the result must not depend on the order in which the entries were made.
    QTest::newRow("same but case, stable") << QStringList{"a.jpg", "A.jpg"} << QStringList{"A.jpg", "a.jpg"};
    QTest::newRow("folders first") << QStringList{"a.jpg", "zz/", "b.png", "m/"}
                                   << QStringList{"m", "zz", "a.jpg", "b.png"};
    // A leading zero does not change the value: 09b ranks as 9 followed by a letter, so it stands
    // after "photo 9.jpg" and before "photo 10.jpg".
    QTest::newRow("spaces and numbers") << QStringList{"photo 10.jpg", "photo 9.jpg", "photo 09b.jpg"}
                                        << QStringList{"photo 9.jpg", "photo 09b.jpg", "photo 10.jpg"};
}

void ShellNodeTest::order()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    makeEntries(tmp.path(), entries);
    const auto folder = TShellNode::NodeFromAbsoluteId(tmp.path());
    QCOMPARE(names(folder->children(otFolders | otNonFolders, imageFileFilter(extensionList()))), expected);
}

void ShellNodeTest::sortKeysAgreeWithComparison()
{
    // orderNodes sorts by collation keys; nodeLess collates the names. Both
    // must give one order on a random mix of names.
    QTemporaryDir tmp;
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // No part holds a dot or a slash, so no generated name is hidden or leads out of the folder.
    // The zeros and the two cases of "img" produce near-ties such as 1 and 01.
    const char* parts[] = {"img", "IMG", "a", "B", " ", "-", "_", "0", "1", "2", "10", "007", "\u00e9", "z"};
    QStringList entries;
    for (int i = 0; i < 300; ++i) {
        QString name;
        // Joins one to four parts: rng() % 4 gives 0 to 3, plus 1.
        for (int k = 1 + int(rng() % 4); k > 0; --k)
            name += QString::fromUtf8(parts[rng() % std::size(parts)]);
        entries << name + (rng() % 4 == 0 ? "/" : ".jpg");
    }
    entries.removeDuplicates();
    makeEntries(tmp.path(), entries);
    const auto folder = TShellNode::NodeFromAbsoluteId(tmp.path());
    auto sorted = folder->children(otFolders | otNonFolders);
    auto compared = folder->children(otFolders | otNonFolders, {}, false);
    // std::sort may leave equal items in any order, so the lists match reliably only if nodeLess
    // also tells apart names that differ just in case or in leading zeros.
    std::sort(compared.begin(), compared.end(),
              [](const ShellNodePtr& a, const ShellNodePtr& b) { return nodeLess(*a, *b); });
    QCOMPARE(names(sorted), names(compared));
    // Guards against a pass on a list too short to prove anything, since duplicates were dropped
    // from the 300 names.
    QVERIFY(sorted.size() > 100);
}

void ShellNodeTest::goUpByPath_data()
{
    QTest::addColumn<QString>("from");      // relative to a temporary folder unless absolute
    QTest::addColumn<QString>("expected");  // "" = the Desktop, "-" = stays (null)
    QTest::newRow("/a/b -> /a") << "a/b" << "a";
    // "." stands for the temporary folder itself; the abs helper in goUpByPath translates it.
    QTest::newRow("/a -> its folder") << "a" << ".";
    QTest::newRow("file -> folder") << "a/b/f.jpg" << "a/b";
    QTest::newRow("/ -> Desktop") << "/" << "";
    QTest::newRow("Desktop stays") << "Desktop" << "";
    QTest::newRow("vanished parent") << "gone/x" << "-";
}

void ShellNodeTest::goUpByPath()
{
    QFETCH(QString, from);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    makeEntries(tmp.path(), {"a/b/", "a/b/f.jpg", "gone/x/"});
    auto abs = [&](const QString& p) { return p == "." ? tmp.path() : tmp.path() + "/" + p; };
    ShellNodePtr start = from == "Desktop" ? TShellNode::desktop()
                         : from.startsWith('/') ? TShellNode::NodeFromAbsoluteId(from)
                                                : TShellNode::NodeFromAbsoluteId(abs(from));
    QVERIFY(start);
    // The parent is removed only after the node exists, because a missing path could not supply a
    // start node. GoUpByPath must then return null instead of a node for a folder that is gone.
    if (from == "gone/x")
        QVERIFY(QDir(abs("gone")).removeRecursively());
    const ShellNodePtr up = GoUpByPath(*start);
    if (expected == "-")
        QVERIFY(!up);
    else if (expected.isEmpty())
        QCOMPARE(up, TShellNode::desktop());
    else
        QVERIFY(up && IsSameItem(up->absoluteId(), abs(expected)));
}

void ShellNodeTest::ancestorIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QStringList>("ancestors");
    // The Desktop's id is the empty string. Ancestors run from it down to the direct parent and
    // leave out the id itself, so the Desktop has none.
    QTest::newRow("desktop") << "" << "" << QStringList{};
    QTest::newRow("root") << "/" << "" << QStringList{""};
    QTest::newRow("one") << "/a" << "/" << QStringList{"", "/"};
    QTest::newRow("three") << "/a/b/c" << "/a/b" << QStringList{"", "/", "/a", "/a/b"};
    // Doubled and trailing slashes do not count as levels: "/a//b/" is treated as /a/b, whose
    // parent is /a.
    QTest::newRow("untidy") << "/a//b/" << "/a" << QStringList{"", "/", "/a"};
}

void ShellNodeTest::ancestorIds()
{
    QFETCH(QString, id);
    QFETCH(QString, parent);
    QFETCH(QStringList, ancestors);
    QCOMPARE(parentId(id), parent);
    QCOMPARE(AncestorIds(id), ancestors);
}

void ShellNodeTest::resolveRoot()
{
    QTemporaryDir tmp;
    auto desk = ResolveRoot("rfDesktop");
    QVERIFY(desk && *desk == TShellNode::desktop());
    // The trailing "/./" must be tidied away, so that one folder has one id however it was typed.
    auto dir = ResolveRoot(tmp.path() + "/./");
    QVERIFY(dir && (*dir)->absoluteId() == tmp.path());
    QCOMPARE(parsePath("~"), std::optional<QString>(QDir::homePath()));
    // A missing folder, a relative path and an empty string all fail, and the message quotes the
    // input exactly as given.
    for (const QString& bad : QStringList{tmp.path() + "/missing", QString("relative/path"), QString("")}) {
        auto r = ResolveRoot(bad);
        QVERIFY(!r);
        QCOMPARE(QString::fromStdString(r.error().message), "Error setting path: \"" + bad + "\"");
    }
}

void ShellNodeTest::desktopPlaces()
{
    const ShellNodePtr desktop = TShellNode::desktop();
    QCOMPARE(desktop->DisplayName(), QString("바탕 화면"));
    QCOMPARE(desktop->FileSystemPath(), QString("바탕 화면"));  // a virtual folder's path is its name
    QVERIFY(desktop->IsFolder() && desktop->HasSubFolders() && !desktop->parent());
    const auto places = desktop->children(otFolders | otNonFolders, imageFileFilter(extensionList()), false);
    QStringList paths;
    for (const auto& p : places) {
        QVERIFY(p->IsFolder());
        QCOMPARE(p->parent(), desktop);
        QVERIFY(!p->DisplayName().isEmpty());
        (void)p->icon();
        paths << p->FileSystemPath();
    }
    QCOMPARE(paths.value(0), QDir::homePath());
    QVERIFY(paths.contains("/"));
    // removeDuplicates returns how many entries it took out, so 0 means that no folder appears as
    // two places.
    QCOMPARE(paths.removeDuplicates(), qsizetype(0));
    QVERIFY(desktop->children(otNonFolders).empty());
    // The places cannot be renamed.
    QCOMPARE(*places.front()->RenameNode("x"), false);
    // The star reads the value inside the result: a refused rename is a success holding false,
    // unlike the errors checked in rename.
    QCOMPARE(*desktop->RenameNode("x"), false);
}

void ShellNodeTest::rename()
{
    QTemporaryDir tmp;
    makeEntries(tmp.path(), {"a/b/c/", "a/b/c/pic.jpg", "a/b/taken/"});
    const auto c = TShellNode::NodeFromAbsoluteId(tmp.path() + "/a/b/c");
    auto ok = c->RenameNode("renamed");
    QVERIFY(ok && *ok);
    // The same node object must follow its folder to the new name; the loop below goes on using
    // it.
    QCOMPARE(c->FileSystemPath(), tmp.path() + "/a/b/renamed");
    QVERIFY(QFile::exists(tmp.path() + "/a/b/renamed/pic.jpg"));
    // "taken" is an existing empty folder, which a plain system rename of a folder would silently
    // replace. The others are empty, contain a slash or name an existing folder by dots.
    for (const QString& bad : QStringList{"taken", "", "x/y", "..", "."}) {
        auto r = c->RenameNode(bad);
        QVERIFY2(!r, qPrintable(bad));
        QCOMPARE(QString::fromStdString(r.error().message), "Rename to " + bad + " failed");
        QCOMPARE(c->FileSystemPath(), tmp.path() + "/a/b/renamed");  // unchanged, nothing replaced
    }
    QVERIFY(QDir(tmp.path() + "/a/b/taken").exists());
}

void ShellNodeTest::watcherReportsOutsideChanges()
{
    QTemporaryDir tmp;
    makeEntries(tmp.path(), {"sub/"});
    TFolderWatcher watcher(nullptr, 20);
    QSignalSpy spy(&watcher, &TFolderWatcher::OnChange);
    watcher.setRoot(tmp.path());
    QVERIFY(watcher.isWatching());

    const QString file = tmp.path() + "/new.jpg";
    // A separate process makes the change, and execute returns only when it has ended, so the file
    // is there before the wait starts.
    QCOMPARE(QProcess::execute("touch", {file}), 0);
    QVERIFY(spy.wait(5000));
    // The signal carries the watched folder's path, not that of the changed file.
    QCOMPARE(spy.takeFirst().at(0).toString(), tmp.path());

    // One touch can cause several events. Late reports get time to arrive and are then cleared, so
    // the next wait can only be satisfied by the removal.
    QTest::qWait(100);
    spy.clear();
    QCOMPARE(QProcess::execute("rm", {file}), 0);
    QVERIFY(spy.wait(5000));

    // A change inside a sub-folder is not the watched folder's business.
    QTest::qWait(100);
    spy.clear();
    QCOMPARE(QProcess::execute("touch", {tmp.path() + "/sub/deep.jpg"}), 0);
    // Silence can only be shown by waiting, so this step always takes the full 300 ms when it
    // passes.
    QVERIFY(!spy.wait(300));

    // Re-aimed at nothing watchable: no reports, no failure.
    watcher.setRoot(tmp.path() + "/missing");
    QVERIFY(!watcher.isWatching());
    // Nor is the Desktop's path, even beside a folder of that name.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()) && QDir().mkdir("Desktop"));
    watcher.setRoot(TShellNode::desktop()->FileSystemPath());
    QDir::setCurrent(cwd);
    QVERIFY(!watcher.isWatching());
    watcher.setRoot(QString());
    QVERIFY(!watcher.isWatching());
}

void ShellNodeTest::listingOpensNoFile()
{
    QTemporaryDir tmp;
    const int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i)
        touch(tmp.path() + QString("/file%1.jpg").arg(i));
    makeEntries(tmp.path(), {"folder/"});

    // inotify reports every open of an entry of the folder by name.
    const int fd = ::inotify_init1(IN_NONBLOCK);
    QVERIFY(fd >= 0);
    // The watch is set after the files are made, otherwise their creation would already be counted
    // as opens.
    QVERIFY(::inotify_add_watch(fd, QFile::encodeName(tmp.path()).constData(), IN_OPEN | IN_ACCESS) >= 0);

    const auto folder = TShellNode::NodeFromAbsoluteId(tmp.path());
    QElapsedTimer timer;
    timer.start();
    const auto nodes = folder->children(otFolders | otNonFolders, imageFileFilter(extensionList()));
    const qint64 ns = timer.nsecsElapsed();
    // The time is only printed; no limit is checked, so a slow machine does not fail the test.
    qInfo("listing %d empty .jpg files (filtered, sorted): %.2f ms", kFiles, double(ns) / 1e6);

    QCOMPARE(int(nodes.size()), kFiles + 1);
    QCOMPARE(nodes.front()->name(), QString("folder"));
    QCOMPARE(nodes[1]->name(), QString("file0.jpg"));
    // Shows the numeric order: the folder, file0, file1, then file2. Plain text order would put
    // file10 at index 3 and file999 at the end.
    QCOMPARE(nodes[3]->name(), QString("file2.jpg"));
    QCOMPARE(nodes.back()->name(), QString("file1999.jpg"));

    // Counts and uses up the waiting events, so a second call sees only what happened since the
    // first. The descriptor does not block: once the queue is empty, read returns -1 and the count
    // is returned.
    auto namedEvents = [fd] {
        // The bytes are read in place as inotify_event records, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char buf[65536];
        int count = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0)  // an entry of the folder, not the folder itself
                    ++count;
                // Records vary in length: a fixed header is followed by len bytes of name, and
                // both must be skipped to reach the next one.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    };
    QCOMPARE(namedEvents(), 0);
    // The check itself sees an open.
    QFile probe(nodes[5]->FileSystemPath());
    // Without this counter-check, a watch that reported nothing at all would also give the 0
    // expected above.
    QVERIFY(probe.open(QIODevice::ReadOnly));
    probe.close();
    QVERIFY(namedEvents() > 0);
    ::close(fd);
}

void ShellNodeTest::nodeOutlivesItsList()
{
    // A renderer holding a node keeps reading it while the list drops all its nodes.
    QTemporaryDir tmp;
    makeEntries(tmp.path(), {"a.jpg", "b.jpg"});
    // The folder's node is a temporary that this statement drops, so the parent check at the end
    // shows that a child can still reach its parent without help from the caller.
    auto list = TShellNode::NodeFromAbsoluteId(tmp.path())->children(otNonFolders);
    ShellNodePtr held = list.back();
    // The lambda copies the pointer, so the thread holds a reference of its own while the list is
    // cleared.
    std::thread renderer([held] {
        for (int i = 0; i < 10000; ++i)
            (void)held->FileSystemPath().size();
    });
    list.clear();
    // The join comes before the checks because a failed check returns at once, and destroying a
    // thread that is still joinable ends the program.
    renderer.join();
    QCOMPARE(held->name(), QString("b.jpg"));
    QVERIFY(held->parent() && held->parent()->IsFolder());
}

// Supplies main and the application object that the event waits need. The moc file is included
// after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(ShellNodeTest)
#include "ShellNode_test.moc"
