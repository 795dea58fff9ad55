// Tests of the image list and the folder tree: listing and order, refresh
// keeping the selection, going up, triggers, the selection lock, type-ahead,
// renaming, watching, thumbnail-mode geometry and keeping the two in step.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <unistd.h>

#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"

using namespace vantelo;

namespace {

/// Makes "name" (a file) or "name/" (a folder) inside dir.
void makeEntries(const QString& dir, const QStringList& entries)
{
    for (const QString& e : entries) {
        if (e.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir).mkpath(e.chopped(1)));
        } else {
            QFile f(dir + QLatin1Char('/') + e);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(e));
        }
    }
}

QStringList captions(const TFolderListView& list)
{
    QStringList out;
    for (int i = 0; i < list.itemCount(); ++i)
        out << list.NodeAt(i)->DisplayName();
    return out;
}

/// A list over a fresh folder, filtered to folders and JPEG/PNG files.
struct ListFixture {
    QTemporaryDir dir;
    TFolderListView list;

    explicit ListFixture(const QStringList& entries)
    {
        makeEntries(dir.path(), entries);
        list.OnAddFolder = imageFileFilter(".jpg;.jpeg;.png;");
        list.resize(400, 300);
    }
    QString path(const QString& name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
    bool open(const QString& name = {}) { return list.NavigateTo(QDir::cleanPath(path(name))); }
};

ShellNodePtr nodeOfTop(const TFolderTreeView& tree)
{
    return TFolderTreeView::nodeOf(tree.topLevelItem(0));
}

const QStringList kFolder = {"b/", "a10/", "a2/", "x.jpg", "notes.txt", "W.JPEG"};

}  // namespace

class FolderListViewTest : public QObject {
    Q_OBJECT

private slots:
    void listsFoldersFirstThenImages();
    void refreshKeepsSelectedPosition();
    void triggersReachTheHandler();
    void goingUp();
    void navigationWhileRepopulatingIsIgnored();
    void lockedSelectionRefusesChanges();
    void typeAhead_data();
    void typeAhead();
    void typingSelectsTheMatchingItem();
    void captionEditRenames();
    void autoRefreshFollowsOutsideChanges();
    void openingItems();
    void thumbnailGeometry();
    void treeAndListKeepInStep();
    void treeRefreshNodeKeepsOpenNodes();
    void treeStyleFlagsAndRename();
    void renamesKeepTreeAndListInStep_data();
    void renamesKeepTreeAndListInStep();
    void vanishedFolderMovesUp();
    void pathsTheTreeLeavesOut();
};

void FolderListViewTest::listsFoldersFirstThenImages()
{
    ListFixture f(kFolder);
    QSignalSpy changed(&f.list, &TFolderListView::OnShellChange);
    QVERIFY(f.open());
    QCOMPARE(captions(f.list), QStringList({"a2", "a10", "b", "W.JPEG", "x.jpg"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path()));
    QCOMPARE(f.list.model()->rowCount(), 5);
    QVERIFY(!f.list.NodeAt(5));
    QVERIFY(!f.list.NodeAt(-1));

    // The same folder again is not read again; a file is not a folder to show.
    QVERIFY(f.open());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!f.list.NavigateTo(f.path("x.jpg")));
    QVERIFY(!f.list.NavigateTo(f.path("gone")));
    QCOMPARE(f.list.itemCount(), 5);

    // Without the filter every entry is listed; unsorted keeps folders-first out.
    f.list.OnAddFolder = nullptr;
    f.list.setObjectTypes(otFolders | otNonFolders);
    QCOMPARE(f.list.itemCount(), 6);
    f.list.setObjectTypes(otNonFolders);
    QCOMPARE(captions(f.list), QStringList({"notes.txt", "W.JPEG", "x.jpg"}));
}

