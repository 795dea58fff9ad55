// Tests of the item menu: identifiers of the merged menu, its layout, the
// dispatch of application items and file commands with the hooks, and
// delete, copy, paste and properties run from it on real folders.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/shell_menu.h"
#include "file_test_support.h"

using namespace vantelo;
using namespace vantelo::file_test;

// Compile-time checks of the identifier layout: the high half is ffff, the next byte is the item's
// index and the low byte is 0 for the item itself. Item 1 therefore gives ffff0100.
static_assert(appMenuItemId(0) == 0xffff0000u);
static_assert(appMenuItemId(1) == 0xffff0100u);
// The low byte of a sub-item is its index plus one, because 0 already means the item itself.
// Sub-item 0 of item 2 gives ffff0201.
static_assert(appMenuSubItemId(2, 0) == 0xffff0201u);
// ffff alone has an empty high half, so it stays a file command and must not decode to an
// application item.
static_assert(!decodeAppMenuId(0xffffu));

namespace {

/// What the menu showed, one line per entry: "verb", "-", "text [id] checked/disabled",
/// "> submenu" with its entries indented.
QStringList describe(const QMenu& menu, const QString& indent = {})
{
    QStringList out;
    for (const QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            out << indent + "-";
        } else if (a->menu()) {
            out << indent + "> " + a->text() + (a->isEnabled() ? "" : " disabled");
            // Recurses with two more spaces of indent, so the order of the lines is the order in
            // which the entries appear, with sub-items right below their parent.
            out << describe(*a->menu(), indent + "  ");
        } else {
            // An action without data reads as 0, which is not a file command, so it would be
            // listed by its text with [0].
            const quint32 id = a->data().toUInt();
            // File commands are listed by verb alone. Other entries show their text and the
            // identifier in hexadecimal without a prefix, such as "Beta [ffff0200]".
            QString line = isFileCommandId(id) ? commandVerb(id) : a->text() + QString(" [%1]").arg(id, 0, 16);
            if (a->isChecked())
                line += " checked";
            if (!a->isEnabled())
                line += " disabled";
            out << indent + line;
        }
    }
    return out;
}

/// The application's menu the tests merge: a checked item, a separator, a
/// disabled item and an item with sub-items.
struct AppMenu {
    // Owns the actions and the sub-menu below. The pointers are borrowed and die with this object.
    QMenu menu;
    QAction* alpha;
    QAction* beta;
    QMenu* gamma;
    QAction* g1;
    QAction* g2;

    AppMenu()
    {
        alpha = menu.addAction("Alpha");
        alpha->setCheckable(true);
        alpha->setChecked(true);
        // The separator takes an index of its own: Alpha is item 0, the separator item 1, Beta
        // item 2 and Gamma item 3. The expected identifiers in the tests depend on this order of
        // insertion.
        menu.addSeparator();
        beta = menu.addAction("Beta");
        beta->setEnabled(false);
        gamma = menu.addMenu("Gamma");
        g1 = gamma->addAction("G1");
        g2 = gamma->addAction("G2");
        g2->setCheckable(true);
        g2->setChecked(true);
    }
};

/// Records the seams' calls; the chooser answers `answer` (or the command
/// of `verb`, which must be an enabled entry of the menu).
struct Seams {
    // Returned as it stands when no verb is set, even if no entry has this identifier. 0 means the
    // menu was dismissed.
    quint32 answer = 0;
    QString verb;
    QStringList shown;     // the menu as described
    QStringList messages;  // warning texts
    QStringList asked;     // names asked about for "rename"
    // What the rename question answers. No value stands for a cancelled question.
    std::optional<QString> newName;
    QStringList questions;  // yes/no questions before the trash
    bool confirmAnswer = false;
    // Runs in place of showing a dialog. The dialog is passed by reference, so a test reads its
    // labels inside the call and keeps copies of the texts.
    std::function<void(QDialog&)> onDialog;

