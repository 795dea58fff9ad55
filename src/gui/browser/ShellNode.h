// The browser's namespace items: a virtual "Desktop" root over the places and
// volumes, file-system folders and files below it, and the folder watcher.
#pragma once

#include <QFileSystemWatcher>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace vantelo {

class TShellNode;

/// Nodes are shared: the list, the tree and the thumbnail renderer each hold
/// their own reference, so a node the renderer still reads is never freed.
using ShellNodePtr = std::shared_ptr<TShellNode>;

/// What an enumeration returns (a set of these bits).
enum TShellObjectType : unsigned {
    otFolders = 1u,     ///< folders (and links to folders)
    otNonFolders = 2u,  ///< files
    otHidden = 4u,      ///< names beginning with "." as well
};
using TShellObjectTypes = unsigned;

/// The filter asked for every child an enumeration makes; false leaves it out.
using AddFolderFilter = std::function<bool(const TShellNode&)>;

/// One namespace item. Its absolute id is its file-system path ("/a/b", "/"
/// for the file-system root), or the empty text for the virtual root.
/// Immutable after creation except for RenameNode, so any thread may read it.
class TShellNode : public std::enable_shared_from_this<TShellNode> {
public:
    struct Private;  ///< construction detail, internal to ShellNode.cpp

    /// The program-wide virtual root "Desktop" (made on first use).
    static ShellNodePtr desktop();

    /// The node of an absolute id (a clean absolute path, or "" for the
    /// Desktop); its parent is the Desktop. Null when nothing exists there.
    static ShellNodePtr NodeFromAbsoluteId(const QString& id);

    /// The node of the entry `name` inside the folder `parent`; null when no
    /// such entry exists (a broken link counts as missing).
    static ShellNodePtr NodeFromChildId(const ShellNodePtr& parent, const QString& name);

    /// The parent node given when the node was made (the Desktop for nodes
    /// made from an absolute id; null only for the Desktop itself).
    ShellNodePtr parent() const { return m_parent; }

    /// The absolute id: the path, or "" for the Desktop.
    QString absoluteId() const;
    /// The entry name inside its folder ("" for the Desktop).
    QString name() const;

    bool isDesktop() const { return m_desktop; }
    /// A folder, or a link to one; archives and other files are not.
    bool IsFolder() const { return m_folder; }
    /// A symbolic link (what stands in for a shortcut).
    bool IsLink() const { return m_link; }
    /// At least one visible sub-folder (reads the folder; for the tree's marks).
    bool HasSubFolders() const;
    /// The name shown in the list and the tree: the entry name, or the place
    /// name for the Desktop and the places it lists.
    QString DisplayName() const;
    /// The full path of a file-system item; the display name of the Desktop.
    QString FileSystemPath() const;
    /// The file-type icon of the item.
    QIcon icon() const;

    /// The children of a folder that `types` asks for and `filter` (when set)
    /// accepts, in the order of orderNodes when `sorted`. Reads only the folder
    /// itself: no child file is opened. A folder that cannot be read gives none.
    std::vector<ShellNodePtr> children(TShellObjectTypes types, const AddFolderFilter& filter = {},
                                       bool sorted = true) const;

    /// Gives the item a new name in its folder. False (nothing happens) for
    /// items that cannot be renamed (the Desktop and the places it lists); the
    /// error "Rename to <name> failed" when the rename is refused (bad name,
    /// name taken, no permission).
    Result<bool> RenameNode(const QString& newName);

    TShellNode(const Private&);  ///< use the factories above

private:
    ShellNodePtr m_parent;
    bool m_desktop = false;
    bool m_folder = false;
    bool m_link = false;
    QString m_placeName;          // name shown for a place of the Desktop
    mutable std::mutex m_mutex;   // guards m_path against a rename
    QString m_path;
};

/// Two ids name the same item.
bool IsSameItem(const QString& a, const QString& b);

/// The id less its last element: "/a/b" -> "/a", "/a" -> "/", "/" -> "" (the
/// Desktop), "" -> "".
QString parentId(const QString& id);

/// What an id becomes when the folder oldId was renamed to newId: newId for
/// oldId itself, newId + the rest for an item below it; nothing for any other.
std::optional<QString> renamedId(const QString& id, const QString& oldId, const QString& newId);
/// The nearest of the id's ancestors that still exists as a folder (the
/// Desktop, "", when none does).
QString nearestExistingFolder(const QString& id);
/// The ids of the item's ancestors, outermost first: "", "/", "/a", ... ending
/// with the parent's id; the item itself is not in the list.
QStringList AncestorIds(const QString& id);

/// The absolute id a path text names: an absolute path ("~" for home) that
/// exists, cleaned ("/a//b/../c" -> "/a/c"; links are kept, not resolved).
/// "Desktop" and "rfDesktop" name the Desktop (""). Nothing when it does not parse.
std::optional<QString> parsePath(const QString& text);

/// The node of a root text: "rfDesktop" or a path that parses; otherwise the
/// error "Error setting path: \"text\"" (the caller keeps its previous root).
Result<ShellNodePtr> ResolveRoot(const QString& text);

/// The target of a link as an absolute path ("" when `path` is no link).
QString ResolveLink(const QString& path);

/// Folders before files, then by name as a file manager orders them: natural
/// (numbers by value, "img2" before "img10"), case-insensitive; names equal
/// that way fall back to their exact text so the order is total.
bool nodeLess(const TShellNode& a, const TShellNode& b);
/// Sorts nodes with nodeLess.
void orderNodes(std::vector<ShellNodePtr>& nodes);

/// The image list's filter: every folder, and files whose extension is in
/// `extensions` (".bmp;.jpg;..." as extensionList() gives), case-insensitive.
AddFolderFilter imageFileFilter(std::string extensions);

/// The folder the up-folder command goes to from `current`: the parent
/// folder of a path ("/a/b" -> "/a"; a mount point's parent is the folder it
/// is mounted in), the Desktop from "/" and from the Desktop itself. Null
/// (nothing happens) when the parent no longer exists.
ShellNodePtr GoUpByPath(const TShellNode& current);

/// Watches one folder (not its sub-folders) for entries made, removed or
/// renamed and for the folder itself going away, and reports it with
/// OnChange on the interface thread. Changes arriving within `coalesceMs`
/// of the first are reported once. A folder that cannot be watched (the
/// Desktop, a vanished folder) never reports.
class TFolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit TFolderWatcher(QObject* parent = nullptr, int coalesceMs = 100);

    /// Aims the watcher at a folder path (empty or a non-folder: watches nothing).
    void setRoot(const QString& folder);
    QString root() const { return m_root; }
    /// Whether a folder is being watched now.
    bool isWatching() const;

signals:
    /// The watched folder changed.
    void OnChange(const QString& folder);

private:
    QFileSystemWatcher m_watcher;
    QTimer m_coalesce;
    QString m_root;
};

}  // namespace vantelo