void FolderListViewTest::refreshKeepsSelectedPosition()
{
    ListFixture f({"a.jpg", "b.jpg", "c.jpg"});
    QVERIFY(f.open());
    f.list.selectItem(2);
    const ShellNodePtr held = f.list.SelectedNode();
    f.list.RefreshFolder();
    QCOMPARE(f.list.selectedIndex(), 2);
    QCOMPARE(f.list.SelectedNode()->DisplayName(), QString("c.jpg"));
    QVERIFY(f.list.SelectedNode() != held);  // a new node; the old one stays valid
    QCOMPARE(held->DisplayName(), QString("c.jpg"));

    // The last item gone: nothing selected.
    QVERIFY(QFile::remove(f.path("c.jpg")));
    f.list.RefreshFolder();
    QCOMPARE(f.list.itemCount(), 2);
    QCOMPARE(f.list.selectedIndex(), -1);
    QVERIFY(!f.list.SelectedNode());

    // An earlier item gone: the position, not the name, is kept.
    f.list.selectItem(1);
    QVERIFY(QFile::remove(f.path("a.jpg")));
    makeEntries(f.path(), {"z.jpg"});
    f.list.RefreshFolder();
    QCOMPARE(f.list.selectedIndex(), 1);
    QCOMPARE(f.list.SelectedNode()->DisplayName(), QString("z.jpg"));

    // The shown folder itself gone: the folder above it instead of stale items.
    QVERIFY(QDir(f.path()).removeRecursively());
    f.list.RefreshFolder();
    QVERIFY(f.list.folderNode());
    QCOMPARE(f.list.folderNode()->absoluteId(), QFileInfo(QDir::cleanPath(f.path())).path());
}

void FolderListViewTest::triggersReachTheHandler()
{
    ListFixture f({"a.jpg"});
    QVERIFY(f.open());
    QList<QPair<int, int>> seen;
    f.list.OnItemTrigger = [&](int code, int index) { seen.append({code, index}); };

    // Every refresh ends with a start trigger; -1 arrives as 0.
    f.list.RefreshFolder();
    QVERIFY(seen.isEmpty());  // posted, not sent
    QTRY_COMPARE(seen, (QList<QPair<int, int>>{{0, 0}}));

    // Code 7 reads the folder first.
    seen.clear();
    makeEntries(f.path(), {"b.jpg"});
    f.list.PostItemTrigger(kTriggerRefreshFirst, -1);
    QTRY_VERIFY(seen.contains(qMakePair(7, 0)));
    QCOMPARE(f.list.itemCount(), 2);

    // Posting from another thread is handled on the interface thread.
    seen.clear();
    Qt::HANDLE handlerThread = nullptr;
    f.list.OnItemTrigger = [&](int code, int index) {
        handlerThread = QThread::currentThreadId();
        seen.append({code, index});
    };
    std::thread poster([&] { f.list.PostItemTrigger(kTriggerItemReady, 1); });
    poster.join();
    QTRY_COMPARE(seen, (QList<QPair<int, int>>{{101, 1}}));
    QCOMPARE(handlerThread, QThread::currentThreadId());
}

void FolderListViewTest::goingUp()
{
    ListFixture f({"sub/deeper/", "sub/in.jpg"});
    QVERIFY(f.open("sub/deeper"));
    f.list.GoUpOneLevel();
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path("sub")));
    QCOMPARE(captions(f.list), QStringList({"deeper", "in.jpg"}));

    f.list.GoUpByPath();
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path()));

    // Backspace goes up one level.
    QVERIFY(f.open("sub"));
    f.list.show();
    QTest::keyClick(&f.list, Qt::Key_Backspace);
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path()));

    // From the file-system root both lead to the Desktop; above it nothing happens.
    QVERIFY(f.list.NavigateTo("/"));
    f.list.GoUpByPath();
    QVERIFY(f.list.folderNode()->isDesktop());
    f.list.GoUpOneLevel();
    f.list.GoUpByPath();
    QVERIFY(f.list.folderNode()->isDesktop());
    QVERIFY(f.list.NavigateTo("/"));
    f.list.GoUpOneLevel();
    QVERIFY(f.list.folderNode()->isDesktop());

    // Path texts: a bad one changes nothing.
    QVERIFY(!f.list.NavigateToPath("no/such relative"));
    QVERIFY(f.list.folderNode()->isDesktop());
    QVERIFY(f.list.NavigateToPath(f.path("sub") + "//deeper/.."));
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path("sub")));
}

