// The browser's namespace items over the file system, the virtual "Desktop"
// root with its places, the file-manager order and the folder watcher.
#include "browser/ShellNode.h"

#include "common/translate.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

// The values from which a node is built. desktop() and makeNode fill them in, and the constructor
// copies them into the node's own members.
struct TShellNode::Private {
    // A child keeps its parent alive through this pointer. No cycle arises, because children()
    // returns new nodes and stores none of them.
    ShellNodePtr parent;
    bool desktop = false;
    bool folder = false;
    bool link = false;
    // Set for the places of the Desktop only. It replaces the name on display, bars the node from
    // RenameNode and affects its icon.
    QString placeName;
    QString path;
};

TShellNode::TShellNode(const Private& p)
    : m_parent(p.parent), m_desktop(p.desktop), m_folder(p.folder), m_link(p.link), m_placeName(p.placeName),
      m_path(p.path)
{
}

namespace {

// The untranslated name, which parsePath accepts in every language beside the translated one.
const QString kDesktopName = QStringLiteral("Desktop");

// The Desktop's name as the user reads it.
QString desktopDisplayName() { return qtr("바탕 화면"); }

/// What one directory entry is, found without opening it.
struct EntryKind {
    bool listed = false;  // a folder or a regular file (after following a link)
    bool folder = false;
    bool link = false;
};

// `link` is passed in because `st` describes the target once a link has been followed and no
// longer shows that there was one.
EntryKind kindFromStat(const struct stat& st, bool link)
{
    EntryKind k;
    k.link = link;
    k.folder = S_ISDIR(st.st_mode);
    // Devices, pipes and sockets are never listed: reading a pipe named
    // "x.jpg" for its thumbnail would block the renderer.
    k.listed = k.folder || S_ISREG(st.st_mode);
    return k;
}

/// The kind of an entry by path; a broken link is not listed.
EntryKind kindOfPath(const QByteArray& path)
{
    struct stat st;
    // lstat looks at the entry itself, so links can be told apart. A missing entry gives a kind
    // with all flags false.
    if (::lstat(path.constData(), &st) != 0)
        return {};
    if (!S_ISLNK(st.st_mode))
        return kindFromStat(st, false);
    // The second stat follows the link. If it fails, the entry is marked as a link but not listed.
    if (::stat(path.constData(), &st) != 0)
        return {false, false, true};
    return kindFromStat(st, true);
}

/// The kind of an entry of an open folder, from the type the folder listing
/// gives; only links and file systems without types cost a stat.
EntryKind kindOfEntry(int dirFd, const struct dirent* e)
{
    switch (e->d_type) {
    // The values stand in the order listed, folder, link.
    case DT_DIR: return {true, true, false};
    case DT_REG: return {true, false, false};
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st;
        // Looked up relative to the open folder, so no full path has to be built. The flag keeps a
        // link from being followed, as lstat does in kindOfPath.
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        if (!S_ISLNK(st.st_mode))
            return kindFromStat(st, false);
        if (::fstatat(dirFd, e->d_name, &st, 0) != 0)
            return {false, false, true};
        return kindFromStat(st, true);
    }
    // Devices, pipes and sockets end here unlisted, in line with kindFromStat.
    default: return {};
    }
}

/// A name as text, or nothing when its bytes are not a name the rest of the
/// program could give back to the file system (not valid in the file-name encoding).
std::optional<QString> nameText(const char* raw)
{
    const QByteArray bytes(raw);
    QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes)
        return std::nullopt;
    return name;
}

// Avoids a double slash at the root: "/" and "home" give "/home", not "//home".
QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Copies the kind without checking it, so callers must have tested `listed` or `folder` first.
ShellNodePtr makeNode(const ShellNodePtr& parent, const QString& path, const EntryKind& kind,
                      const QString& placeName = {})
{
    TShellNode::Private p;
    p.parent = parent;
    p.folder = kind.folder;
    p.link = kind.link;
    p.path = path;
    p.placeName = placeName;
    return std::make_shared<TShellNode>(p);
}