    Seams()
    {
        ItemMenuSeams s;
        // This and the other seams capture this object's address, so it has to stay in place until
        // its destructor has replaced them.
        s.choose = [this](QMenu& menu) -> quint32 {
            // Recorded before anything is chosen, so a test can check the layout whatever the
            // answer is. If the menu is never offered, the list keeps its former content.
            shown = describe(menu);
            if (verb.isEmpty())
                return answer;
            // Only the top level is searched, which is where the file commands stand. A verb that
            // is missing or disabled gives 0, the same as a dismissed menu, so a test cannot run a
            // command the user could not click.
            for (const QAction* a : menu.actions())
                if (a->data().toUInt() == commandOfVerb(verb))
                    return a->isEnabled() ? commandOfVerb(verb) : 0;
            return 0;
        };
        s.showMessage = [this](QWidget*, const QString& text) { messages << text; };
        s.askName = [this](QWidget*, const QString& current) {
            asked << current;
            return newName;
        };
        s.showDialog = [this](QDialog& d) {
            if (onDialog)
                onDialog(d);
        };
        s.confirm = [this](QWidget*, const QString& question) {
            questions << question;
            return confirmAnswer;
        };
        setItemMenuSeams(std::move(s));
    }
    // Installs empty seams, dropping the lambdas that point to this object before it is gone.
    // Without this a later call would reach a dead object.
    ~Seams() { setItemMenuSeams({}); }
};

QString labelText(const QDialog& d, const char* key)
{
    const QLabel* l = d.findChild<QLabel*>(QLatin1String(key));
    // A marker instead of an empty text, so that a row the dialog leaves out differs from a row
    // that is there but blank.
    return l ? l->text() : QString("<none>");
}

/// Sends a right click's context-menu request to an item view.
void rightClick(QAbstractItemView& view, const QPoint& at)
{
    // The point is in viewport coordinates, as itemBounds and visualItemRect give it, and the
    // event carries the global position as well.
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    // sendEvent delivers the event directly and returns after it was handled. The tests can
    // therefore check folders and signals on the next line without waiting.
    QApplication::sendEvent(view.viewport(), &e);
}

QString trashFolder()
{
    // Reads the variable that main points into a temporary folder, so this is the test's own
    // trash. Items keep their names here, but the folder is shared by all tests of the run.
    return qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files";
}

}  // namespace

class ShellMenuTest : public QObject {
    Q_OBJECT

private slots:
    void identifiersDecodeToTheirItems();
    void mergedMenuLayout();
    void commandsOfPlaces_data();
    void commandsOfPlaces();
    void choosingAnAppItem_data();
    void choosingAnAppItem();
    void hookOrder_data();
    void hookOrder();
    void renameWithoutHookAsksForTheName();
    void deleteFromTheListTrashesAndRefreshes();
    void deleteKeyAsksThenTrashesTheSelection();
    void copyThenPasteNeverOverwrites();
    void properties_data();
    void properties();
    void altEnterInTheListShowsProperties();
    void treeRenameStartsLabelEditing_data();
    void treeRenameStartsLabelEditing();
    void treeDeleteRemovesTheNode();
    void treePasteReadsTheNodeAgain();
    // Qt Test calls init before each test function and each data row. The empty clipboard is what
    // makes "paste disabled" the expected entry and keeps one test's copy out of the next.
    void init() { QGuiApplication::clipboard()->clear(); }
};