void FolderListViewTest::navigationWhileRepopulatingIsIgnored()
{
    ListFixture f({"a/", "b/", "a/one.jpg"});
    int asked = 0;
    bool navigated = true;
    f.list.OnAddFolder = [&](const TShellNode& node) {
        // A change notification arriving mid-listing would do this.
        ++asked;
        navigated = f.list.NavigateTo(QDir::cleanPath(f.path("b")));
        f.list.RefreshFolder();
        return node.IsFolder();
    };
    QVERIFY(f.open("a"));
    QCOMPARE(asked, 1);
    QVERIFY(!navigated);
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path("a")));
    QVERIFY(!f.list.isRepopulating());
}

void FolderListViewTest::lockedSelectionRefusesChanges()
{
    ListFixture f({"a.jpg", "b.jpg", "c.jpg"});
    QVERIFY(f.open());
    f.list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.list));
    f.list.selectItem(0);

    f.list.setListLocked(true);
    QVERIFY(f.list.listLocked());
    f.list.selectItem(2);
    f.list.clearSelection();
    QTest::keyClick(&f.list, Qt::Key_End);
    QTest::keyClick(&f.list, Qt::Key_A, Qt::ControlModifier);
    const QRect third = *f.list.itemBounds(2);
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(f.list.selectedRows(), std::vector<int>({0}));
    QCOMPARE(f.list.selectedIndex(), 0);

    f.list.setListLocked(false);
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(f.list.selectedRows(), std::vector<int>({2}));
    QTest::keyClick(&f.list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.list.selectedRows(), std::vector<int>({0, 1, 2}));
}

void FolderListViewTest::typeAhead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("expected");
    // Items: 0 Apple/  1 apricot.jpg  2 Banana.jpg  3 cherry.jpg  4 cHerub.png
    QTest::newRow("first match from 0") << "ap" << 0 << false << 0;
    QTest::newRow("case-insensitive") << "APR" << 0 << false << 1;
    QTest::newRow("start skips earlier") << "a" << 1 << false << 1;
    QTest::newRow("no wrap, none after start") << "ap" << 2 << false << -1;
    QTest::newRow("wrap finds earlier") << "ap" << 2 << true << 0;
    QTest::newRow("wrap stops before start") << "zz" << 3 << true << -1;
    QTest::newRow("last item") << "CHERU" << 0 << false << 4;
    QTest::newRow("start is a match") << "che" << 3 << true << 3;
    QTest::newRow("whole name") << "banana.jpg" << 0 << false << 2;
    QTest::newRow("longer than name") << "banana.jpgx" << 0 << true << -1;
    QTest::newRow("start out of range") << "b" << 99 << false << 2;
}

void FolderListViewTest::typeAhead()
{
    ListFixture fixture({"Apple/", "apricot.jpg", "Banana.jpg", "cherry.jpg", "cHerub.png"});
    ListFixture* f = &fixture;
    QVERIFY(f->open());
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(bool, wrap);
    QFETCH(int, expected);
    QCOMPARE(f->list.listModel()->findCaption(text, start, wrap), expected);

    // The view's own requests go through the same search; other kinds answer none.
    const QModelIndex s = f->list.model()->index(std::min(start, 4), 0);
    const Qt::MatchFlags flags = Qt::MatchStartsWith | (wrap ? Qt::MatchWrap : Qt::MatchFlags());
    const QModelIndexList hits = f->list.model()->match(s, Qt::DisplayRole, text, 1, flags);
    if (start <= 4)
        QCOMPARE(hits.isEmpty() ? -1 : hits.front().row(), expected);
    QVERIFY(f->list.model()->match(s, Qt::DisplayRole, text, 1, Qt::MatchContains).isEmpty());
}

void FolderListViewTest::typingSelectsTheMatchingItem()
{
    ListFixture f({"alpha.jpg", "beta.jpg", "zeta-last.jpg"});
    QVERIFY(f.open());
    f.list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.list));
    f.list.selectItem(0);
    QTest::keyClicks(&f.list, "ZET");
    QCOMPARE(f.list.selectedIndex(), 2);
    QCOMPARE(f.list.SelectedNode()->DisplayName(), QString("zeta-last.jpg"));
}

