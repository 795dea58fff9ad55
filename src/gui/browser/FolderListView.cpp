// The image list: navigation, refresh keeping the selected position,
// selection, renaming, triggers, keys and menus, and thumbnail-mode geometry.
#include "browser/FolderListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

#include "browser/browser_links.h"
#include "browser/shell_menu.h"

namespace vantelo {

namespace {

/// The platform's icon spacing metric the cell spacing adds half of.
constexpr int kIconSpacingMetric = 75;
}  // namespace

// ---------------------------------------------------------------------------
// TFolderListView: set-up and settings

TFolderListView::TFolderListView(QWidget* parent) : QListView(parent), m_model(new FolderListModel(this))
{
    setModel(m_model);
    // setModel has just given the view a default selection model, and setSelectionModel does not
    // delete the one it replaces. It is fetched here and deleted only after the swap, so the view
    // never holds a dead pointer.
    QItemSelectionModel* initial = selectionModel();
    m_selection = new LockableSelectionModel(m_model, this);
    setSelectionModel(m_selection);
    delete initial;
    m_model->onRenameFailed = [this](const QString& message) { emit renameFailed(message); };

    m_delegate = new FolderListDelegate(this, OnCustomDrawItem);
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setWordWrap(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // m_readOnly is false already; the call is there for its effects, which make the model
    // editable and set the edit triggers.
    setReadOnly(false);
    applyViewStyle();
}

TFolderListView::~TFolderListView()
{
    unlink();
}

Status TFolderListView::setRoot(const QString& text)
{
    // The text is compared with the last root, not with the folder shown, so the same root does
    // not lead back after the user has navigated away. A new list has no folder node, so even its
    // default "rfDesktop" passes this test and is resolved.
    if (m_folderNode && text.compare(m_root, Qt::CaseInsensitive) == 0)
        return Status::success();
    Result<ShellNodePtr> node = ResolveRoot(text);
    if (!node)
        return node.error();
    m_root = text;
    m_folderNode = node.take();
    // Must be set before populate, which reads it to choose between giving the tree a new root and
    // only selecting a folder in it, and then clears it.
    m_rootChanged = true;
    populate();
    return Status::success();
}

void TFolderListView::setObjectTypes(TShellObjectTypes types)
{
    m_objectTypes = types;
    // Before the first root the setting is only stored; populate hands it to children() later.
    if (m_folderNode)
        populate();
}

void TFolderListView::setSorted(bool sorted)
{
    m_sorted = sorted;
    if (m_folderNode)
        populate();
}

void TFolderListView::setAutoRefresh(bool on)
{
    m_autoRefresh = on;
    setWatching(on && !m_repopulating);
}

void TFolderListView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_model->setEditable(!readOnly);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TFolderListView::setShellTreeView(FolderTreeLink* tree)
{
    if (partner() == tree)
        return;
    linkTo(tree);
    // With no folder shown yet the tree gets nothing here; the first setRoot passes the root on
    // through populate.
    if (tree && m_folderNode)
        (void)tree->setRoot(m_root);  // our root resolved once, so it resolves for the tree too
}

void TFolderListView::setWatching(bool on)
{
    if (!on) {
        if (m_watcher)
            m_watcher->setRoot(QString());
        return;
    }
    if (!m_watcher) {
        m_watcher = new TFolderWatcher(this);
        // Connected once, when the watcher is made. The object is kept when watching stops, so
        // switching on again adds no second connection and one change causes one refresh.
        connect(m_watcher, &TFolderWatcher::OnChange, this, [this] { RefreshFolder(); });
    }
    m_watcher->setRoot(m_folderNode ? m_folderNode->absoluteId() : QString());
}

// ---------------------------------------------------------------------------
// Thumbnail mode and geometry

void TFolderListView::applyViewStyle()
{
    if (m_thumbnailMode) {
        setIconSize(m_cellSize);
        setSpacing(0);
        SetIconSpacing(0, 0);
    } else {
        setIconSize(QSize(32, 32));
        setSpacing(2);
        setGridSize(QSize(96, 76));
    }
    viewport()->update();
}

void TFolderListView::setThumbnailMode(bool on, QSize cellSize)
{
    m_thumbnailMode = on;
    // A zero or negative side becomes 1, so 0 x 94 is kept as 1 x 94. Mode and size must both be
    // stored before applyViewStyle, because SetIconSpacing does nothing outside thumbnail mode and
    // computes the grid from m_cellSize.
    m_cellSize = cellSize.expandedTo(QSize(1, 1));
    m_model->setThumbnailMode(on);
    m_delegate->setThumbnailMode(on, m_cellSize);
    applyViewStyle();
}

void TFolderListView::SetIconSpacing(int dx, int dy)
{
    if (!m_thumbnailMode)
        return;
    // The halved metric is 37 in integer division. For a cell 94 wide, dx = -50 gives 94 + 37 + 2
    // - 50 = 83, which the bound below raises to 96; dx = -37 is the last adjustment that still
    // has its full effect.
    const int w = m_cellSize.width() + kIconSpacingMetric / 2 + 2 + dx;
    const int h = m_cellSize.height() + kIconSpacingMetric / 2 + 1 + dy;
    // Never narrower than one cell: a negative adjustment would overlap cells.
    setGridSize(QSize(std::max(w, m_cellSize.width() + 2), std::max(h, m_cellSize.height() + kIconTop + 1)));
    // Lays the items out at once, so that the OnViewChanged handler called below already reads the
    // new rectangles.
    doItemsLayout();
    viewport()->update();
    viewChanged();
}

std::optional<QRect> TFolderListView::itemBounds(int index) const
{
    if (index < 0 || index >= itemCount())
        return std::nullopt;
    // The rectangle is in viewport coordinates, so it moves with every scroll and must not be kept
    // across one.
    const QRect r = visualRect(m_model->index(index));
    if (!r.isValid())
        return std::nullopt;
    return r;
}

std::optional<QRect> TFolderListView::iconRect(int index) const
{
    const std::optional<QRect> item = itemBounds(index);
    if (!item)
        return std::nullopt;
    return iconAreaOf(*item, m_thumbnailMode ? m_cellSize : iconSize());
}

QRect TFolderListView::clientRect() const
{
    return viewport()->rect();
}

std::optional<QPoint> TFolderListView::viewOrigin() const
{
    // The contents point at the viewport's top left corner. Adding it to a viewport position gives
    // the position in the contents: (10, 20) with an origin of (0, 500) is (10, 520).
    return QPoint(horizontalOffset(), verticalOffset());
}

std::optional<QRect> TFolderListView::viewRect() const
{
    if (itemCount() == 0)
        return std::nullopt;
    return QRect(QPoint(0, 0), contentsSize());
}

void TFolderListView::repaintItem(int index)
{
    if (index >= 0 && index < itemCount())
        update(m_model->index(index));
}

int TFolderListView::FirstVisibleIndex() const
{
    // Rows run top to bottom in index order, so "ends below the top edge"
    // holds for a suffix of the items: the first of it is found by halving.
    const int n = itemCount();
    const QRect client = viewport()->rect();
    int lo = 0;
    int hi = n;
    // With rows of 4 items, each 76 high without gaps, scrolled down by 160, row 1 ends at -9 and
    // row 2 at 67, so the halving stops at item 8. An empty list skips both loops and answers -1.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (visualRect(m_model->index(mid)).bottom() < client.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    // Halving looks at vertical positions only. An item found by it can still lie outside the
    // viewport sideways, so the scan goes on until one truly intersects or the items start below
    // the bottom edge.
    for (int i = lo; i < n; ++i) {
        const QRect r = visualRect(m_model->index(i));
        if (r.top() > client.bottom())
            break;
        if (r.intersects(client))
            return i;
    }
    return -1;
}

void TFolderListView::storeScroll()
{
    m_lastScrollX = horizontalScrollBar()->value();
    m_lastScrollY = verticalScrollBar()->value();
}

void TFolderListView::viewChanged()
{
    if (OnViewChanged)
        OnViewChanged();
}

void TFolderListView::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    viewport()->update();
    viewChanged();
}

void TFolderListView::scrollContentsBy(int dx, int dy)
{
    // The scroll bars track the thumb, so a drag scrolls at once and the
    // renderer sees the new origin while the user drags.
    QListView::scrollContentsBy(dx, dy);
    // Stored before the hook runs, so a handler that reads lastScrollX or lastScrollY gets the new
    // position.
    storeScroll();
    viewChanged();
}

// ---------------------------------------------------------------------------
// Navigation

void TFolderListView::populate()
{
    // While this is set, NavigateTo and RefreshFolder return at once. A call back into the list
    // from the linked tree or from the OnAddFolder filter therefore cannot start a second
    // population inside this one.
    m_repopulating = true;
    const bool watching = m_autoRefresh;
    // The watcher may still follow the previous folder. It stays off while the rows are replaced
    // and is pointed at m_folderNode again afterwards.
    setWatching(false);

    if (FolderTreeLink* tree = partner()) {
        if (m_rootChanged)
            (void)tree->setRoot(m_root);
        else if (m_folderNode)
            tree->SelectItemId(m_folderNode->absoluteId());
    }
    m_rootChanged = false;

    // The old rows go before the new folder is read, so the view cannot show them under the new
    // m_folderNode while children() runs.
    m_model->setNodes({});
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<ShellNodePtr> nodes;
    if (m_folderNode)
        nodes = m_folderNode->children(m_objectTypes, OnAddFolder, m_sorted);
    m_model->setNodes(std::move(nodes));
    QGuiApplication::restoreOverrideCursor();

    if (watching)
        setWatching(true);
    // Cleared before the hook and the signals below, so that their handlers are free to navigate
    // or refresh.
    m_repopulating = false;
    viewChanged();
    if (m_folderNode) {
        emit OnShellChange(m_folderNode);
        // An empty list says nothing of why: a folder this user may not read.
        const QByteArray path = QFile::encodeName(m_folderNode->FileSystemPath());
        // Listing a directory needs read permission and reaching its entries needs search
        // permission, so lacking either one counts as unreadable. This is tested after every
        // population, whether or not rows were found.
        if (!m_folderNode->isDesktop() && ::access(path.constData(), R_OK | X_OK) != 0)
            emit folderUnreadable(m_folderNode->FileSystemPath());
    }
}

bool TFolderListView::NavigateTo(const QString& absoluteId)
{
    if (m_repopulating)
        return false;
    // Showing the same folder again reads nothing. Callers that need a fresh read must reset
    // m_folderNode first, as RefreshFolder and folderRenamed do.
    if (m_folderNode && IsSameItem(m_folderNode->absoluteId(), absoluteId))
        return true;
    ShellNodePtr node = TShellNode::NodeFromAbsoluteId(absoluteId);
    if (!node || !(node->IsFolder() || node->isDesktop()))
        return false;
    // Replaced only once the new node is known to be a folder or the Desktop; on failure the list
    // keeps what it shows.
    m_folderNode = std::move(node);
    populate();
    return true;
}

bool TFolderListView::NavigateToPath(const QString& path)
{
    const std::optional<QString> id = parsePath(path);
    if (!id)
        return false;
    // The answer is dropped on purpose of the contract: true means that the text parsed, not that
    // its folder is now shown.
    NavigateTo(*id);
    return true;
}

void TFolderListView::RefreshFolder()
{
    if (m_repopulating || !m_folderNode)
        return;
    // The position is kept as a row number, not as an item. If row 3 is selected and its file
    // disappears, the item that moves up into row 3 is selected afterwards.
    const int selected = selectedIndex();
    m_selection->clear();
    const QString id = m_folderNode->absoluteId();
    const QString path = m_folderNode->FileSystemPath();
    // Without this NavigateTo would find the folder already shown and return without reading it.
    // The id and path are copied first because the node is gone from here on.
    m_folderNode.reset();
    if (!NavigateTo(id)) {
        // The folder itself has gone: the nearest folder above it that
        // exists, in the tree as well, rather than a dead end.
        const QString shown = nearestExistingFolder(id);
        if (FolderTreeLink* tree = partner())
            tree->folderGone(id, shown);
        // Telling the tree may already have brought the list to this folder through the link; then
        // it is not read a second time.
        if (!m_folderNode || !IsSameItem(m_folderNode->absoluteId(), shown))
            NavigateTo(shown);
        emit folderGone(path, m_folderNode ? m_folderNode->FileSystemPath() : QString());
        PostItemTrigger(kTriggerStartRendering, -1);
        return;
    }
    // When the list has become shorter than the old position nothing is selected: with the last of
    // 5 items gone, row 4 is not below the new count of 4.
    if (selected >= 0 && selected < itemCount())
        selectItem(selected);
    if (m_thumbnailMode)
        storeScroll();
    // Posted rather than called, so the handler runs from the event loop after the refresh has
    // finished.
    PostItemTrigger(kTriggerStartRendering, -1);
}

void TFolderListView::folderRenamed(const QString& oldId, const QString& newId)
{
    if (!m_folderNode)
        return;
    const QString shown = m_folderNode->absoluteId();
    // A value is the id the shown folder has after the rename, so the list follows it there.
    // Without one, only a rename directly inside the shown folder changes anything here.
    if (const std::optional<QString> now = renamedId(shown, oldId, newId)) {
        m_folderNode.reset();
        if (!NavigateTo(*now))
            NavigateTo(nearestExistingFolder(*now));
    } else if (IsSameItem(shown, parentId(oldId))) {
        RefreshFolder();  // the renamed folder is one of the items shown
    }
}

void TFolderListView::GoUpOneLevel()
{
    if (m_folderNode && !m_folderNode->isDesktop())
        NavigateTo(parentId(m_folderNode->absoluteId()));
}

void TFolderListView::GoUpByPath()
{
    if (!m_folderNode)
        return;
    // The qualified name picks the free function; unqualified, the lookup would stop at this
    // member, which takes no argument.
    if (const ShellNodePtr up = vantelo::GoUpByPath(*m_folderNode))
        NavigateTo(up->absoluteId());
}

// ---------------------------------------------------------------------------
// Items and selection

int TFolderListView::selectedIndex() const
{
    const QModelIndex current = m_selection->currentIndex();
    // The current item can be unselected, for example after a Ctrl+click that deselects it. With
    // rows 2, 5 and 7 selected and 5 current the answer is 5; after deselecting 5 it is 2.
    if (current.isValid() && m_selection->isSelected(current))
        return current.row();
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> TFolderListView::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : m_selection->selectedIndexes())
        rows.push_back(i.row());
    // selectedIndexes comes in the order of the selection ranges, which need not be row order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

ShellNodePtr TFolderListView::SelectedNode() const
{
    return NodeAt(selectedIndex());
}

void TFolderListView::selectItem(int index)
{
    if (index < 0 || index >= itemCount()) {
        m_selection->clear();
        return;
    }
    const QModelIndex i = m_model->index(index);
    m_selection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
}

QStringList TFolderListView::selectedIds() const
{
    QStringList ids;
    // The current item goes first because selectIds makes the first id it finds current, so the
    // pair restores the focus too. Rows 2, 5 and 7 with 5 current give the ids in the order 5, 2,
    // 7.
    const int current = selectedIndex();
    if (const ShellNodePtr node = NodeAt(current))
        ids << node->absoluteId();
    for (const int row : selectedRows())
        if (const ShellNodePtr node = NodeAt(row); node && row != current)
            ids << node->absoluteId();
    return ids;
}

bool TFolderListView::selectIds(const QStringList& ids)
{
    // Maps ids to rows once, so each wanted id costs one lookup instead of a walk through the
    // list.
    QHash<QString, int> rows;
    for (int row = 0; row < itemCount(); ++row)
        rows.insert(NodeAt(row)->absoluteId(), row);
    QItemSelection selection;
    int current = -1;
    for (const QString& id : ids) {
        const auto found = rows.constFind(id);
        if (found == rows.cend())
            continue;
        const QModelIndex i = m_model->index(*found);
        selection.select(i, i);
        if (current < 0)
            current = *found;
    }
    if (current < 0)
        return false;
    const QModelIndex i = m_model->index(current);
    // NoUpdate moves only the current item. The next call then replaces the old selection with the
    // whole new one in a single step.
    m_selection->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
    return true;
}

Result<bool> TFolderListView::renameItem(int index, const QString& newName)
{
    const ShellNodePtr node = NodeAt(index);
    if (!node)
        return false;
    // Taken before the rename, since the node answers with its new id afterwards and the tree
    // needs both.
    const QString oldId = node->absoluteId();
    Result<bool> renamed = node->RenameNode(newName);
    if (renamed && *renamed) {
        // Only the caption is repainted. The row keeps its place, even in a sorted list, until the
        // folder is next read.
        update(m_model->index(index));
        // The cell is kept by path: the renderer makes the new name's.
        PostItemTrigger(kTriggerStartRendering, index);
        if (FolderTreeLink* tree = partner(); tree && node->IsFolder())
            tree->folderRenamed(oldId, node->absoluteId());
    }
    return renamed;
}

void TFolderListView::PostItemTrigger(int code, int index)
{
    // postEvent may be called from any thread and takes ownership of the event, which is why it is
    // made with new and never deleted here.
    QCoreApplication::postEvent(this, new ItemTriggerEvent(code, index));
}

bool TFolderListView::event(QEvent* e)
{
    if (e->type() != ItemTriggerMessage)
        return QListView::event(e);
    const auto* trigger = static_cast<ItemTriggerEvent*>(e);
    // The refresh posts its own start trigger, so the handler gets this code now and
    // kTriggerStartRendering later from the queue.
    if (trigger->code() == kTriggerRefreshFirst)
        RefreshFolder();
    const int index = trigger->index() == -1 ? 0 : trigger->index();
    if (OnItemTrigger)
        OnItemTrigger(trigger->code(), index);
    return true;
}

// ---------------------------------------------------------------------------
// Opening items, keys, mouse and menus

void TFolderListView::openNode(const ShellNodePtr& node, bool fromEnter)
{
    if (node->IsFolder()) {
        // Enter goes into a folder without asking OnShellExecute; a double click asks first when
        // the hook is set.
        if (fromEnter || !OnShellExecute || OnShellExecute(node))
            NavigateTo(node->absoluteId());
        return;
    }
    // A link to a directory is followed inside the list, without asking OnShellExecute. A link
    // that does not resolve, or leads to a file, is opened like a file below.
    if (node->IsLink()) {
        const QString target = ResolveLink(node->FileSystemPath());
        if (!target.isEmpty() && QFileInfo(target).isDir()) {
            NavigateTo(QDir::cleanPath(target));
            return;
        }
    }
    if (OnShellExecute && !OnShellExecute(node))
        return;
    if (OnDefaultAction)
        OnDefaultAction(node);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(node->FileSystemPath()));
}