bool underAny(const QString& path, std::initializer_list<const char*> roots)
{
    for (const char* r : roots) {
        const QString root = QString::fromLatin1(r);
        // The added slash limits the match to whole path parts: "/run" covers "/run/user" but not
        // "/running".
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

/// The places the Desktop lists: home, the desktop folder, "/" and the
/// mounted volumes a user keeps pictures on.
std::vector<ShellNodePtr> desktopPlaces(const ShellNodePtr& desktop)
{
    std::vector<ShellNodePtr> places;
    QStringList seen;
    auto add = [&](const QString& path, const QString& placeName) {
        // Paths are cleaned before the comparison with `seen`, so different spellings of one
        // folder count once. The first entry wins: "/" is added by hand below, and its mounted
        // volume is then dropped.
        const QString clean = QDir::cleanPath(path);
        if (clean.isEmpty() || !clean.startsWith(QLatin1Char('/')) || seen.contains(clean))
            return;
        // A volume or desktop folder that does not exist, or is no folder, is left out.
        const EntryKind kind = kindOfPath(QFile::encodeName(clean));
        if (!kind.folder)
            return;
        seen << clean;
        places.push_back(makeNode(desktop, clean, kind, placeName));
    };
    const QString home = QDir::homePath();
    add(home, QStandardPaths::displayName(QStandardPaths::HomeLocation));
    const QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (QDir::cleanPath(desk) != QDir::cleanPath(home))
        add(desk, QStandardPaths::displayName(QStandardPaths::DesktopLocation));
    add(QStringLiteral("/"), QStringLiteral("/"));
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady())
            continue;
        const QString root = v.rootPath();
        const QByteArray device = v.device();
        // Block devices only, not the system's own partitions or loop images.
        if (!device.startsWith("/dev/") || device.startsWith("/dev/loop"))
            continue;
        if (underAny(root, {"/proc", "/sys", "/dev", "/boot", "/snap", "/etc", "/usr", "/var"}))
            continue;
        // Of the mounts below "/run" only removable media stay: "/run/media/u/card" passes,
        // "/run/user/1000" does not.
        if (underAny(root, {"/run"}) && !underAny(root, {"/run/media"}))
            continue;
        QString name = v.displayName();
        // A volume without a label of its own is named after the last part of its mount path, and
        // after the whole path if that is empty.
        if (name.isEmpty() || name == root)
            name = QFileInfo(root).fileName();
        add(root, name.isEmpty() ? root : name);
    }
    return places;
}