void FolderListViewTest::captionEditRenames()
{
    ListFixture f({"a.jpg", "b.jpg"});
    QVERIFY(f.open());
    QSignalSpy failed(&f.list, &TFolderListView::renameFailed);
    QAbstractItemModel* m = f.list.model();

    QVERIFY(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    QVERIFY(m->setData(m->index(0, 0), "c.jpg", Qt::EditRole));
    QVERIFY(QFile::exists(f.path("c.jpg")));
    QVERIFY(!QFile::exists(f.path("a.jpg")));
    QCOMPARE(m->data(m->index(0, 0), Qt::DisplayRole).toString(), QString("c.jpg"));
    QCOMPARE(failed.count(), 0);

    // Onto an existing name: refused with the rename error, nothing overwritten.
    QVERIFY(!m->setData(m->index(0, 0), "b.jpg", Qt::EditRole));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.front().front().toString(), QString("Rename to b.jpg failed"));
    QCOMPARE(m->data(m->index(0, 0), Qt::DisplayRole).toString(), QString("c.jpg"));
    QVERIFY(QFile::exists(f.path("b.jpg")));

    const Result<bool> direct = f.list.renameItem(1, "d.jpg");
    QVERIFY(direct && *direct);
    QVERIFY(QFile::exists(f.path("d.jpg")));

    // Read-only: captions cannot be edited.
    f.list.setReadOnly(true);
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(f.list.editTriggers(), QAbstractItemView::NoEditTriggers);
}

void FolderListViewTest::autoRefreshFollowsOutsideChanges()
{
    ListFixture f({"a/", "b/", "a/one.jpg"});
    f.list.setAutoRefresh(true);
    QVERIFY(f.open("a"));
    QCOMPARE(f.list.itemCount(), 1);
    makeEntries(f.path("a"), {"two.jpg"});
    QTRY_COMPARE(f.list.itemCount(), 2);
    QVERIFY(QFile::remove(f.path("a/one.jpg")));
    QTRY_COMPARE(f.list.itemCount(), 1);

    // Only the folder shown is watched.
    QVERIFY(f.open("b"));
    makeEntries(f.path("a"), {"three.jpg"});
    makeEntries(f.path("b"), {"new.jpg"});
    QTRY_COMPARE(f.list.itemCount(), 1);
    QCOMPARE(f.list.NodeAt(0)->DisplayName(), QString("new.jpg"));

    f.list.setAutoRefresh(false);
    makeEntries(f.path("b"), {"quiet.jpg"});
    QTest::qWait(300);
    QCOMPARE(f.list.itemCount(), 1);
}