void TFolderListView::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // While a caption is being edited none of these keys act on the list, so Backspace or Delete
    // cannot navigate or trash items in the middle of a rename.
    if (m_autoNavigate && state() != QAbstractItemView::EditingState) {
        if (enter && (e->modifiers() & Qt::AltModifier)) {
            if (const ShellNodePtr node = SelectedNode())
                emit propertiesRequested(node);
            e->accept();
            return;
        }
        // Plain Enter does not return here: after openNode it reaches the block below, where
        // OnKeyPress is called. The Alt case has to be tested earlier, or Alt+Enter would open the
        // item as well.
        if (enter) {
            if (const ShellNodePtr node = SelectedNode())
                openNode(node, true);
        } else if (key == Qt::Key_Backspace) {
            GoUpOneLevel();
            e->accept();
            return;
        } else if (key == Qt::Key_F5) {
            RefreshFolder();
            e->accept();
            return;
        } else if (key == Qt::Key_Delete && e->modifiers() == Qt::NoModifier && !listLocked()) {
            // Collected as nodes, not rows: the shared pointers stay valid even if the list is
            // repopulated before trashItems is done.
            std::vector<ShellNodePtr> nodes;
            for (const int row : selectedRows())
                nodes.push_back(NodeAt(row));
            emit OnPreInvokeMenu();  // the renderer leaves the list alone meanwhile
            if (trashItems(this, nodes) > 0)
                RefreshFolder();
            emit OnPostInvokeMenu();
            e->accept();
            return;
        }
    }
    if (enter && state() != QAbstractItemView::EditingState) {
        if (OnKeyPress)
            OnKeyPress();
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
    storeScroll();
}

void TFolderListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QListView::mouseDoubleClickEvent(e);
    if (m_autoNavigate)
        if (const ShellNodePtr node = SelectedNode())
            openNode(node, false);
    // Emitted whether or not anything was opened. If a folder was entered, the list already shows
    // the new one.
    emit OnDblClick();
}

void TFolderListView::contextMenuEvent(QContextMenuEvent* e)
{
    // Null when item menus are switched off or nothing is selected; both cases fall through to the
    // application's menu, without the two invoke signals.
    const ShellNodePtr node = m_autoContextMenus ? SelectedNode() : nullptr;
    if (node) {
        // The menu concerns the single selected node even with several selected.
        emit OnPreInvokeMenu();
        if (OnItemMenu)
            OnItemMenu(node, e->globalPos(), m_popupMenu);
        else if (m_popupMenu)
            m_popupMenu->exec(e->globalPos());
        emit OnPostInvokeMenu();
        e->accept();
        return;
    }
    if (m_popupMenu) {
        m_popupMenu->exec(e->globalPos());
        e->accept();
        return;
    }
    // Ignoring the event lets Qt offer it to the parent widget.
    e->ignore();
}

void TFolderListView::BeforeVerb(const QString& verb, bool& handled)
{
    if (verb == QLatin1String("rename")) {
        const int i = selectedIndex();
        if (i >= 0 && !m_readOnly)
            edit(m_model->index(i));
        // Set even when no editor opens, because the list is read-only or nothing is selected, so
        // the rename verb always counts as dealt with here.
        handled = true;
    } else if (verb == QLatin1String("open")) {
        // The working directory belongs to the whole process, so it is saved here and AfterVerb
        // puts it back. For /a/b.jpg the verb runs in /a.
        m_savedWorkingDir = QDir::currentPath();
        if (const ShellNodePtr node = SelectedNode())
            QDir::setCurrent(QFileInfo(node->FileSystemPath()).absolutePath());
    }
}