void ShellMenuTest::identifiersDecodeToTheirItems()
{
    QCOMPARE(appMenuItemId(0), 0xffff0000u);
    QCOMPARE(appMenuItemId(255), 0xffffff00u);
    // The highest identifier: item 255 and sub-item 254, whose low byte is 254 + 1 = 255. One more
    // sub-item would not fit in the byte.
    QCOMPARE(appMenuSubItemId(255, 254), 0xffffffffu);
    // Goes through the whole range in both directions. An item decodes with sub-index -1, which
    // keeps it apart from its first sub-item with sub-index 0.
    for (int i = 0; i < kMaxAppMenuItems; ++i) {
        QVERIFY(!isFileCommandId(appMenuItemId(i)));
        QCOMPARE(decodeAppMenuId(appMenuItemId(i)), std::optional(AppMenuTarget{i, -1}));
        for (int j = 0; j < kMaxAppMenuSubItems; ++j)
            QCOMPARE(decodeAppMenuId(appMenuSubItemId(i, j)), std::optional(AppMenuTarget{i, j}));
    }
    // Samples the command range up to its top value, ffff. No identifier may count both as a file
    // command and as an application item, since the chosen number alone decides what is run.
    for (quint32 id : {1u, 6u, 0x7fffu, 0xffffu}) {
        QVERIFY(isFileCommandId(id));
        QVERIFY(!decodeAppMenuId(id));
    }
    // 0 is kept for a dismissed menu, so it must not count as a command.
    QVERIFY(!isFileCommandId(0));
    // Every verb the browser relies on has a command and back.
    for (const char* verb : {"open", "rename", "delete", "copy", "paste", "properties"})
        QCOMPARE(commandVerb(commandOfVerb(verb)), QString(verb));
    // A number within the command range that no verb uses gives an empty string.
    QCOMPARE(commandVerb(0x7fff), QString());
}

void ShellMenuTest::mergedMenuLayout()
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("a.jpg"), "x");
    Seams seams;
    AppMenu app;
    // Added last, as item 4, so it does not shift the identifiers of the others. It must be
    // missing from the expected layout below.
    app.menu.addAction("Hidden")->setVisible(false);
    QSignalSpy anyTriggered(&app.menu, &QMenu::triggered);
    const ShellNodePtr node = TShellNode::NodeFromAbsoluteId(dir.filePath("a.jpg"));
    QVERIFY(node);

    // The seams have neither a verb nor an answer, so the chooser returns 0 and the call only
    // records the layout.
    ShowItemMenu(nullptr, node, {}, &app.menu, nullptr);
    const QStringList expected = {
        "open", "rename", "delete", "copy", "paste disabled", "properties",
        "-",
        "Alpha [ffff0000] checked",
        "-",
        "Beta [ffff0200] disabled",
        "> Gamma",
        "  G1 [ffff0301]",
        "  G2 [ffff0302] checked",
    };
    QCOMPARE(seams.shown, expected);
    QCOMPARE(anyTriggered.count(), 0);  // dismissed: nothing runs

    // Files on the clipboard enable paste; no application menu, no separator.
    copyPathsToClipboard({dir.filePath("a.jpg")});
    // The path copied just above is what turns "paste disabled" into "paste".
    ShowItemMenu(nullptr, node, {}, nullptr, nullptr);
    QCOMPARE(seams.shown, QStringList({"open", "rename", "delete", "copy", "paste", "properties"}));
    QMenu empty;
    ShowItemMenu(nullptr, node, {}, &empty, nullptr);
    // An application menu without entries adds nothing, not even the separator: only the six file
    // commands remain.
    QCOMPARE(seams.shown.size(), 6);

    // No node, no menu.
    seams.shown.clear();
    // The record was cleared just before, so it stays empty only if the chooser is not called at
    // all.
    ShowItemMenu(nullptr, nullptr, {}, &app.menu, nullptr);
    QVERIFY(seams.shown.isEmpty());
}

void ShellMenuTest::commandsOfPlaces_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("verbs");
    // Places can be opened and copied but offer neither rename nor delete. Paste is disabled
    // because init emptied the clipboard.
    const QStringList placeVerbs = {"open", "copy", "paste disabled", "properties"};
    QTest::newRow("desktop") << QString() << QStringList({"properties"});
    QTest::newRow("file-system root") << QString("/") << placeVerbs;
    QTest::newRow("home") << QDir::homePath() << placeVerbs;
}

void ShellMenuTest::commandsOfPlaces()
{
    QFETCH(QString, id);
    QFETCH(QStringList, verbs);
    Seams seams;
    const ShellNodePtr node = TShellNode::NodeFromAbsoluteId(id);
    QVERIFY(node);
    ShowItemMenu(nullptr, node, {}, nullptr, nullptr);
    // The whole list is compared, so a rename or delete entry that appears for a place makes the
    // test fail.
    QCOMPARE(seams.shown, verbs);
    // Not even by verb.
    QVERIFY(!InvokeVerb(nullptr, node, "delete"));
    // InvokeVerb works without a menu, so leaving the entry out is not enough: the verb itself has
    // to be refused, and before a name is asked for.
    QVERIFY(!InvokeVerb(nullptr, node, "rename"));
    QVERIFY(seams.asked.isEmpty());
    if (!id.isEmpty())
        QVERIFY(QFileInfo::exists(id));
}