void FolderListViewTest::openingItems()
{
    ListFixture f({"sub/", "pic.jpg"});
    QVERIFY(f.open());
    f.list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.list));
    QStringList executed;
    QStringList defaults;
    bool useDefault = false;
    f.list.OnShellExecute = [&](const ShellNodePtr& n) {
        executed << n->DisplayName();
        return useDefault;
    };
    f.list.OnDefaultAction = [&](const ShellNodePtr& n) { defaults << n->DisplayName(); };
    QSignalSpy dbl(&f.list, &TFolderListView::OnDblClick);
    QSignalSpy props(&f.list, &TFolderListView::propertiesRequested);

    // Double click on a folder asks first; refused, the list stays.
    const QPoint folderAt = f.list.itemBounds(0)->center();
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, folderAt);
    QCOMPARE(executed, QStringList({"sub"}));
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path()));

    // Double click on a file: asked, refused, no default action.
    f.list.selectItem(1);
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, f.list.itemBounds(1)->center());
    QCOMPARE(executed.last(), QString("pic.jpg"));
    QVERIFY(defaults.isEmpty());

    // Enter on a file with the default allowed runs it; Alt+Enter asks for properties.
    useDefault = true;
    int keyPressed = 0;
    f.list.OnKeyPress = [&] { ++keyPressed; return true; };
    f.list.selectItem(1);
    QTest::keyClick(&f.list, Qt::Key_Return);
    QCOMPARE(defaults, QStringList({"pic.jpg"}));
    QCOMPARE(keyPressed, 1);
    QTest::keyClick(&f.list, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(props.count(), 1);
    QCOMPARE(defaults.count(), 1);

    // Enter on a folder enters it without asking.
    executed.clear();
    f.list.selectItem(0);
    QTest::keyClick(&f.list, Qt::Key_Return);
    QVERIFY(executed.isEmpty());
    QCOMPARE(f.list.folderNode()->absoluteId(), QDir::cleanPath(f.path("sub")));

    // F5 reads the folder again.
    makeEntries(f.path("sub"), {"late.png"});
    QTest::keyClick(&f.list, Qt::Key_F5);
    QCOMPARE(f.list.itemCount(), 1);

    // The verb hooks: delete refreshes, open works in the item's folder.
    makeEntries(f.path("sub"), {"later.png"});
    f.list.AfterVerb("delete", true);
    QCOMPARE(f.list.itemCount(), 2);
    const QString cwd = QDir::currentPath();
    f.list.selectItem(0);
    bool handled = false;
    f.list.BeforeVerb("open", handled);
    QVERIFY(!handled);
    QCOMPARE(QDir::currentPath(), QDir::cleanPath(f.path("sub")));
    f.list.AfterVerb("open", true);
    QCOMPARE(QDir::currentPath(), cwd);
    f.list.BeforeVerb("rename", handled);
    QVERIFY(handled);
    QVERIFY(f.list.findChild<QLineEdit*>());  // the caption editor is open
}

void FolderListViewTest::thumbnailGeometry()
{
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QString("img%1.jpg").arg(i, 2, 10, QChar('0'));
    ListFixture f(many);
    f.list.resize(420, 300);
    QVERIFY(f.open());
    f.list.setThumbnailMode(true, QSize(94, 94));
    QVERIFY(f.list.ThumbnailMode());
    QCOMPARE(f.list.gridSize(), QSize(133, 132));
    f.list.SetIconSpacing(5, -3);
    QCOMPARE(f.list.gridSize(), QSize(138, 129));
    f.list.SetIconSpacing(0, 0);
    QVERIFY(f.list.model()->data(f.list.model()->index(0, 0), Qt::DecorationRole).isNull());

    QMap<int, QRect> painted;
    f.list.OnCustomDrawItem = [&](QPainter&, const QRect& r, int index, QStyle::State, bool&) {
        painted[index] = r;
    };
    f.list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.list));
    f.list.viewport()->repaint();
    QVERIFY(!painted.isEmpty());
    QVERIFY(painted.contains(0));
    const QRect cell = *f.list.iconRect(0);
    QCOMPARE(cell.size(), QSize(94, 94));
    QCOMPARE(painted[0], cell);
    QVERIFY(f.list.itemBounds(0)->contains(cell));
    QVERIFY(!f.list.iconRect(60));
    QCOMPARE(f.list.clientRect(), f.list.viewport()->rect());

    // The first visible index agrees with a plain scan at several scroll positions.
    auto scan = [&] {
        for (int i = 0; i < f.list.itemCount(); ++i)
            if (f.list.itemBounds(i)->intersects(f.list.clientRect()))
                return i;
        return -1;
    };
    QScrollBar* bar = f.list.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    for (int pos : {0, 1, 131, 132, 133, 400, bar->maximum()}) {
        bar->setValue(std::min(pos, bar->maximum()));
        QCOMPARE(f.list.FirstVisibleIndex(), scan());
        QCOMPARE(f.list.lastScrollY(), bar->value());
        QCOMPARE(f.list.viewOrigin()->y(), bar->value());
    }
    QVERIFY(f.list.FirstVisibleIndex() > 0);
    QVERIFY(f.list.viewRect()->height() > f.list.clientRect().height());

    // Clearing default drawing skips the caption; repainting one item works by index.
    f.list.OnCustomDrawItem = [&](QPainter&, const QRect&, int, QStyle::State, bool& def) { def = false; };
    f.list.repaintItem(59);
    f.list.repaintItem(600);
    QTest::qWait(20);
}

