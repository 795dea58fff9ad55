// The folder tree: the folders below a root, children read when a node first
// opens, kept in step with the image list and refreshed by its watcher.
#pragma once

#include <QPointer>
#include <QTreeWidget>

#include "browser/ShellNode.h"
#include "browser/browser_links.h"
#include "result.h"

namespace vantelo {

/// The folder tree. Every item holds the shared node of its folder.
class TFolderTreeView : public QTreeWidget, public FolderTreeLink {
    Q_OBJECT
public:
    explicit TFolderTreeView(QWidget* parent = nullptr);
    ~TFolderTreeView() override;

    /// "rfDesktop" or a folder path.
    QString Root() const { return m_root; }
    /// Rebuilds the tree from a new root when the text differs
    /// (case-insensitive) or nothing is built yet, and passes the root on to
    /// the linked list. A text that does not resolve keeps the old tree and
    /// answers "Error setting path: \"text\"".
    Status setRoot(const QString& text) override;
    TShellObjectTypes ObjectTypes() const { return m_objectTypes; }
    /// Rebuilds the tree (and passes the root on to the linked list).
    Status setObjectTypes(TShellObjectTypes types);
    /// The linked image list (two-way; the list gets this tree's root).
    void setShellListView(FolderListLink* list);
    FolderListLink* ShellListView() const { return partner(); }
    /// While true, one watcher follows the selected folder and rebuilds its node.
    bool AutoRefresh() const { return m_autoRefresh; }
    void setAutoRefresh(bool on);
    /// The filter asked for every folder the tree adds (null accepts all).
    AddFolderFilter OnAddFolder;

    /// The folder settings: `folderDrag` true switches item dragging off,
    /// `folderReadOnly` true lets folder labels be edited (which renames).
    void applyStyleFlags(bool folderDrag, bool folderReadOnly);
    bool itemsDraggable() const { return m_itemsDraggable; }
    bool labelsEditable() const { return m_labelsEditable; }

    /// Opens the tree along an absolute id and selects that folder (nothing
    /// when the tree is busy or the folder is selected already), then tells the list.
    void SelectItemId(const QString& id) override;
    /// Parses a path text and selects it; "Error setting path: \"text\"" when
    /// it does not parse. A hidden folder asked for by path is shown even
    /// when the tree leaves hidden folders out.
    Status SelectPath(const QString& path);
    void folderRenamed(const QString& oldId, const QString& newId) override;
    void folderGone(const QString& goneId, const QString& shownId) override;
    /// Reads one node's folder again, keeping which nodes below it were open,
    /// the selection and the top item.
    void RefreshNode(QTreeWidgetItem* item);

    /// The selected folder's node, null when none.
    ShellNodePtr SelectedNode() const;
    /// The node an item holds (null for none).
    static ShellNodePtr nodeOf(const QTreeWidgetItem* item);
    /// The loaded item of an absolute id, searched from the top item; null when none.
    QTreeWidgetItem* itemOfId(const QString& id) const;
    /// Renames a folder through its node; the label follows on success.
    Result<bool> renameItem(QTreeWidgetItem* item, const QString& newName);

    /// While true, a right click selects the folder under the mouse and shows
    /// its item menu (the menu key: the selected folder's).
    bool AutoContextMenus() const { return m_autoContextMenus; }
    void setAutoContextMenus(bool on) { m_autoContextMenus = on; }
    /// The item menu's hooks: "rename" starts label editing when labels are
    /// editable (handled either way), "open" works in the selected folder's
    /// parent; after "delete" the selected folder's item goes, after "paste"
    /// its node is read again, after "open" the working folder is restored.
    void BeforeVerb(const QString& verb, bool& handled);
    void AfterVerb(const QString& verb, bool succeeded);

signals:
    /// A label edit could not rename; the label keeps its old text.
    void renameFailed(const QString& message);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QTreeWidgetItem* makeItem(const ShellNodePtr& node, bool inFolder);
    void populate(QTreeWidgetItem* item);
    void selectionChanging(QTreeWidgetItem* current);
    void labelChanged(QTreeWidgetItem* item);
    // RefreshNode for a node whose folder (or an ancestor's) was renamed from
    // oldId to newId: what was open and selected below it keeps its state.
    void refreshRenamedNode(QTreeWidgetItem* item, const QString& oldId, const QString& newId);
    // The child item of `at` for id, made when the tree left it out (a hidden
    // folder asked for by path); null when nothing exists there.
    QTreeWidgetItem* childAskedFor(QTreeWidgetItem* at, const QString& id);
    bool isBusy() const { return m_changingList || m_building || m_syncing; }

    TFolderWatcher* m_watcher = nullptr;
    QString m_root = QStringLiteral("rfDesktop");
    bool m_built = false;
    TShellObjectTypes m_objectTypes = otFolders;
    bool m_autoRefresh = false;
    bool m_itemsDraggable = true;
    bool m_labelsEditable = false;
    bool m_changingList = false;  // the tree is telling the list what to show
    bool m_building = false;      // items are being made or removed
    bool m_syncing = false;       // selecting on the list's behalf
    bool m_autoContextMenus = true;
    QString m_savedWorkingDir;    // while an "open" runs
};

}  // namespace vantelo