void TFolderListView::AfterVerb(const QString& verb, bool succeeded)
{
    if (verb == QLatin1String("open")) {
        if (!m_savedWorkingDir.isEmpty())
            QDir::setCurrent(m_savedWorkingDir);
        m_savedWorkingDir.clear();
        return;
    }
    if (succeeded && (verb == QLatin1String("delete") || verb == QLatin1String("paste")))
        RefreshFolder();
}

void attachItemMenu(TFolderListView& list)
{
    TFolderListView* view = &list;
    // This replaces any earlier OnItemMenu, while the connect below adds to what is there. Attach
    // a list once: a second call would make Alt+Enter invoke the properties verb twice.
    list.OnItemMenu = [view](const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu) {
        const VerbHook hook{[view](const QString& verb, bool& handled) { view->BeforeVerb(verb, handled); },
                            [view](const QString& verb, bool succeeded) { view->AfterVerb(verb, succeeded); }};
        // The hook is a local of this lambda, so its address is good only until the lambda
        // returns.
        ShowItemMenu(view, node, globalPos, appMenu, &hook);
    };
    QObject::connect(view, &TFolderListView::propertiesRequested, view,
                     [view](const ShellNodePtr& node) { InvokeVerb(view, node, QStringLiteral("properties")); });
}

}  // namespace vantelo