void FolderListViewTest::treeAndListKeepInStep()
{
    QTemporaryDir dir;
    makeEntries(dir.path(), {"a/", "a/inner/", "a/inner/deep/", "b/", "b/pic.jpg"});
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    TFolderListView list;
    list.OnAddFolder = imageFileFilter(".jpg;");

    // A root that does not resolve keeps the old one.
    const Status bad = tree.setRoot("/no/such/folder");
    QVERIFY(!bad);
    QCOMPARE(bad.error().message, std::string("Error setting path: \"/no/such/folder\""));

    QVERIFY(tree.setRoot(root));
    tree.setShellListView(&list);
    QCOMPARE(list.ShellTreeView(), &tree);
    QCOMPARE(list.Root(), root);
    QCOMPARE(list.folderNode()->absoluteId(), root);
    QCOMPARE(tree.topLevelItemCount(), 1);
    QCOMPARE(tree.topLevelItem(0)->childCount(), 2);  // folders only

    // Tree -> list.
    tree.setCurrentItem(tree.itemOfId(root + "/b"));
    QCOMPARE(list.folderNode()->absoluteId(), root + "/b");
    QCOMPARE(captions(list), QStringList({"pic.jpg"}));

    // List -> tree: the tree opens along the way and selects the folder.
    QVERIFY(list.NavigateTo(root + "/a/inner/deep"));
    QVERIFY(tree.SelectedNode());
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/a/inner/deep");
    QVERIFY(tree.itemOfId(root + "/a/inner")->isExpanded());
    list.GoUpOneLevel();
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/a/inner");

    // SelectPath: the list follows; a bad text is an error and changes nothing.
    QVERIFY(tree.SelectPath(root + "/a"));
    QCOMPARE(list.folderNode()->absoluteId(), root + "/a");
    const Status notParsed = tree.SelectPath("relative/path");
    QVERIFY(!notParsed);
    QCOMPARE(notParsed.error().message, std::string("Error setting path: \"relative/path\""));
    QCOMPARE(list.folderNode()->absoluteId(), root + "/a");

    // A folder outside the root: the tree selects nothing, the list shows it.
    QVERIFY(list.NavigateTo("/"));
    QVERIFY(!tree.SelectedNode());

    // A new root on the list passes to the tree; destroying one side unlinks.
    QVERIFY(list.setRoot(root + "/b"));
    QCOMPARE(tree.Root(), root + "/b");
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/b");
    {
        TFolderListView other;
        tree.setShellListView(&other);
        QCOMPARE(list.ShellTreeView(), nullptr);
        QCOMPARE(other.folderNode()->absoluteId(), root + "/b");
    }
    QCOMPARE(tree.ShellListView(), nullptr);
    tree.setCurrentItem(tree.topLevelItem(0));  // no list: no crash

    // From the Desktop the tree finds a folder through the file-system root.
    TFolderTreeView desktopTree;
    TFolderListView desktopList;
    QVERIFY(desktopList.setRoot("rfDesktop"));
    desktopTree.setShellListView(&desktopList);
    QVERIFY(desktopTree.topLevelItem(0));
    QVERIFY(nodeOfTop(desktopTree)->isDesktop());
    QVERIFY(desktopList.NavigateTo(root + "/a/inner"));
    QVERIFY(desktopTree.SelectedNode());
    QCOMPARE(desktopTree.SelectedNode()->absoluteId(), root + "/a/inner");
    desktopList.GoUpByPath();
    QCOMPARE(desktopTree.SelectedNode()->absoluteId(), root + "/a");
}

