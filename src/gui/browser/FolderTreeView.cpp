// The folder tree: building from the root, reading children on first
// expansion, selecting along an id, rebuilding a node, renaming by label,
// and the item menu of its folders.
#include "browser/FolderTreeView.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

#include <sys/stat.h>

#include "browser/browser_links.h"

namespace vantelo {

namespace {

/// A tree item with the node of its folder; deleting the item releases it.
class FolderTreeItem : public QTreeWidgetItem {
public:
    // The item type given here is the tag that asFolderItem and nodeOf test before their
    // static_cast, so no other item class in this tree may use UserType.
    explicit FolderTreeItem(ShellNodePtr node) : QTreeWidgetItem(QTreeWidgetItem::UserType), node(std::move(node)) {}
    ShellNodePtr node;
    // True once the folder has been read. populate then returns at once, and refreshRenamedNode
    // clears the flag to force another read.
    bool populated = false;
};

// Gives null for a null item or one of another type, so callers can pass on whatever Qt hands them
// and test only the result.
FolderTreeItem* asFolderItem(QTreeWidgetItem* item)
{
    return item && item->type() == QTreeWidgetItem::UserType ? static_cast<FolderTreeItem*>(item) : nullptr;
}

/// The item of `id` among `start` and the loaded items below it, in tree order.
QTreeWidgetItem* findInSubtree(QTreeWidgetItem* start, const QString& id)
{
    if (!start)
        return nullptr;
    if (const ShellNodePtr node = TFolderTreeView::nodeOf(start); node && IsSameItem(node->absoluteId(), id))
        return start;
    for (int i = 0; i < start->childCount(); ++i)
        if (QTreeWidgetItem* found = findInSubtree(start->child(i), id))
            return found;
    return nullptr;
}

// An item without a node gives the same empty id as the Desktop node, whose path is never set.
QString idOf(const QTreeWidgetItem* item)
{
    const ShellNodePtr node = TFolderTreeView::nodeOf(item);
    return node ? node->absoluteId() : QString();
}

/// Raises a flag for the lifetime of the guard.
class FlagGuard {
public:
    // The old value is kept because guards nest: refreshRenamedNode raises m_building and calls
    // populate, which raises it again. Restoring the old value, not false, keeps the flag up until
    // the outer guard ends.
    explicit FlagGuard(bool& flag) : m_flag(flag), m_old(flag) { flag = true; }
    ~FlagGuard() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

}  // namespace

TFolderTreeView::TFolderTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);  // no line or button for the root node
    setIndentation(19);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    applyStyleFlags(false, false);
    // Children are read on first expansion; for later ones populate sees its flag and returns.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { populate(item); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { selectionChanging(current); });
    // Qt emits itemChanged for changes made by the program as well as for label edits, so code
    // here that touches items in the tree does so with m_building raised.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { labelChanged(item); });
}

// Unlinks from the list first, then empties the tree with m_building raised, so that a change of
// the current item during the clearing does not reach the list or the watcher.
TFolderTreeView::~TFolderTreeView()
{
    unlink();
    // Items go before the flags they consult.
    FlagGuard building(m_building);
    clear();
}

ShellNodePtr TFolderTreeView::nodeOf(const QTreeWidgetItem* item)
{
    const auto* folder = item && item->type() == QTreeWidgetItem::UserType ? static_cast<const FolderTreeItem*>(item)
                                                                           : nullptr;
    return folder ? folder->node : nullptr;
}

ShellNodePtr TFolderTreeView::SelectedNode() const
{
    return nodeOf(currentItem());
}

QTreeWidgetItem* TFolderTreeView::itemOfId(const QString& id) const
{
    // Sees loaded items only; a folder below a node that was never opened is not found. Before the
    // tree is built there is no top item, and the search answers null.
    return findInSubtree(topLevelItem(0), id);
}

// ---------------------------------------------------------------------------
// Settings and links

void TFolderTreeView::applyStyleFlags(bool folderDrag, bool folderReadOnly)
{
    // Note the sense: the drag setting switches dragging off, the read-only
    // setting lets labels be edited.
    m_itemsDraggable = !folderDrag;
    m_labelsEditable = folderReadOnly;
    setDragEnabled(m_itemsDraggable);
    setEditTriggers(m_labelsEditable ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                                     : QAbstractItemView::NoEditTriggers);
    // setFlags makes Qt emit itemChanged for each item, which labelChanged would otherwise examine
    // as an edit.
    FlagGuard building(m_building);
    // Brings the existing items in line with the setting; items made later take it from
    // m_labelsEditable in makeItem.
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it) {
        Qt::ItemFlags f = (*it)->flags();
        (*it)->setFlags(m_labelsEditable ? f | Qt::ItemIsEditable : f & ~Qt::ItemIsEditable);
    }
}

