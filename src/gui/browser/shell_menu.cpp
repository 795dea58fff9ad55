// The item menu of the browser and its file commands: building the merged
// menu, dispatching the choice, and running each verb (the copying itself is
// in file_copy.cpp, the properties window in item_properties.cpp).
#include "browser/shell_menu.h"

#include "common/translate.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "browser/item_properties.h"

namespace vantelo {

namespace {

// Builds the popup menu for one browser item from the file commands that apply to it and a copy of
// the application's own menu, then runs the choice. ShowItemMenu gives the entries numeric
// identifiers and passes the chosen number either to triggerAppItem or, between the two hooks, to
// runCommand. InvokeVerb reaches runCommand straight from a verb text, so runCommand tests again
// that the command applies. Questions and message boxes go through one shared seams object, which
// setItemMenuSeams replaces as a whole.
ItemMenuSeams& seams()
{
    static ItemMenuSeams s;
    return s;
}

// Written by copyPathsToClipboard and read by clipboardPaths, so both must use the same format
// name.
const char* const kGnomeCopiedFiles = "x-special/gnome-copied-files";

struct CommandText {
    FileCommand id;
    const char* verb;
    const char* caption;
};

// Searched by identifier or by verb. The row order does not set the menu order, which comes from
// commandsOf, and captions pass through qtr only when they are used.
constexpr CommandText kCommands[] = {
    {kCommandOpen, "open", "열기(&O)"},
    {kCommandRename, "rename", "이름 바꾸기(&M)"},
    {kCommandDelete, "delete", "삭제(&D)"},
    {kCommandCopy, "copy", "복사(&C)"},
    {kCommandPaste, "paste", "붙여넣기(&P)"},
    {kCommandProperties, "properties", "속성(&R)"},
};

void showMessage(QWidget* parent, const QString& text)
{
    if (seams().showMessage) {
        seams().showMessage(parent, text);
        return;
    }
    QMessageBox::warning(parent, QCoreApplication::applicationName(), text);
}

/// The Desktop, "/", the places the Desktop lists and volume roots: items the
/// menu never offers to rename or delete.
bool isPlace(const TShellNode& node)
{
    if (node.isDesktop())
        return true;
    // Cleaned so that spellings of one folder compare equal: "/home/a/" and "/home/a" both give
    // "/home/a".
    const QString path = QDir::cleanPath(node.absoluteId());
    // A node shown under a name other than its own counts as a place.
    if (path == QLatin1String("/") || node.DisplayName() != node.name())
        return true;
    if (path == QDir::cleanPath(QDir::homePath()) ||
        path == QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)))
        return true;
    // A folder is a volume root when its own path equals the root of the volume holding it:
    // /mnt/usb matches if a volume is mounted there, /mnt/usb/photos does not. Links skip this
    // test.
    if (!node.IsLink() && node.IsFolder()) {
        const QStorageInfo volume(path);
        if (volume.isValid() && QDir::cleanPath(volume.rootPath()) == path)
            return true;
    }
    return false;
}

/// The file commands that apply to a node, in menu order.
std::vector<quint32> commandsOf(const TShellNode& node)
{
    if (node.isDesktop())
        return {kCommandProperties};
    std::vector<quint32> ids{kCommandOpen};
    // Renaming and deleting change the folder holding the item: not offered
    // on places, nor where this user may not change that folder (/usr, ...).
    const QByteArray holder = QFile::encodeName(parentId(node.absoluteId()));
    // access() answers 0 when writing is permitted. The answer holds only for this moment, so a
    // command offered here can still fail and must report that itself.
    if (!isPlace(node) && ::access(holder.constData(), W_OK) == 0) {
        ids.push_back(kCommandRename);
        ids.push_back(kCommandDelete);
    }
    ids.insert(ids.end(), {kCommandCopy, kCommandPaste, kCommandProperties});
    return ids;
}