QLocale collationLocale()
{
    // The C locale collates by code points and ignores numeric mode, so it
    // falls back to a real language's order.
    const QLocale system;
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

QCollator& fileCollator()
{
    // One collator per thread, so threads do not share its state. It is built on the first use in
    // each thread and keeps the locale found then.
    thread_local QCollator collator = [] {
        QCollator c(collationLocale());
        // Digits compare as numbers, so "img2" comes before "img10".
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

}  // namespace

ShellNodePtr TShellNode::desktop()
{
    // Built once, on first use, and shared by all callers; the language makes this initialisation
    // safe between threads.
    static const ShellNodePtr node = [] {
        Private p;
        p.desktop = true;
        p.folder = true;
        return std::make_shared<TShellNode>(p);
    }();
    return node;
}

// Gives the Desktop for an empty id, and null for a relative path or for something that is neither
// folder nor regular file.
ShellNodePtr TShellNode::NodeFromAbsoluteId(const QString& id)
{
    if (id.isEmpty())
        return desktop();
    if (!id.startsWith(QLatin1Char('/')))
        return nullptr;
    const QString path = QDir::cleanPath(id);
    const EntryKind kind = kindOfPath(QFile::encodeName(path));
    if (!kind.listed)
        return nullptr;
    // The parent is the Desktop however deep the path lies: a node made here for "/home/u" does
    // not have "/home" as its parent. Nodes from children() or NodeFromChildId hold their real
    // folder.
    return makeNode(desktop(), path, kind);
}

ShellNodePtr TShellNode::NodeFromChildId(const ShellNodePtr& parent, const QString& name)
{
    // Names with a slash, "." and ".." are refused because they could lead out of the parent
    // folder.
    if (!parent || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return nullptr;
    if (parent->isDesktop()) {
        // Places lie anywhere on the disk, so they cannot be found by joining paths. They are
        // listed and compared by folder name or shown name.
        for (const ShellNodePtr& place : desktopPlaces(parent))
            if (place->name() == name || place->DisplayName() == name)
                return place;
        return nullptr;
    }
    const QString path = joinPath(parent->absoluteId(), name);
    const EntryKind kind = kindOfPath(QFile::encodeName(path));
    if (!kind.listed)
        return nullptr;
    return makeNode(parent, path, kind);
}

QString TShellNode::absoluteId() const
{
    // The path is the one value that RenameNode changes after construction. The lock lets another
    // thread copy it meanwhile, and callers work on that copy.
    std::lock_guard lock(m_mutex);
    return m_path;
}

QString TShellNode::name() const
{
    const QString path = absoluteId();
    // The root has nothing after its last slash and would otherwise have an empty name. For
    // "/home/u" the line below gives "u".
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TShellNode::DisplayName() const
{
    if (m_desktop)
        return desktopDisplayName();
    if (!m_placeName.isEmpty())
        return m_placeName;
    return name();
}

QString TShellNode::FileSystemPath() const
{
    // The Desktop has no file-system path: like every virtual folder its
    // path is its display name.
    return m_desktop ? desktopDisplayName() : absoluteId();
}

QIcon TShellNode::icon() const
{
    static QFileIconProvider provider;
    if (m_desktop)
        return provider.icon(QAbstractFileIconProvider::Desktop);
    const QString path = absoluteId();
    // Places other than home get a computer or drive icon; home and ordinary entries get the icon
    // for their file.
    if (!m_placeName.isEmpty() && path != QDir::homePath())
        return provider.icon(path == QLatin1String("/") ? QAbstractFileIconProvider::Computer
                                                        : QAbstractFileIconProvider::Drive);
    return provider.icon(QFileInfo(path));
}

// Stops at the first subfolder found, so it is usually much cheaper than children(). A folder that
// cannot be opened counts as having none.
bool TShellNode::HasSubFolders() const
{
    if (!m_folder)
        return false;
    if (m_desktop)
        return true;
    DIR* dir = ::opendir(QFile::encodeName(absoluteId()).constData());
    if (!dir)
        return false;
    bool found = false;
    while (const struct dirent* e = ::readdir(dir)) {
        // Skips hidden names along with "." and "..", so a folder holding only hidden folders
        // answers false.
        if (e->d_name[0] == '.')
            continue;
        const EntryKind kind = kindOfEntry(::dirfd(dir), e);
        if (kind.folder) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Makes new nodes on each call. A folder that cannot be opened gives an empty list, not an error.
std::vector<ShellNodePtr> TShellNode::children(TShellObjectTypes types, const AddFolderFilter& filter,
                                               bool sorted) const
{
    std::vector<ShellNodePtr> nodes;
    if (!m_folder)
        return nodes;
    // The parent the children keep: this node, shared (children of a node
    // made on the stack are never requested; the factories make them all).
    const ShellNodePtr self = std::const_pointer_cast<TShellNode>(shared_from_this());
    auto keep = [&](ShellNodePtr node) {
        // The type is tested before the filter, so the filter is not called for nodes that would
        // be dropped anyway.
        const bool wanted = node->IsFolder() ? (types & otFolders) : (types & otNonFolders);
        if (wanted && (!filter || filter(*node)))
            nodes.push_back(std::move(node));
    };
    if (m_desktop) {
        for (ShellNodePtr& place : desktopPlaces(self))
            keep(std::move(place));
    } else {
        const QString folder = absoluteId();
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            return nodes;
        while (const struct dirent* e = ::readdir(dir)) {
            const char* raw = e->d_name;
            // Matches exactly "." and ".."; a name such as "..x" passes on to the hidden test.
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                continue;
            if (raw[0] == '.' && !(types & otHidden))
                continue;
            const EntryKind kind = kindOfEntry(::dirfd(dir), e);
            if (!kind.listed)
                continue;
            // A name that does not survive decoding and encoding is left out, since a node's path
            // must lead back to the same entry.
            const std::optional<QString> name = nameText(raw);
            if (!name)
                continue;
            keep(makeNode(self, joinPath(folder, *name), kind));
        }
        ::closedir(dir);
    }
    if (sorted)
        orderNodes(nodes);
    return nodes;
}

Result<bool> TShellNode::RenameNode(const QString& newName)
{
    // The Desktop, its places and "/" cannot be renamed. They answer false, not an error, so the
    // caller can tell "not possible here" from "failed".
    if (m_desktop || !m_placeName.isEmpty() || absoluteId() == QLatin1String("/"))
        return false;
    const Error refused{"Rename to " + newName.toStdString() + " failed"};
    if (newName.isEmpty() || newName.contains(QLatin1Char('/')) || newName.contains(QChar(0)) ||
        newName == QLatin1String(".") || newName == QLatin1String(".."))
        return refused;
    const QString oldPath = absoluteId();
    const QString newPath = joinPath(parentId(oldPath), newName);
    if (newPath == oldPath)
        return true;
    const QByteArray from = QFile::encodeName(oldPath);
    const QByteArray to = QFile::encodeName(newPath);
    // Never replace an existing item: rename(2) alone would overwrite it.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // These codes come from a kernel or file system that does not support the no-replace flag. The
    // target is then looked up first; lstat also finds a broken link there, and an existing target
    // counts as failure.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st;
        rc = ::lstat(to.constData(), &st) == 0 ? -1 : ::rename(from.constData(), to.constData());
    }
    if (rc != 0)
        return refused;
    std::lock_guard lock(m_mutex);
    // Only this node learns the new path. Nodes already made for entries below it keep the old one
    // until they are read again.
    m_path = newPath;
    return true;
}

// Compares cleaned text only: "/a/b/" equals "/a/b", but case counts and links are not followed.
// An empty id matches only another empty one.
bool IsSameItem(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

QString parentId(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String("/"))
        return QString(QLatin1String(""));
    const QString clean = QDir::cleanPath(id);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // A slash at position 0, as in "/home", means that the parent is the root itself; cutting
    // there would leave nothing. "/home/u" has its last slash at 5 and gives "/home".
    if (slash <= 0)
        return QStringLiteral("/");
    return clean.left(slash);
}

// Translates an id across a rename, and gives nothing when the id is neither the renamed folder
// nor below it.
std::optional<QString> renamedId(const QString& id, const QString& oldId, const QString& newId)
{
    if (oldId.isEmpty())
        return std::nullopt;
    if (IsSameItem(id, oldId))
        return newId;
    // The closing slash keeps "/a/bc" from counting as below "/a/b". With "/a/b" renamed to
    // "/a/x", the id "/a/b/c" loses its 5-character prefix, and the rest "c" gives "/a/x/c".
    const QString prefix = oldId.endsWith(QLatin1Char('/')) ? oldId : oldId + QLatin1Char('/');
    if (id.startsWith(prefix))
        return QDir::cleanPath(newId + QLatin1Char('/') + id.mid(prefix.size()));
    return std::nullopt;
}

QString nearestExistingFolder(const QString& id)
{
    // Starts at the parent, so the id itself is not considered even if it exists. Regular files
    // are passed over.
    for (QString at = parentId(id); !at.isEmpty(); at = parentId(at))
        if (const ShellNodePtr node = TShellNode::NodeFromAbsoluteId(at); node && node->IsFolder())
            return at;
    return QString(QLatin1String(""));
}

// Lists the ancestors from the top down, which is the order SelectItemId needs to open them. For
// "/a/b" the list ends with "/" and "/a"; the id itself is not in it.
QStringList AncestorIds(const QString& id)
{
    QStringList ids;
    for (QString p = parentId(id); ; p = parentId(p)) {
        ids.prepend(p);
        if (p.isEmpty())
            break;
    }
    // The loop has stored an entry even for an empty id, which has no ancestors, so the list is
    // emptied.
    if (id.isEmpty())
        ids.clear();
    return ids;
}

std::optional<QString> parsePath(const QString& text)
{
    if (text == kDesktopName || text == QLatin1String("rfDesktop") || text == desktopDisplayName())
        return QString(QLatin1String(""));
    QString path = text;
    // Only the user's own home is expanded: "~/pics" keeps "/pics" after the home path. A form
    // like "~name" stays as it is and fails the next test for a leading slash.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // A zero character would end the path early in the system calls, which would then look at a
    // different name.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return std::nullopt;
    path = QDir::cleanPath(path);
    // The path must exist as a folder or a regular file, directly or through a link.
    if (!kindOfPath(QFile::encodeName(path)).listed)
        return std::nullopt;
    return path;
}

Result<ShellNodePtr> ResolveRoot(const QString& text)
{
    // The node is looked up on disk again after the parsing, so an entry that vanished in between
    // gives a null node and the same error as a bad text.
    if (const std::optional<QString> id = parsePath(text))
        if (ShellNodePtr node = TShellNode::NodeFromAbsoluteId(*id))
            return node;
    return Error::io("Error setting path: \"" + text.toStdString() + "\"");
}

QString ResolveLink(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : QString();
}

// Orders folders before files, then by the collator. orderNodes applies the same rules to stored
// keys, so a change here must be made there too.
bool nodeLess(const TShellNode& a, const TShellNode& b)
{
    if (a.IsFolder() != b.IsFolder())
        return a.IsFolder();
    const QString na = a.DisplayName();
    const QString nb = b.DisplayName();
    const int c = fileCollator().compare(na, nb);
    if (c != 0)
        return c < 0;
    // Names that differ only in case are equal to the collator; comparing the plain text gives
    // them a fixed order.
    return na < nb;
}

void orderNodes(std::vector<ShellNodePtr>& nodes)
{
    // One sort key per node: comparing keys is far cheaper than collating
    // the names again for every comparison.
    struct Keyed {
        bool file;
        QCollatorSortKey key;
        QString name;
        ShellNodePtr node;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(nodes.size());
    QCollator& collator = fileCollator();
    for (ShellNodePtr& n : nodes) {
        QString name = n->DisplayName();
        // Braces evaluate their values from left to right, so the type and the sort key are read
        // before the name and the node are moved away.
        keyed.push_back({!n->IsFolder(), collator.sortKey(name), std::move(name), std::move(n)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // When the two differ, `b.file` is true exactly if a is the folder, which puts folders
        // first.
        if (a.file != b.file)
            return b.file;
        const int c = a.key.compare(b.key);
        if (c != 0)
            return c < 0;
        return a.name < b.name;
    });
    // The pointers were moved out of `nodes` above, so every slot is filled again here in sorted
    // order.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        nodes[i] = std::move(keyed[i].node);
}

AddFolderFilter imageFileFilter(std::string extensions)
{
    // The filter holds its own copy of the extensions and can outlive the caller's string. Folders
    // pass whatever their name.
    return [extensions = std::move(extensions)](const TShellNode& node) {
        return node.IsFolder() || IsImageFile(node.name().toStdString(), extensions);
    };
}

ShellNodePtr GoUpByPath(const TShellNode& current)
{
    const QString p = current.FileSystemPath();
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // A virtual folder (no "/" in its path) and the file-system root go to the Desktop.
    if (slash < 0 || p == QLatin1String("/"))
        return TShellNode::desktop();
    // "/home" has its slash at 0 and leads to "/", while "/home/u" leads to "/home". The result is
    // null if that folder no longer exists.
    return TShellNode::NodeFromAbsoluteId(slash == 0 ? QStringLiteral("/") : p.left(slash));
}

TFolderWatcher::TFolderWatcher(QObject* parent, int coalesceMs) : QObject(parent)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(coalesceMs);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Not restarted by later changes: a steady stream still reports every interval.
        if (!m_coalesce.isActive())
            m_coalesce.start();
    });
    // The root is read when the timer fires, so a burst of changes within one interval gives a
    // single OnChange.
    connect(&m_coalesce, &QTimer::timeout, this, [this] { emit OnChange(m_root); });
}

void TFolderWatcher::setRoot(const QString& folder)
{
    // A change already counted for the old folder must not be reported under the new root.
    m_coalesce.stop();
    // Qt warns when it is asked to remove an empty list of paths.
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // Stored even if the folder cannot be watched, so a root being set does not mean that changes
    // are reported; isWatching tells that.
    m_root = folder;
    // Only absolute folders: the Desktop's path "Desktop" is no folder to watch.
    if (folder.startsWith(QLatin1Char('/')) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}

bool TFolderWatcher::isWatching() const
{
    return !m_watcher.directories().isEmpty();
}

}  // namespace vantelo