void ShellMenuTest::choosingAnAppItem_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QString>("triggered");  // the action's text, empty for none

    QTest::newRow("item 0") << appMenuItemId(0) << "Alpha";
    QTest::newRow("sub-item 1 of item 3") << appMenuSubItemId(3, 1) << "G2";
    QTest::newRow("sub-item 0 of item 3") << appMenuSubItemId(3, 0) << "G1";
    QTest::newRow("dismissed") << 0u << "";
    // This row and the next three return identifiers that a click could not give: ffff0200 is
    // disabled, ffff0100 is a separator, ffff0900 has no item and ffff0306 has no sub-item. Each
    // must run nothing.
    QTest::newRow("disabled item") << appMenuItemId(2) << "";
    QTest::newRow("separator") << appMenuItemId(1) << "";
    QTest::newRow("beyond the items") << appMenuItemId(9) << "";
    QTest::newRow("beyond the sub-items") << appMenuSubItemId(3, 5) << "";
}

void ShellMenuTest::choosingAnAppItem()
{
    QFETCH(quint32, id);
    QFETCH(QString, triggered);
    QTemporaryDir dir;
    writeBytes(dir.filePath("a.jpg"), "x");
    Seams seams;
    // The verb stays empty, so the chooser hands this identifier back unchecked and the code under
    // test has to validate it.
    seams.answer = id;
    AppMenu app;
    QStringList fired;
    for (QAction* a : {app.alpha, app.beta, app.g1, app.g2})
        connect(a, &QAction::triggered, this, [&fired, a] { fired << a->text(); });
    QSignalSpy menuTriggered(&app.menu, &QMenu::triggered);
    QSignalSpy subTriggered(app.gamma, &QMenu::triggered);
    int hookCalls = 0;
    const VerbHook hook{[&](const QString&, bool&) { ++hookCalls; }, [&](const QString&, bool) { ++hookCalls; }};

    ShowItemMenu(nullptr, TShellNode::NodeFromAbsoluteId(dir.filePath("a.jpg")), {}, &app.menu, &hook);

    QCOMPARE(fired, triggered.isEmpty() ? QStringList() : QStringList({triggered}));
    // The hooks belong to the file commands. Application items run through their own action and
    // must not reach them.
    QCOMPARE(hookCalls, 0);
    // The menus holding the action report it, as when chosen there.
    QCOMPARE(menuTriggered.count(), triggered.isEmpty() ? 0 : 1);
    // G1 and G2 are reported by the sub-menu and also by the menu above it, so for them both
    // counts are 1. Alpha is reported by the top menu alone.
    QCOMPARE(subTriggered.count(), triggered.startsWith("G") ? 1 : 0);
    // A checkable action toggles as from its own menu.
    QCOMPARE(app.alpha->isChecked(), triggered != "Alpha");
    // Both checkable actions start checked, so being chosen leaves them unchecked. In the "G2" row
    // g2 ends unchecked while alpha stays checked.
    QCOMPARE(app.g2->isChecked(), triggered != "G2");
    QVERIFY(seams.messages.isEmpty());
}

void ShellMenuTest::hookOrder_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<bool>("handle");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("onClipboard");

    QTest::newRow("copy runs") << "copy" << false << true << true << true;
    // A hook that sets handled replaces the command: the clipboard stays empty, yet the hook
    // afterwards is told that it succeeded.
    QTest::newRow("copy handled") << "copy" << true << true << true << false;
    QTest::newRow("delete of a vanished file fails") << "delete" << false << false << false << false;
}