// Uses the same list that fills the menu, so a command not offered there cannot be run by its verb
// either. Identifier 0, from an unknown verb, is in no list.
bool applies(const TShellNode& node, quint32 id)
{
    const std::vector<quint32> ids = commandsOf(node);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QString commandCaption(quint32 id)
{
    for (const CommandText& c : kCommands)
        if (c.id == id)
            return qtr(c.caption);
    return {};
}

/// The folder a paste on this node goes into: a folder itself, else the
/// folder holding the file.
QString pasteFolderOf(const TShellNode& node)
{
    const QString path = node.absoluteId();
    return node.IsFolder() ? path : parentId(path);
}

// --- running the commands ----------------------------------------------------------

bool renameByQuestion(QWidget* control, const ShellNodePtr& node)
{
    std::optional<QString> name;
    if (seams().askName) {
        name = seams().askName(control, node->name());
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(control, qtr("이름 바꾸기"), qtr("새 이름:"),
                                                   QLineEdit::Normal, node->name(), &ok);
        if (ok)
            name = text;
    }
    // Cancelling leaves name empty, and an unchanged name needs no work; both answer false without
    // a message. An empty text confirmed with OK is not a cancel and goes on to RenameNode.
    if (!name || *name == node->name())
        return false;
    // Two layers: a failed Result carries the message to show, while a successful one still holds
    // a bool, which becomes the answer.
    const Result<bool> renamed = node->RenameNode(*name);
    if (!renamed) {
        showMessage(control, QString::fromStdString(renamed.error().message));
        return false;
    }
    return *renamed;
}

// Shows its own message on failure, so callers only need the answer; trashItems counts the true
// ones.
bool moveToTrash(QWidget* control, const TShellNode& node)
{
    // Only ever to the trash: without one the item stays where it is.
    // A fresh account may lack the data folder the home trash lives in.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (QFile::moveToTrash(node.absoluteId()))
        return true;
    showMessage(control, qtr("\"%1\"을(를) 휴지통으로 옮길 수 없습니다.").arg(node.DisplayName()));
    return false;
}

bool paste(QWidget* control, const ShellNodePtr& node)
{
    // Read again here, because the clipboard may have changed since the menu was built, and
    // InvokeVerb comes without a menu.
    const QStringList sources = clipboardPaths();
    if (sources.isEmpty())
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const PasteResult result = pastePaths(sources, pasteFolderOf(*node));
    // Restored before any message, so that the warning does not appear under the wait cursor.
    // Override cursors form a stack, so each set needs its own restore.
    QGuiApplication::restoreOverrideCursor();
    // Errors and created items can come together: a paste that is partly successful shows its
    // errors and still answers true.
    if (!result.errors.isEmpty())
        showMessage(control, result.errors.join(QLatin1Char('\n')));
    // Anything that arrived changed the folder, so the caller reads it again.
    return !result.created.isEmpty();
}

// Answers whether the command took effect. A null node or a command that does not apply gives
// false without a message.
bool runCommand(QWidget* control, const ShellNodePtr& node, quint32 id)
{
    if (!node || !applies(*node, id))
        return false;
    const QString path = node->absoluteId();
    switch (id) {
    case kCommandOpen:
        // True means that the request was handed to the desktop, not that a program has shown the
        // file. fromLocalFile keeps characters such as # part of the path.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return true;
        showMessage(control, qtr("\"%1\"을(를) 열 수 없습니다.").arg(node->DisplayName()));
        return false;
    case kCommandRename:
        return renameByQuestion(control, node);
    case kCommandDelete:
        return moveToTrash(control, *node);
    case kCommandCopy:
        copyPathsToClipboard({path});
        return true;
    case kCommandPaste:
        return paste(control, node);
    case kCommandProperties:
        showItemProperties(control, node);
        return true;
    default:
        return false;
    }
}

// Copies look and state but no connections. The identifier in the data is the only way back to the
// source action.
void copyAppItem(QMenu& into, const QAction* source, quint32 id)
{
    QString text = source->text();
    // Text after a tab is drawn in the shortcut column. The copy gets no real shortcut, which
    // would compete with the source's for the same keys.
    if (!source->shortcut().isEmpty())
        text += QLatin1Char('\t') + source->shortcut().toString(QKeySequence::NativeText);
    QAction* copy = into.addAction(source->icon(), text);
    copy->setData(id);
    // Must come before setChecked, which has no effect on an action that is not checkable.
    copy->setCheckable(source->isCheckable());
    copy->setChecked(source->isChecked());
    copy->setEnabled(source->isEnabled());
    copy->setToolTip(source->toolTip());
}

/// Appends a separator and the copy of the application's menu.
void appendAppMenu(QMenu& menu, const QMenu& appMenu)
{
    const QList<QAction*> items = appMenu.actions();
    if (items.isEmpty())
        return;
    menu.addSeparator();
    // The index also counts hidden items and separators, so it stays the position in appMenu that
    // triggerAppItem looks up. In a menu of A, a separator and B, B is item 2 and gets 0xFFFF0200.
    for (int i = 0; i < int(items.size()) && i < kMaxAppMenuItems; ++i) {
        const QAction* item = items[i];
        if (!item->isVisible())
            continue;
        if (item->isSeparator()) {
            menu.addSeparator();
            continue;
        }
        const QMenu* sub = item->menu();
        // An item whose submenu is empty is copied as a plain, choosable entry.
        if (!sub || sub->actions().isEmpty()) {
            copyAppItem(menu, item, appMenuItemId(i));
            continue;
        }
        QMenu* copy = menu.addMenu(item->icon(), item->text());
        copy->menuAction()->setEnabled(item->isEnabled());
        const QList<QAction*> subItems = sub->actions();
        // Sub-item 3 of item 2 gets 0xFFFF0204. Index 255 would give 0xFFFF0300, the identifier of
        // item 3, hence the limit.
        for (int j = 0; j < int(subItems.size()) && j < kMaxAppMenuSubItems; ++j) {
            const QAction* subItem = subItems[j];
            if (!subItem->isVisible())
                continue;
            if (subItem->isSeparator())
                copy->addSeparator();
            else
                copyAppItem(*copy, subItem, appMenuSubItemId(i, j));  // deeper levels are not copied
        }
    }
}

/// Does what choosing the item in the application's own menu does: triggers
/// the action (the menus holding it report it through their own connection).
void triggerAppItem(QMenu* appMenu, const AppMenuTarget& target)
{
    if (!appMenu)
        return;
    const QList<QAction*> items = appMenu->actions();
    // The application's menu may have changed while the copy was open, so the indexes are checked
    // against its present items.
    if (target.item < 0 || target.item >= items.size())
        return;
    QAction* action = items[target.item];
    if (target.subItem >= 0) {
        const QMenu* sub = action->menu();
        if (!sub || target.subItem >= sub->actions().size())
            return;
        action = sub->actions()[target.subItem];
    }
    // Judged by the source action as it is now, not by the state copied into the popup.
    if (action->isSeparator() || !action->isEnabled() || !action->isVisible())
        return;
    action->activate(QAction::Trigger);
}

}  // namespace