void FolderListViewTest::treeRefreshNodeKeepsOpenNodes()
{
    QTemporaryDir dir;
    makeEntries(dir.path(), {"a/", "a/x/", "a/x/y/", "b/"});
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    QVERIFY(tree.setRoot(root));
    tree.SelectItemId(root + "/a/x");
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/a/x");

    makeEntries(dir.path(), {"a/new/", "c/"});
    tree.RefreshNode(tree.topLevelItem(0));
    QCOMPARE(tree.topLevelItem(0)->childCount(), 3);
    QTreeWidgetItem* a = tree.itemOfId(root + "/a");
    QVERIFY(a && a->isExpanded());
    QCOMPARE(a->childCount(), 2);
    QCOMPARE(a->child(0)->text(0), QString("new"));
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/a/x");

    // The selected folder removed from outside: the rebuilt node takes the selection.
    QVERIFY(QDir(root + "/a/x").removeRecursively());
    tree.RefreshNode(a);
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/a");
    QCOMPARE(a->childCount(), 1);

    // The watcher rebuilds the selected node by itself.
    tree.setAutoRefresh(true);
    makeEntries(dir.path(), {"a/later/"});
    QTRY_COMPARE(tree.itemOfId(root + "/a")->childCount(), 2);
}

void FolderListViewTest::treeStyleFlagsAndRename()
{
    QTemporaryDir dir;
    makeEntries(dir.path(), {"old/", "old/kid/", "taken/"});
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    QVERIFY(tree.setRoot(root));

    struct Case {
        bool folderDrag, folderReadOnly, draggable, editable;
    };
    for (const Case c : {Case{true, true, false, true}, Case{false, false, true, false},
                         Case{true, false, false, false}, Case{false, true, true, true}}) {
        tree.applyStyleFlags(c.folderDrag, c.folderReadOnly);
        QCOMPARE(tree.dragEnabled(), c.draggable);
        QCOMPARE(tree.labelsEditable(), c.editable);
        QCOMPARE(bool(tree.itemOfId(root + "/old")->flags() & Qt::ItemIsEditable), c.editable);
    }

    QSignalSpy failed(&tree, &TFolderTreeView::renameFailed);
    QTreeWidgetItem* old = tree.itemOfId(root + "/old");
    tree.expandItem(old);
    old->setText(0, "taken");  // as a finished label edit does
    QCOMPARE(failed.count(), 1);
    QCOMPARE(old->text(0), QString("old"));

    old->setText(0, "renamed");
    QCOMPARE(failed.count(), 0 + 1);
    QVERIFY(QDir(root + "/renamed").exists());
    QTreeWidgetItem* renamed = tree.itemOfId(root + "/renamed");
    QVERIFY(renamed);
    // Nodes below follow the new path.
    QVERIFY(tree.itemOfId(root + "/renamed/kid"));
    QVERIFY(!tree.itemOfId(root + "/old/kid"));
}

void FolderListViewTest::renamesKeepTreeAndListInStep_data()
{
    QTest::addColumn<QString>("shown");     // the folder the list shows
    QTest::addColumn<QString>("renamed");   // the folder renamed in the tree
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("shownAfter");
    QTest::newRow("the shown folder") << "a/b" << "a/b" << "bee" << "a/bee";
    QTest::newRow("its parent") << "a/b" << "a" << "ay" << "ay/b";
    QTest::newRow("an ancestor two up") << "a/b/c" << "a" << "ay" << "ay/b/c";
    QTest::newRow("a sibling") << "a/b" << "a/s" << "ess" << "a/b";
}

