// The image list: an owner-data icon list of the folders and files of one
// folder, kept in step with the folder tree, with the hooks the thumbnail
// cache paints and filters through.
#pragma once

#include <QDir>
#include <QEvent>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStyle>

#include <functional>
#include <vector>

#include "browser/FolderListDelegate.h"
#include "browser/FolderListModel.h"
#include "browser/ShellNode.h"
#include "browser/ThumViewEx.h"
#include "browser/browser_links.h"
#include "result.h"

namespace vantelo {

/// The list's private trigger message (a code and an item index, -1 = no
/// item), posted to the list from any thread and handled on the interface thread.
inline constexpr QEvent::Type ItemTriggerMessage = static_cast<QEvent::Type>(QEvent::User + 0x720);

/// Trigger codes in use.
enum ItemTriggerCode : int {
    kTriggerStartRendering = 0,  ///< start thumbnail rendering
    kTriggerRefreshFirst = 7,    ///< refresh the folder, then as 0
    kTriggerForgetItem = 100,    ///< forget the item's thumbnail, then repaint it
    kTriggerItemReady = 101,     ///< the item's thumbnail is ready: repaint it
};

/// The event carrying an ItemTriggerMessage.
class ItemTriggerEvent : public QEvent {
public:
    ItemTriggerEvent(int code, int index) : QEvent(ItemTriggerMessage), m_code(code), m_index(index) {}
    int code() const { return m_code; }
    int index() const { return m_index; }

private:
    int m_code;
    int m_index;
};

/// The image list (large-icon view, multi-selection). Shows the folder
/// `folderNode`: its folders first, then its files, each only when the
/// OnAddFolder filter accepts it.
class TFolderListView : public QListView, public ThumbListHost, public FolderListLink {
    Q_OBJECT
public:
    explicit TFolderListView(QWidget* parent = nullptr);
    ~TFolderListView() override;

    // --- settings ---------------------------------------------------------
    /// "rfDesktop" or a folder path.
    QString Root() const { return m_root; }
    /// Shows a new root when the text differs (case-insensitive) or nothing is
    /// shown yet; a text that does not resolve keeps the old root and answers
    /// "Error setting path: \"text\"".
    Status setRoot(const QString& text) override;
    TShellObjectTypes ObjectTypes() const { return m_objectTypes; }
    void setObjectTypes(TShellObjectTypes types);
    bool Sorted() const { return m_sorted; }
    void setSorted(bool sorted);
    /// While true, one watcher follows the folder shown and refreshes the list.
    bool AutoRefresh() const { return m_autoRefresh; }
    void setAutoRefresh(bool on);
    /// Double click and Enter open folders and files.
    bool AutoNavigate() const { return m_autoNavigate; }
    void setAutoNavigate(bool on) { m_autoNavigate = on; }
    bool AutoContextMenus() const { return m_autoContextMenus; }
    void setAutoContextMenus(bool on) { m_autoContextMenus = on; }
    /// False lets captions be edited, which renames the item.
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    /// The menu of the application's commands (shown on empty space and after
    /// the item menu).
    void setPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    QMenu* PopupMenu() const { return m_popupMenu; }
    /// The linked folder tree (two-way; the tree gets this list's root).
    void setShellTreeView(FolderTreeLink* tree);
    FolderTreeLink* ShellTreeView() const { return partner(); }

    // --- thumbnail mode ---------------------------------------------------
    /// Items lose their icons and each icon area becomes one cell of cellSize,
    /// painted through OnCustomDrawItem.
    void setThumbnailMode(bool on, QSize cellSize = QSize(94, 94));
    bool ThumbnailMode() const { return m_thumbnailMode; }
    QSize cellSize() const { return m_cellSize; }
    /// The cell spacing in thumbnail mode: (cell width + 75 div 2 + 2 + dx) x
    /// (cell height + 75 div 2 + 1 + dy), 133 x 132 for 94 x 94 cells.
    void SetIconSpacing(int dx, int dy);
    /// The last known scroll positions (thumbnail mode).
    int lastScrollX() const { return m_lastScrollX; }
    int lastScrollY() const { return m_lastScrollY; }

    // --- hooks ------------------------------------------------------------
    /// The filter asked for every child (null accepts all).
    AddFolderFilter OnAddFolder;
    /// Asked before a folder is entered or a file opened by double click or
    /// Enter; answering false keeps the list from its default action.
    std::function<bool(const ShellNodePtr& node)> OnShellExecute;
    /// The trigger handler (code, index; -1 arrives as 0).
    std::function<void(int code, int index)> OnItemTrigger;
    /// Paints an item's icon area before the item is drawn (thumbnail mode);
    /// clearing defaultDraw skips the caption as well.
    CustomDrawItem OnCustomDrawItem;
    /// Called after every scroll, resize and change of the items.
    std::function<void()> OnViewChanged;
    /// Shows the item menu of a node at a global point with the application's
    /// menu appended (null: only the application's menu opens).
    std::function<void(const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu)> OnItemMenu;
    /// Runs the default action on a file (null: the desktop's default application).
    std::function<void(const ShellNodePtr& node)> OnDefaultAction;
    /// The Enter key after the list's own handling; true swallows it.
    std::function<bool()> OnKeyPress;