void TFolderTreeView::setShellListView(FolderListLink* list)
{
    if (partner() == list)
        return;
    // Linking comes first because setRoot below reaches the list through partner(). A null list
    // only unlinks.
    linkTo(list);
    if (!list)
        return;
    if (m_built)
        (void)list->setRoot(m_root);
    else
        (void)setRoot(m_root);  // builds the tree, which passes its root on
}

// Also serves to point the watcher anew: selectionChanging and renameItem call it with true while
// it is already on, so that it picks up the current selection or its new path.
void TFolderTreeView::setAutoRefresh(bool on)
{
    m_autoRefresh = on;
    if (!on) {
        if (m_watcher)
            m_watcher->setRoot(QString());
        return;
    }
    if (!m_watcher) {
        // Made on first use as a child of the tree, which deletes it. Switching off only gives it
        // an empty root, so the connection is made once.
        m_watcher = new TFolderWatcher(this);
        connect(m_watcher, &TFolderWatcher::OnChange, this, [this] { RefreshNode(currentItem()); });
    }
    const ShellNodePtr node = SelectedNode();
    // A selected item that is no folder is watched through its parent. The Desktop has an empty
    // id, which makes the watcher watch nothing.
    const ShellNodePtr folder = node && !node->IsFolder() ? node->parent() : node;
    m_watcher->setRoot(folder ? folder->absoluteId() : QString());
}

Status TFolderTreeView::setRoot(const QString& text)
{
    if (m_built && text.compare(m_root, Qt::CaseInsensitive) == 0)
        return Status::success();
    // The root is resolved before anything is cleared, so a bad text leaves the old tree and
    // m_root untouched.
    Result<ShellNodePtr> root = ResolveRoot(text);
    if (!root)
        return root.error();
    m_root = text;
    {
        FlagGuard building(m_building);
        clear();
    }
    QTreeWidgetItem* top = makeItem(*root, false);
    {
        FlagGuard building(m_building);
        addTopLevelItem(top);
    }
    m_built = true;
    // Expanding emits itemExpanded, which reads the first level through populate.
    top->setExpanded(true);
    // Done with m_building down on purpose: selectionChanging then runs for the new top item,
    // sends the list there and restarts the watcher.
    setCurrentItem(top);
    if (FolderListLink* list = partner())
        (void)list->setRoot(m_root);
    return Status::success();
}

Status TFolderTreeView::setObjectTypes(TShellObjectTypes types)
{
    m_objectTypes = types;
    if (!m_built)
        return Status::success();
    // Without this, setRoot would see an unchanged text and return before using the new types.
    m_built = false;  // forces the rebuild
    return setRoot(m_root);
}

// ---------------------------------------------------------------------------
// Items