// A folder renamed in the tree: the list keeps showing the same folder under
// its new path (and its watcher watches it), the tree keeps its selection and
// open nodes, and a rename in the list reaches the tree.
void FolderListViewTest::renamesKeepTreeAndListInStep()
{
    QFETCH(QString, shown);
    QFETCH(QString, renamed);
    QFETCH(QString, newName);
    QFETCH(QString, shownAfter);
    QTemporaryDir dir;
    makeEntries(dir.path(), {"a/", "a/b/", "a/b/c/", "a/b/c/pic.jpg", "a/b/pic.jpg", "a/s/"});
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    TFolderListView list;
    list.OnAddFolder = imageFileFilter(".jpg;");
    QVERIFY(tree.setRoot(root));
    tree.setShellListView(&list);
    tree.applyStyleFlags(false, true);
    list.setAutoRefresh(true);
    tree.setAutoRefresh(true);
    QVERIFY(list.NavigateTo(root + "/" + shown));
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/" + shown);
    QSignalSpy changes(&list, &TFolderListView::OnShellChange);

    QTreeWidgetItem* item = tree.itemOfId(root + "/" + renamed);
    QVERIFY(item);
    item->setText(0, newName);  // as a finished label edit does
    QCOMPARE(list.folderNode()->absoluteId(), root + "/" + shownAfter);
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/" + shownAfter);
    QVERIFY(list.itemCount() > 0);
    QCOMPARE(list.NodeAt(list.itemCount() - 1)->FileSystemPath(), root + "/" + shownAfter + "/pic.jpg");
    // Later changes (and the watcher's report of the rename) leave it there.
    makeEntries(root + "/" + shownAfter, {"new.jpg"});
    QTRY_VERIFY(captions(list).contains("new.jpg"));
    QCOMPARE(list.folderNode()->absoluteId(), root + "/" + shownAfter);

    // A folder renamed in the list: the tree shows it under its new name.
    const QString holder = QFileInfo(root + "/" + shownAfter).path();
    QVERIFY(list.NavigateTo(holder));
    int row = -1;
    for (int i = 0; i < list.itemCount(); ++i)
        if (list.NodeAt(i)->IsFolder())
            row = i;
    QVERIFY(row >= 0);
    const QString before = list.NodeAt(row)->absoluteId();
    const Result<bool> done = list.renameItem(row, "zed");
    QVERIFY(done && *done);
    QTRY_VERIFY(tree.itemOfId(holder + "/zed"));
    QVERIFY(!tree.itemOfId(before));
}

// The folder shown vanishes: the list shows the nearest folder above it that
// exists, the tree drops the vanished node and selects that folder, and the
// list says so.
void FolderListViewTest::vanishedFolderMovesUp()
{
    QTemporaryDir dir;
    makeEntries(dir.path(), {"a/", "a/b/", "a/b/c/", "a/pic.jpg"});
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    TFolderListView list;
    list.OnAddFolder = imageFileFilter(".jpg;");
    QVERIFY(tree.setRoot(root));
    tree.setShellListView(&list);
    list.setAutoRefresh(true);
    tree.setAutoRefresh(true);
    QVERIFY(list.NavigateTo(root + "/a/b/c"));
    QSignalSpy gone(&list, &TFolderListView::folderGone);

    QVERIFY(QDir(root + "/a/b").removeRecursively());
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).toString(), root + "/a/b/c");
    QCOMPARE(gone.at(0).at(1).toString(), root + "/a");
    QCOMPARE(list.folderNode()->absoluteId(), root + "/a");
    QCOMPARE(captions(list), QStringList({"pic.jpg"}));
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/a");
    QVERIFY(!tree.itemOfId(root + "/a/b"));
    // Going up works again from there.
    list.GoUpOneLevel();
    QCOMPARE(list.folderNode()->absoluteId(), root);
}

// A hidden folder asked for by path is shown in the tree; a folder that
// cannot be read says so.
void FolderListViewTest::pathsTheTreeLeavesOut()
{
    QTemporaryDir dir;
    makeEntries(dir.path(), {".hidden/", ".hidden/pics/", ".hidden/pics/p.jpg", "shut/", "shut/p.jpg"});
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    TFolderListView list;
    list.OnAddFolder = imageFileFilter(".jpg;");
    QVERIFY(tree.setRoot(root));
    tree.setShellListView(&list);
    QCOMPARE(tree.topLevelItem(0)->childCount(), 1);  // hidden folders are left out
    QVERIFY(tree.SelectPath(root + "/.hidden/pics"));
    QVERIFY(tree.SelectedNode());
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/.hidden/pics");
    QCOMPARE(list.folderNode()->absoluteId(), root + "/.hidden/pics");
    QCOMPARE(captions(list), QStringList({"p.jpg"}));

    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    QSignalSpy unreadable(&list, &TFolderListView::folderUnreadable);
    QVERIFY(QFile::setPermissions(root + "/shut", QFileDevice::WriteOwner));
    QVERIFY(list.NavigateTo(root + "/shut"));
    QCOMPARE(unreadable.count(), 1);
    QCOMPARE(list.itemCount(), 0);
    QFile::setPermissions(root + "/shut", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QTEST_MAIN(FolderListViewTest)
#include "FolderListView_test.moc"