void ShellMenuTest::hookOrder()
{
    QFETCH(QString, verb);
    QFETCH(bool, handle);
    QFETCH(bool, fileThere);
    QFETCH(bool, succeeded);
    QFETCH(bool, onClipboard);
    QTemporaryDir dir;
    const QString file = dir.filePath("a.jpg");
    writeBytes(file, "x");
    // The node is made while the file exists. In the row with fileThere false the file is removed
    // afterwards, so the command meets a node whose file has vanished.
    const ShellNodePtr node = TShellNode::NodeFromAbsoluteId(file);
    QVERIFY(node);
    if (!fileThere)
        QVERIFY(QFile::remove(file));
    Seams seams;
    seams.verb = verb;
    QStringList calls;
    const VerbHook hook{[&](const QString& v, bool& handled) {
                            calls << "before " + v;
                            handled = handle;
                        },
                        [&](const QString& v, bool ok) {
                            calls << QString("after %1 %2").arg(v, ok ? "succeeded" : "failed");
                        }};

    ShowItemMenu(nullptr, node, {}, nullptr, &hook);

    // Comparing the whole list proves that each hook ran once and in this order, also when the
    // command failed or was handled.
    QCOMPARE(calls, QStringList({"before " + verb, QString("after %1 %2").arg(verb, succeeded ? "succeeded" : "failed")}));
    QCOMPARE(clipboardPaths(), onClipboard ? QStringList({file}) : QStringList());
    // A failed command is reported in exactly one message; a successful or handled one says
    // nothing.
    QCOMPARE(seams.messages.size(), succeeded ? 0 : 1);
}

void ShellMenuTest::renameWithoutHookAsksForTheName()
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("a.jpg"), "a");
    writeBytes(dir.filePath("b.jpg"), "b");
    Seams seams;
    const ShellNodePtr node = TShellNode::NodeFromAbsoluteId(dir.filePath("a.jpg"));

    // A name that is taken is refused with the rename error; nothing is replaced.
    seams.newName = "b.jpg";
    QVERIFY(!InvokeVerb(nullptr, node, "rename"));
    QCOMPARE(seams.messages, QStringList({"Rename to b.jpg failed"}));
    QCOMPARE(readBytes(dir.filePath("b.jpg")), QByteArray("b"));

    seams.newName = "c.jpg";
    QVERIFY(InvokeVerb(nullptr, node, "rename"));
    // Both questions proposed a.jpg, so the refused rename had left the node's name as it was.
    QCOMPARE(seams.asked, QStringList({"a.jpg", "a.jpg"}));
    QCOMPARE(entries(dir.path()), QStringList({"b.jpg", "c.jpg"}));
    // The same node object carries the new path after the rename, so callers that hold it need not
    // look it up again.
    QCOMPARE(node->absoluteId(), dir.filePath("c.jpg"));

    // With no name given, the verb returns false and the folder stays as it was.
    seams.newName.reset();  // the question was cancelled
    QVERIFY(!InvokeVerb(nullptr, node, "rename"));
    QCOMPARE(entries(dir.path()), QStringList({"b.jpg", "c.jpg"}));
}

void ShellMenuTest::deleteFromTheListTrashesAndRefreshes()
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("a.jpg"), "a");
    writeBytes(dir.filePath("b.jpg"), "b");
    TFolderListView list;
    list.resize(400, 300);
    // Connects the list's context-menu request to the item menu. The right click below depends on
    // it.
    attachItemMenu(list);
    QVERIFY(list.NavigateTo(QDir::cleanPath(dir.path())));
    list.show();
    // The click needs the bounds of a laid-out item, so the test waits until the window is really
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.itemCount(), 2);
    list.selectItem(0);
    QSignalSpy pre(&list, &TFolderListView::OnPreInvokeMenu);
    QSignalSpy post(&list, &TFolderListView::OnPostInvokeMenu);
    Seams seams;
    seams.verb = "delete";

    // Bounds may be missing, so they are checked before the next line dereferences them.
    QVERIFY(list.itemBounds(0));
    rightClick(list, list.itemBounds(0)->center());

    QCOMPARE(seams.shown.first(), QString("open"));
    // One menu command sends each signal once, the first before the command and the second after
    // it.
    QCOMPARE(pre.count(), 1);
    QCOMPARE(post.count(), 1);
    QVERIFY(seams.messages.isEmpty());
    QCOMPARE(entries(dir.path()), QStringList({"b.jpg"}));
    QCOMPARE(readBytes(trashFolder() + "/a.jpg"), QByteArray("a"));
    // The list read its folder again.
    QCOMPARE(list.itemCount(), 1);
    QCOMPARE(list.NodeAt(0)->name(), QString("b.jpg"));
}