QTreeWidgetItem* TFolderTreeView::makeItem(const ShellNodePtr& node, bool inFolder)
{
    auto* item = new FolderTreeItem(node);
    // The top item shows its normal name, children their name in the folder;
    // both are the display name here.
    (void)inFolder;
    item->setText(0, node->DisplayName());
    item->setIcon(0, node->icon());
    item->setToolTip(0, node->FileSystemPath());
    Qt::ItemFlags f = item->flags();
    item->setFlags(m_labelsEditable ? f | Qt::ItemIsEditable : f & ~Qt::ItemIsEditable);
    // Decides the expand button by a quick look for one subfolder instead of reading the children.
    // populate corrects it once the real children are known.
    item->setChildIndicatorPolicy(node->HasSubFolders() ? QTreeWidgetItem::ShowIndicator
                                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return item;
}

// Reads the children of a node once. It does not test m_building, so refreshRenamedNode can call
// it while that flag is up.
void TFolderTreeView::populate(QTreeWidgetItem* item)
{
    FolderTreeItem* folder = asFolderItem(item);
    if (!folder || folder->populated || (!folder->node->IsFolder() && !folder->node->isDesktop()))
        return;
    // Set before the folder is read, so a repeated call during or after the read returns at once.
    // SelectItemId relies on this when it expands an item and then calls populate as well.
    folder->populated = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The type test runs first, so OnAddFolder is asked about folders only, whatever other types
    // m_objectTypes asks for.
    const auto keep = [this](const TShellNode& n) { return n.IsFolder() && (!OnAddFolder || OnAddFolder(n)); };
    const std::vector<ShellNodePtr> children = folder->node->children(m_objectTypes | otFolders, keep, true);
    {
        FlagGuard building(m_building);
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(children.size()));
        for (const ShellNodePtr& child : children)
            items.push_back(makeItem(child, true));
        item->addChildren(items);
        // HasSubFolders may have promised a button for folders that OnAddFolder then rejected;
        // with no items left, the button goes.
        item->setChildIndicatorPolicy(items.isEmpty() ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                                                      : QTreeWidgetItem::ShowIndicator);
    }
    QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------
// Selection and synchronisation

void TFolderTreeView::selectionChanging(QTreeWidgetItem* current)
{
    if (m_building)
        return;
    const ShellNodePtr node = nodeOf(current);
    if (!node)
        return;
    const ShellNodePtr folder = node->IsFolder() || node->isDesktop() || !node->parent() ? node : node->parent();
    // Stopping first also drops a change still waiting in the watcher's timer. Otherwise a change
    // in the old folder would refresh the newly selected node.
    if (m_watcher)
        m_watcher->setRoot(QString());
    // During SelectItemId m_syncing is up, and that method tells the list itself once the final
    // item is known. m_changingList makes a SelectItemId call coming back from the list return
    // through isBusy.
    if (FolderListLink* list = partner(); !m_syncing && list) {
        FlagGuard changing(m_changingList);
        list->NavigateTo(folder->absoluteId());
    }
    if (m_autoRefresh)
        setAutoRefresh(true);
}

// Walks down the ancestors of the id, opening each, and searches below the last one found. With
// the root "/home/u" and the id "/home/u/pics/x", "/" and "/home" match nothing, "/home/u" is the
// top item, "/home/u/pics" is opened, and x is sought there.
void TFolderTreeView::SelectItemId(const QString& id)
{
    QTreeWidgetItem* top = topLevelItem(0);
    if (isBusy() || !top)
        return;
    if (const ShellNodePtr selected = SelectedNode(); selected && IsSameItem(selected->absoluteId(), id))
        return;
    QTreeWidgetItem* target = nullptr;
    {
        FlagGuard syncing(m_syncing);
        setUpdatesEnabled(false);
        QTreeWidgetItem* at = top;
        for (const QString& ancestor : AncestorIds(id)) {
            // The search starts at the last item found, not at the top. This keeps the walk in one
            // branch when a folder is reachable twice, such as home as a place of its own and
            // again below "/".
            QTreeWidgetItem* found = findInSubtree(at, ancestor);
            if (!found)
                found = childAskedFor(at, ancestor);
            if (found) {
                found->setExpanded(true);
                // Makes sure the children are loaded before the next step searches them, even if
                // expanding emitted no signal because the item was already open.
                populate(found);
                at = found;
            }
        }
        target = findInSubtree(at, id);
        if (!target)
            target = childAskedFor(at, id);
        setCurrentItem(target);
        if (target)
            scrollToItem(target);
        setUpdatesEnabled(true);
    }
    // m_syncing is down again here, so the list is told once, with the final folder, and not for
    // intermediate selections.
    if (FolderListLink* list = partner(); target && list) {
        FlagGuard changing(m_changingList);
        list->NavigateTo(idOf(target));
    }
}

// Adds a single folder that populate left out. NodeFromChildId checks only the name and the disk,
// so neither the hidden setting nor OnAddFolder applies.
QTreeWidgetItem* TFolderTreeView::childAskedFor(QTreeWidgetItem* at, const QString& id)
{
    const ShellNodePtr parent = nodeOf(at);
    // Only a direct child of `at` can be added; with a deeper id the item would hang under the
    // wrong parent. Places of the Desktop are not added this way.
    if (!parent || parent->isDesktop() || !IsSameItem(parent->absoluteId(), parentId(id)))
        return nullptr;
    const ShellNodePtr node = TShellNode::NodeFromChildId(parent, QFileInfo(id).fileName());
    if (!node || !node->IsFolder())
        return nullptr;
    FlagGuard building(m_building);
    QTreeWidgetItem* item = makeItem(node, true);
    // Appended after the children already there, outside their sorted order.
    at->addChild(item);
    at->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void TFolderTreeView::folderRenamed(const QString& oldId, const QString& newId)
{
    // The parent is read again, since the renamed folder may sort elsewhere. The top item has no
    // parent, so its rename is not handled here.
    if (QTreeWidgetItem* item = itemOfId(oldId); item && item->parent())
        refreshRenamedNode(item->parent(), oldId, newId);
}

void TFolderTreeView::folderGone(const QString& goneId, const QString& shownId)
{
    QTreeWidgetItem* shown = itemOfId(shownId);
    // The reading is needed only if the lost folder is still loaded below the shown one; selecting
    // alone would leave its item standing.
    if (shown && findInSubtree(shown, goneId))
        RefreshNode(shown);
    SelectItemId(shownId);
}

Status TFolderTreeView::SelectPath(const QString& path)
{
    const std::optional<QString> id = parsePath(path);
    if (!id)
        return Error::io("Error setting path: \"" + path.toStdString() + "\"");
    // Success means that the text parsed and exists on disk. SelectItemId returns nothing, and
    // does nothing while the tree is busy.
    SelectItemId(*id);
    return Status::success();
}

void TFolderTreeView::RefreshNode(QTreeWidgetItem* item)
{
    // With an empty old id renamedId finds no match, so ids are kept as they are.
    refreshRenamedNode(item, QString(), QString());
}

// Remembers the open, selected and topmost items as ids, deletes the children, reads them again
// and restores the state from the ids. Item pointers below the node cannot be used for this, as
// those items are destroyed.
void TFolderTreeView::refreshRenamedNode(QTreeWidgetItem* item, const QString& oldId, const QString& newId)
{
    FolderTreeItem* folder = asFolderItem(item);
    if (!folder)
        return;
    // Ids as they are after a rename: the nodes below a renamed folder still
    // hold the old path until they are read again.
    const auto now = [&](const QString& id) { return renamedId(id, oldId, newId).value_or(id); };
    const QString topId = now(idOf(itemAt(0, 0)));
    const QString selectedId = now(idOf(currentItem()));
    QSet<QString> expanded;
    QList<QTreeWidgetItem*> walk{item};
    while (!walk.isEmpty()) {
        QTreeWidgetItem* i = walk.takeLast();
        if (i->isExpanded())
            expanded.insert(now(idOf(i)));
        for (int c = 0; c < i->childCount(); ++c)
            walk.push_back(i->child(c));
    }

    QTreeWidgetItem* reselect = nullptr;
    {
        FlagGuard building(m_building);
        setUpdatesEnabled(false);
        // takeChildren only detaches the items, so they must be deleted here; each one releases
        // its node with it.
        qDeleteAll(item->takeChildren());
        folder->populated = false;
        item->setText(0, folder->node->DisplayName());
        populate(item);
        // Open again, in tree order, what was open before.
        walk = {item};
        while (!walk.isEmpty()) {
            QTreeWidgetItem* i = walk.takeFirst();
            // Children are queued only below a node that was open, and after populate has loaded
            // them, so closed branches are not read. If the node itself was closed, nothing below
            // it is reopened.
            if (expanded.contains(idOf(i))) {
                populate(i);
                i->setExpanded(true);
                for (int c = 0; c < i->childCount(); ++c)
                    walk.push_back(i->child(c));
            }
        }
        // The selection may lie outside the rebuilt node, so the whole tree is searched. It is set
        // with m_building up: the folder is the same, and the list need not navigate again.
        reselect = itemOfId(selectedId);
        if (reselect)
            setCurrentItem(reselect);
        if (QTreeWidgetItem* oldTop = itemOfId(topId))
            scrollToItem(oldTop, QAbstractItemView::PositionAtTop);
        setUpdatesEnabled(true);
    }
    // The selected folder went away with the old children: the rebuilt node
    // takes the selection, and the list follows it.
    if (!reselect)
        setCurrentItem(item);
}

// ---------------------------------------------------------------------------
// Renaming

Result<bool> TFolderTreeView::renameItem(QTreeWidgetItem* item, const QString& newName)
{
    FolderTreeItem* folder = asFolderItem(item);
    if (!folder)
        return false;
    // Taken before the rename, since RenameNode replaces the node's path.
    const QString oldId = folder->node->absoluteId();
    Result<bool> renamed = folder->node->RenameNode(newName);
    {
        FlagGuard building(m_building);
        // Set whatever the outcome: after a failure this puts the old name back over the text the
        // user typed.
        item->setText(0, folder->node->DisplayName());
        item->setToolTip(0, folder->node->FileSystemPath());
    }
    if (!renamed || !*renamed)
        return renamed;
    const QString newId = folder->node->absoluteId();
    // Nodes below hold the old path: read them again under the new one,
    // keeping what was open and selected.
    if (folder->populated)
        refreshRenamedNode(item, oldId, newId);
    // The list follows when it shows the folder, one below it or its parent,
    // and the watcher watches the selected folder under its new name.
    if (FolderListLink* list = partner()) {
        FlagGuard changing(m_changingList);
        list->folderRenamed(oldId, newId);
    }
    if (m_autoRefresh)
        setAutoRefresh(true);
    return renamed;
}

void TFolderTreeView::labelChanged(QTreeWidgetItem* item)
{
    if (m_building)
        return;
    const ShellNodePtr node = nodeOf(item);
    // Changes of icon, tooltip or flags also arrive here; only a text that differs from the node's
    // name is a label edit.
    if (!node || item->text(0) == node->DisplayName())
        return;
    // A false result, as for a place of the Desktop, shows no message; renameItem has already
    // restored the label.
    const Result<bool> renamed = renameItem(item, item->text(0));
    if (!renamed)
        emit renameFailed(QString::fromStdString(renamed.error().message));
}

// ---------------------------------------------------------------------------
// Item menu

void TFolderTreeView::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_autoContextMenus) {
        QTreeWidget::contextMenuEvent(e);
        return;
    }
    QTreeWidgetItem* item = e->reason() == QContextMenuEvent::Mouse ? itemAt(e->pos()) : currentItem();
    if (!item) {
        e->ignore();
        return;
    }
    if (item != currentItem())
        setCurrentItem(item);  // a right click selects first
    // This shared pointer keeps the node alive while the menu runs, even if a verb deletes its
    // item.
    const ShellNodePtr node = SelectedNode();
    if (!node) {
        e->ignore();
        return;
    }
    const QPoint at = e->reason() == QContextMenuEvent::Mouse
                          ? e->globalPos()
                          : viewport()->mapToGlobal(visualItemRect(item).center());
    // The hooks may be called after the tree is gone, so they hold a guarded pointer that turns
    // null with it.
    const QPointer<TFolderTreeView> self = this;
    const VerbHook hook{[self](const QString& verb, bool& handled) {
                            if (self)
                                self->BeforeVerb(verb, handled);
                        },
                        [self](const QString& verb, bool succeeded) {
                            if (self)
                                self->AfterVerb(verb, succeeded);
                        }};
    ShowItemMenu(this, node, at, nullptr, &hook);
    e->accept();
}