QString commandVerb(quint32 id)
{
    for (const CommandText& c : kCommands)
        if (c.id == id)
            return QString::fromLatin1(c.verb);
    return {};
}

// The comparison is case-sensitive: "Open" gives 0.
quint32 commandOfVerb(const QString& verb)
{
    for (const CommandText& c : kCommands)
        if (verb == QLatin1String(c.verb))
            return c.id;
    return 0;
}

void ShowItemMenu(QWidget* control, const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu,
                  const VerbHook* hook)
{
    if (!node)
        return;
    // The menu runs its own event loop, in which the control or the application's menu may be
    // destroyed; a QPointer then turns null.
    const QPointer<QWidget> guardControl = control;
    const QPointer<QMenu> guardApp = appMenu;
    QMenu menu(control);
    // Paste stays in the menu when there is nothing to paste, but is disabled.
    const bool canPaste = !clipboardPaths().isEmpty();
    for (const quint32 id : commandsOf(*node)) {
        QAction* action = menu.addAction(commandCaption(id));
        action->setData(id);
        if (id == kCommandPaste)
            action->setEnabled(canPaste);
        if (id == kCommandOpen)
            menu.setDefaultAction(action);
    }
    if (appMenu)
        appendAppMenu(menu, *appMenu);

    quint32 chosen = 0;
    if (seams().choose) {
        chosen = seams().choose(menu);
    } else if (QAction* action = menu.exec(globalPos)) {
        // An action without data gives 0 and so counts as dismissed.
        chosen = action->data().toUInt();
    }
    // A null control is allowed, so the guard counts only when a control was passed in.
    if (chosen == 0 || (control && !guardControl))
        return;  // dismissed, or the control went away meanwhile

    // Application items go back to their own action; the verb hooks are not called for them.
    if (const std::optional<AppMenuTarget> target = decodeAppMenuId(chosen)) {
        triggerAppItem(guardApp, *target);
        return;
    }
    const QString verb = commandVerb(chosen);
    bool handled = false;
    // The hook may set handled to take the command over. runCommand is then skipped and AfterVerb
    // is told that it succeeded.
    if (hook && hook->BeforeVerb)
        hook->BeforeVerb(verb, handled);
    bool succeeded = handled;
    // Tested again because the hook may have destroyed the control.
    if (!handled && (!control || guardControl))
        succeeded = runCommand(guardControl, node, chosen);
    if (hook && hook->AfterVerb && (!control || guardControl))
        hook->AfterVerb(verb, succeeded);
}