void ShellMenuTest::deleteKeyAsksThenTrashesTheSelection()
{
    QTemporaryDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        writeBytes(dir.filePath(name), name);
    TFolderListView list;
    list.resize(400, 300);
    QVERIFY(list.NavigateTo(QDir::cleanPath(dir.path())));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.selectItem(0);
    // Adds the third row to the selection without clearing the first, so a.jpg and c.jpg are
    // selected and b.jpg is not.
    list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Select);
    Seams seams;

    // "No" leaves everything where it is.
    seams.confirmAnswer = false;
    QTest::keyClick(&list, Qt::Key_Delete);
    // The question gives the number of selected items, here 2, and is asked once for the whole
    // selection.
    QCOMPARE(seams.questions, QStringList({"선택한 항목 2개를 휴지통으로 옮길까요?"}));
    QCOMPARE(entries(dir.path()), QStringList({"a.jpg", "b.jpg", "c.jpg"}));

    seams.confirmAnswer = true;
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(entries(dir.path()), QStringList({"b.jpg"}));
    // Each file was filled with its own name, so the content shows that the right file reached the
    // trash.
    QCOMPARE(readBytes(trashFolder() + "/c.jpg"), QByteArray("c.jpg"));
    QCOMPARE(list.itemCount(), 1);  // read again

    // A locked list (a conversion runs) ignores the key.
    list.selectItem(0);
    // The confirming answer is still set to yes, so only the lock can keep b.jpg in place.
    list.setListLocked(true);
    QTest::keyClick(&list, Qt::Key_Delete);
    list.setListLocked(false);
    QCOMPARE(entries(dir.path()), QStringList({"b.jpg"}));
}

void ShellMenuTest::copyThenPasteNeverOverwrites()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("from"));
    QVERIFY(QDir(dir.path()).mkpath("to"));
    const QString from = dir.filePath("from");
    const QString to = dir.filePath("to");
    writeBytes(from + "/pic.jpg", "picture");
    Seams seams;
    const ShellNodePtr picture = TShellNode::NodeFromAbsoluteId(from + "/pic.jpg");
    const ShellNodePtr target = TShellNode::NodeFromAbsoluteId(to);

    QVERIFY(InvokeVerb(nullptr, picture, "copy"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->urls(), QList<QUrl>({QUrl::fromLocalFile(from + "/pic.jpg")}));
    // The format file managers read to tell a copy from a cut: the word "copy", a line feed and
    // then the encoded address of the file.
    QCOMPARE(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(from + "/pic.jpg").toEncoded());

    QVERIFY(InvokeVerb(nullptr, target, "paste"));
    QCOMPARE(entries(to), QStringList({"pic.jpg"}));
    QCOMPARE(readBytes(to + "/pic.jpg"), QByteArray("picture"));

    // The first copy changed meanwhile: a second paste must not replace it.
    writeBytes(to + "/pic.jpg", "edited");
    // The clipboard still names the file in "from", so the second paste brings "picture" again.
    // The name is taken, so the new file becomes "pic (2).jpg" and the edited one keeps its
    // content.
    QVERIFY(InvokeVerb(nullptr, target, "paste"));
    QCOMPARE(entries(to), QStringList({"pic (2).jpg", "pic.jpg"}));
    QCOMPARE(readBytes(to + "/pic (2).jpg"), QByteArray("picture"));
    QCOMPARE(readBytes(to + "/pic.jpg"), QByteArray("edited"));

    // Paste on a file goes into the file's folder.
    QVERIFY(InvokeVerb(nullptr, picture, "paste"));
    QCOMPARE(entries(from), QStringList({"pic (2).jpg", "pic.jpg"}));
    QVERIFY(seams.messages.isEmpty());

    // The source went away: a clear failure, nothing made.
    QVERIFY(QFile::remove(from + "/pic.jpg"));
    // The clipboard still names the removed file. The paste must return false with one message and
    // leave "to" with its two files.
    QVERIFY(!InvokeVerb(nullptr, target, "paste"));
    QCOMPARE(seams.messages.size(), 1);
    QCOMPARE(entries(to), QStringList({"pic (2).jpg", "pic.jpg"}));
}