void TFolderTreeView::BeforeVerb(const QString& verb, bool& handled)
{
    if (verb == QLatin1String("rename")) {
        // Never renamed behind the read-only setting: the verb counts as
        // handled even when the label cannot be edited.
        if (QTreeWidgetItem* item = currentItem(); item && m_labelsEditable)
            editItem(item, 0);
        handled = true;
    } else if (verb == QLatin1String("open")) {
        // The working folder belongs to the whole process, so it is saved here for AfterVerb to
        // restore. For "/home/u/pics" the open runs in "/home/u".
        m_savedWorkingDir = QDir::currentPath();
        if (const ShellNodePtr node = SelectedNode(); node && !node->isDesktop())
            QDir::setCurrent(QFileInfo(node->FileSystemPath()).absolutePath());
    }
}

void TFolderTreeView::AfterVerb(const QString& verb, bool succeeded)
{
    QTreeWidgetItem* item = currentItem();
    const ShellNodePtr node = nodeOf(item);
    if (verb == QLatin1String("open")) {
        if (!m_savedWorkingDir.isEmpty())
            QDir::setCurrent(m_savedWorkingDir);
        // Emptied so that a later "open" without a saved folder restores nothing.
        m_savedWorkingDir.clear();
    } else if (verb == QLatin1String("delete")) {
        if (!succeeded || !node || node->isDesktop())
            return;
        struct stat st;
        const QByteArray path = QFile::encodeName(node->FileSystemPath());
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            return;  // a plain file is still there
        QTreeWidgetItem* parent = item->parent();
        // The selection moves off the item before it is deleted, so that selectionChanging works
        // on a live item.
        if (parent)
            setCurrentItem(parent);  // the list follows to the folder above
        // Deleting the item also takes it out of its parent, so the count below no longer includes
        // it.
        delete item;
        if (parent && parent->childCount() == 0)
            parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    } else if (verb == QLatin1String("paste")) {
        RefreshNode(item);
    }
}

}  // namespace vantelo