// Shows no menu and calls no hooks; an unknown verb becomes 0, which runCommand refuses.
bool InvokeVerb(QWidget* control, const ShellNodePtr& node, const QString& verb)
{
    return runCommand(control, node, commandOfVerb(verb));
}

void showItemProperties(QWidget* parent, const ShellNodePtr& node)
{
    if (!node)
        return;
    ItemPropertiesDialog dialog(parent, *node);
    // The dialog lives on the stack, so a seam must not keep the reference after it returns.
    if (seams().showDialog)
        seams().showDialog(dialog);
    else
        dialog.exec();
}

void copyPathsToClipboard(const QStringList& paths)
{
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kGnomeCopiedFiles), copied);
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

QStringList clipboardPaths()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasFormat(QString::fromLatin1(kGnomeCopiedFiles))) {
        // "copy" or "cut" on the first line, then one URI per line. A cut
        // is pasted as a copy: the source is never removed from here.
        const QList<QByteArray> lines = data->data(QString::fromLatin1(kGnomeCopiedFiles)).split('\n');
        // Starts at 1 to skip the action word. Trimming also removes a carriage return at the
        // line's end.
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                urls << QUrl::fromEncoded(lines[i].trimmed());
    }
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << QDir::cleanPath(url.toLocalFile());
    return paths;
}

int trashItems(QWidget* control, const std::vector<ShellNodePtr>& nodes)
{
    std::vector<ShellNodePtr> deletable;
    // Filtered before the question, so that its count names only items that will be tried.
    for (const ShellNodePtr& node : nodes)
        if (node && applies(*node, kCommandDelete))
            deletable.push_back(node);
    if (deletable.empty())
        return 0;
    const QString question = deletable.size() == 1
                                 ? qtr("\"%1\"을(를) 휴지통으로 옮길까요?").arg(deletable.front()->DisplayName())
                                 : qtr("선택한 항목 %1개를 휴지통으로 옮길까요?").arg(deletable.size());
    // No is the default button, and only an explicit Yes goes on.
    const bool yes = seams().confirm ? seams().confirm(control, question)
                                     : QMessageBox::question(control, QCoreApplication::applicationName(), question,
                                                             QMessageBox::Yes | QMessageBox::No,
                                                             QMessageBox::No) == QMessageBox::Yes;
    if (!yes)
        return 0;
    int moved = 0;
    // A failure does not stop the rest, so the count may be lower than the number asked about.
    for (const ShellNodePtr& node : deletable)
        moved += moveToTrash(control, *node) ? 1 : 0;
    return moved;
}

// Members left empty in s return to the real dialogs, even if an earlier call had set them.
void setItemMenuSeams(ItemMenuSeams s)
{
    seams() = std::move(s);
}

}  // namespace vantelo