void ShellMenuTest::properties_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("target");

    // The program's own (Korean) texts: the tests run without a catalogue.
    QTest::newRow("picture") << "pic.png" << "파일" << "바이트)" << "7 x 5 픽셀" << "<none>";
    QTest::newRow("other file") << "notes.txt" << "파일" << "(5 바이트)" << "<none>" << "<none>";
    // "sub" holds the folder "deeper" and the file ".hidden", so the count of 2 includes hidden
    // entries.
    QTest::newRow("folder") << "sub" << "폴더" << "항목 2개" << "<none>" << "<none>";
    // The size row counts the entries of the folder the link leads to, while the type row still
    // says that it is a link.
    QTest::newRow("link to folder") << "link" << "폴더 링크" << "항목 2개" << "<none>" << "sub";
}

void ShellMenuTest::properties()
{
    QFETCH(QString, item);
    QFETCH(QString, type);
    QFETCH(QString, size);
    QFETCH(QString, picture);
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(QImage(7, 5, QImage::Format_RGB32).save(dir.filePath("pic.png")));
    writeBytes(dir.filePath("notes.txt"), "hello");
    QVERIFY(QDir().mkpath(dir.filePath("sub/deeper")));
    writeBytes(dir.filePath("sub/.hidden"), "");
    QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("link")));
    Seams seams;
    QStringList rows;
    // Copies the texts while the dialog exists; the references to the labels do not outlive this
    // call.
    seams.onDialog = [&](QDialog& d) {
        rows = {labelText(d, "name"), labelText(d, "location"), labelText(d, "type"), labelText(d, "size"),
                labelText(d, "picture"), labelText(d, "target"), labelText(d, "modified")};
    };

    QVERIFY(InvokeVerb(nullptr, TShellNode::NodeFromAbsoluteId(dir.filePath(item)), "properties"));

    // Seven rows prove that the dialog was offered. Without the call the list would be empty and
    // the indexes below would be invalid.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[0], item);
    QCOMPARE(rows[1], QDir::cleanPath(dir.path()));
    QCOMPARE(rows[2], type);
    // Only the end is compared, because the byte count of the saved PNG depends on the encoder.
    QVERIFY2(rows[3].endsWith(size), qPrintable(rows[3]));
    QCOMPARE(rows[4], picture);
    // The link's target appears as a full path, while the rows without a target keep the marker.
    QCOMPARE(rows[5], target == "<none>" ? target : dir.filePath(target));
    QVERIFY(rows[6] != "<none>");
}

void ShellMenuTest::altEnterInTheListShowsProperties()
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("a.jpg"), "a");
    TFolderListView list;
    attachItemMenu(list);
    QVERIFY(list.NavigateTo(QDir::cleanPath(dir.path())));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.selectItem(0);
    Seams seams;
    QString shownName;
    seams.onDialog = [&](QDialog& d) { shownName = labelText(d, "name"); };
    // The key reaches the properties directly. No verb is set in the seams, so a name can only
    // come from the dialog.
    QTest::keyClick(&list, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(shownName, QString("a.jpg"));
}

void ShellMenuTest::treeRenameStartsLabelEditing_data()
{
    QTest::addColumn<bool>("editable");
    QTest::newRow("labels editable") << true;
    QTest::newRow("labels read-only") << false;
}