    // --- navigation -------------------------------------------------------
    /// Shows the folder of an absolute id. Ignored while the list repopulates
    /// and when that folder is shown already; false when nothing exists there.
    bool NavigateTo(const QString& absoluteId) override;
    /// Parses a path text and shows it; false (nothing happens) when it does not parse.
    bool NavigateToPath(const QString& path);
    /// Re-reads the folder, keeping the selected position, then posts the
    /// start trigger. When the folder has gone the list shows the nearest
    /// folder above it that exists (the tree selects it too) and says so
    /// with folderGone.
    void RefreshFolder();
    void folderRenamed(const QString& oldId, const QString& newId) override;
    /// The parent item of the folder shown (Backspace).
    void GoUpOneLevel();
    /// The up-folder command: parent folder, the Desktop from "/" and from places.
    void GoUpByPath();
    /// The folder shown (null before the first one).
    ShellNodePtr folderNode() const { return m_folderNode; }
    bool isRepopulating() const { return m_repopulating; }

    // --- items ------------------------------------------------------------
    ShellNodePtr NodeAt(int index) const override { return m_model->nodeAt(index); }
    /// The focused item when selected, else the first selected item; null when none.
    ShellNodePtr SelectedNode() const;
    int selectedIndex() const;
    /// Selected display indexes in ascending order.
    std::vector<int> selectedRows() const;
    int itemCount() const override { return m_model->rowCount(); }
    /// Selects one item (or nothing for -1) and makes it current.
    void selectItem(int index);
    /// The absolute ids of the selected items, the current one first.
    QStringList selectedIds() const;
    /// Selects the items of these ids that are shown, the first of them
    /// current; false (and the selection untouched) when none is shown.
    bool selectIds(const QStringList& ids);
    int FirstVisibleIndex() const;
    FolderListModel* listModel() const { return m_model; }

    /// Refuses every selection change while locked.
    void setListLocked(bool locked) { m_selection->setLocked(locked); }
    bool listLocked() const { return m_selection->locked(); }

    /// Posts an ItemTriggerMessage to the list (any thread).
    void PostItemTrigger(int code, int index);

    /// Renames an item through its node; the caption follows on success.
    Result<bool> renameItem(int index, const QString& newName);

    /// The item menu's hooks: "rename" starts caption editing (handled),
    /// "open" works in the selected item's folder; after "delete" and "paste"
    /// the folder is read again.
    void BeforeVerb(const QString& verb, bool& handled);
    void AfterVerb(const QString& verb, bool succeeded);

    // --- ThumbListHost (with itemCount and NodeAt above) --------------------
    std::optional<QRect> iconRect(int index) const override;
    std::optional<QRect> itemBounds(int index) const override;
    QRect clientRect() const override;
    std::optional<QPoint> viewOrigin() const override;
    std::optional<QRect> viewRect() const override;
    void repaintItem(int index) override;

signals:
    /// The folder shown changed (after every repopulation).
    void OnShellChange(vantelo::ShellNodePtr folder);
    /// A double click, after the list's own handling.
    void OnDblClick();
    void OnPreInvokeMenu();
    void OnPostInvokeMenu();
    /// Alt+Enter on an item: show its properties.
    void propertiesRequested(vantelo::ShellNodePtr node);
    /// A caption edit could not rename; the caption keeps its old text.
    void renameFailed(const QString& message);
    /// The folder shown went away; the list now shows `shown` instead.
    void folderGone(const QString& gonePath, const QString& shownPath);
    /// The folder shown could not be read: the list is empty for that reason.
    void folderUnreadable(const QString& path);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void populate();
    void openNode(const ShellNodePtr& node, bool fromEnter);
    void setWatching(bool on);
    void storeScroll();
    void viewChanged();
    void applyViewStyle();

    FolderListModel* m_model;
    FolderListDelegate* m_delegate;
    LockableSelectionModel* m_selection;
    QPointer<QMenu> m_popupMenu;
    TFolderWatcher* m_watcher = nullptr;
    ShellNodePtr m_folderNode;
    QString m_root = QStringLiteral("rfDesktop");
    TShellObjectTypes m_objectTypes = otFolders | otNonFolders;
    bool m_sorted = true;
    bool m_autoRefresh = false;
    bool m_autoNavigate = true;
    bool m_autoContextMenus = true;
    bool m_readOnly = false;
    bool m_thumbnailMode = false;
    QSize m_cellSize{94, 94};
    bool m_repopulating = false;
    bool m_rootChanged = false;
    int m_lastScrollX = 0;
    int m_lastScrollY = 0;
    QString m_savedWorkingDir;
};

/// Lets the image list use the item menu: its context menu shows
/// ShowItemMenu with the list's BeforeVerb/AfterVerb, and Alt+Enter
/// (propertiesRequested) opens the properties window.
void attachItemMenu(TFolderListView& list);

}  // namespace vantelo