void ShellMenuTest::treeRenameStartsLabelEditing()
{
    QFETCH(bool, editable);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    TFolderTreeView tree;
    tree.resize(300, 300);
    tree.applyStyleFlags(false, editable);
    QVERIFY(tree.setRoot(dir.path()));
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QTreeWidgetItem* sub = tree.itemOfId(QDir::cleanPath(dir.filePath("sub")));
    QVERIFY(sub);
    Seams seams;
    seams.verb = "rename";
    // A trap: if the rename fell through to the question, the folder would be renamed to this and
    // the last check would fail.
    seams.newName = "by question";

    rightClick(tree, tree.visualItemRect(sub).center());

    QCOMPARE(tree.currentItem(), sub);  // the right click selected it
    QVERIFY(seams.shown.contains("rename"));
    // The label editor is a line edit inside the tree, so finding one shows that editing began.
    // With read-only labels there must be none.
    QCOMPARE(tree.findChild<QLineEdit*>() != nullptr, editable);
    // Handled by the tree either way: never renamed behind its back.
    QVERIFY(seams.asked.isEmpty());
    QCOMPARE(entries(dir.path()), QStringList({"sub"}));
}

void ShellMenuTest::treeDeleteRemovesTheNode()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("gone/kid"));
    QVERIFY(QDir(dir.path()).mkpath("keep"));
    const QString root = QDir::cleanPath(dir.path());
    TFolderTreeView tree;
    TFolderListView list;
    tree.resize(300, 300);
    QVERIFY(tree.setRoot(root));
    // Links the list to the tree, so the test can see which folder the list shows after the
    // delete.
    tree.setShellListView(&list);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QTreeWidgetItem* gone = tree.itemOfId(root + "/gone");
    QVERIFY(gone);
    Seams seams;
    seams.verb = "delete";

    rightClick(tree, tree.visualItemRect(gone).center());

    QVERIFY(seams.messages.isEmpty());
    QCOMPARE(entries(root), QStringList({"keep"}));
    // The folder went to the trash as a whole, with its subfolder inside.
    QVERIFY(QFileInfo(trashFolder() + "/gone/kid").isDir());
    QVERIFY(!tree.itemOfId(root + "/gone"));
    QVERIFY(tree.itemOfId(root + "/keep"));
    // The folder above is selected and shown.
    QCOMPARE(tree.SelectedNode()->absoluteId(), root);
    QCOMPARE(list.folderNode()->absoluteId(), root);

    // A refused delete keeps the node.
    QTreeWidgetItem* keep = tree.itemOfId(root + "/keep");
    tree.setCurrentItem(keep);
    // Reports a failed delete straight to the tree without running a command. The node may go only
    // when the verb succeeded.
    tree.AfterVerb("delete", false);
    QVERIFY(tree.itemOfId(root + "/keep"));
}

void ShellMenuTest::treePasteReadsTheNodeAgain()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("tree/sub"));
    QVERIFY(QDir(dir.path()).mkpath("outside/photos"));
    const QString root = QDir::cleanPath(dir.filePath("tree"));
    TFolderTreeView tree;
    tree.resize(300, 300);
    QVERIFY(tree.setRoot(root));
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // The copied folder lies outside the tree's root, so its node can only appear through the
    // paste.
    copyPathsToClipboard({dir.filePath("outside/photos")});
    Seams seams;
    seams.verb = "paste";

    QTreeWidgetItem* sub = tree.itemOfId(root + "/sub");
    tree.expandItem(sub);  // read once, while still empty
    QCOMPARE(sub->childCount(), 0);
    // The node has already been read as empty, so the pasted folder shows up only if the tree
    // drops that result and reads "sub" again.
    rightClick(tree, tree.visualItemRect(sub).center());

    QVERIFY(seams.messages.isEmpty());
    QVERIFY(QFileInfo(root + "/sub/photos").isDir());
    QTreeWidgetItem* pasted = tree.itemOfId(root + "/sub/photos");
    QVERIFY(pasted);
    QCOMPARE(tree.SelectedNode()->absoluteId(), root + "/sub");
}

int main(int argc, char** argv)
{
    // The trash and the home folder live in a temporary folder, so deleting
    // never touches the user's own trash.
    QTemporaryDir home;
    // Set before the application object is made and before any test runs, so everything that reads
    // these variables sees the temporary folders. The folder is declared first and is therefore
    // removed last.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ShellMenuTest test;
    // Returns the number of failed tests as the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "shell_menu_test.moc"
