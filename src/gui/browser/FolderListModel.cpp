// The image list's model: rows of shared nodes, captions and icons on demand,
// type-ahead find, renaming by caption; and the lockable selection model.
#include "browser/FolderListModel.h"

namespace vantelo {

// ---------------------------------------------------------------------------
// FolderListModel

void FolderListModel::setNodes(std::vector<ShellNodePtr> nodes)
{
    // The nodes have to be swapped between the two reset calls: views drop their old indexes on a
    // reset, and rows are plain positions in this vector.
    beginResetModel();
    m_nodes = std::move(nodes);
    endResetModel();
}

// Callers pass index.row() unchecked: an invalid index has row -1 and yields null here, as does a
// row past the end.
ShellNodePtr FolderListModel::nodeAt(int row) const
{
    if (row < 0 || row >= int(m_nodes.size()))
        return nullptr;
    return m_nodes[size_t(row)];
}

void FolderListModel::setThumbnailMode(bool on)
{
    if (m_thumbnailMode == on)
        return;
    m_thumbnailMode = on;
    // Only the icons depend on the mode, so only that role is announced. An empty list has no last
    // row to name, hence the check.
    if (!m_nodes.empty())
        emit dataChanged(index(0), index(int(m_nodes.size()) - 1), {Qt::DecorationRole});
}

// Finds the first caption beginning with the text, ignoring case, and returns its row or -1. The
// start row itself is tried first: with 5 rows, start 3 and wrap, the order is 3, 4, 0, 1, 2. An
// empty text matches the first row tried.
int FolderListModel::findCaption(const QString& text, int start, bool wrap) const
{
    const int n = int(m_nodes.size());
    if (n == 0)
        return -1;
    // A start outside the list, such as one past the last row, begins at the top.
    if (start < 0 || start >= n)
        start = 0;
    const QString wanted = text.toUpper();
    auto matches = [&](int i) { return m_nodes[size_t(i)]->DisplayName().toUpper().startsWith(wanted); };
    for (int i = start; i < n; ++i)
        if (matches(i))
            return i;
    if (wrap)
        for (int i = 0; i < start; ++i)
            if (matches(i))
                return i;
    return -1;
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    const ShellNodePtr node = nodeAt(index.row());
    if (!node || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->DisplayName();
    case Qt::DecorationRole:
        // The cell is painted by the delegate's hook in this mode, so no icon is offered.
        if (m_thumbnailMode)
            return {};
        return node->icon();
    case Qt::ToolTipRole:
        return node->FileSystemPath();
    default:
        return {};
    }
}

bool FolderListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const ShellNodePtr node = nodeAt(index.row());
    if (!node || role != Qt::EditRole)
        return false;
    const QString name = value.toString();
    // Closing the editor without a change must not touch the file system.
    if (name == node->DisplayName())
        return false;
    const Result<bool> renamed = node->RenameNode(name);
    // An error carries a message for the hook, while a plain false result further down ends the
    // edit silently. In both cases the row keeps its old caption.
    if (!renamed) {
        if (onRenameFailed)
            onRenameFailed(QString::fromStdString(renamed.error().message));
        return false;
    }
    if (!*renamed)
        return false;
    // Sent without a role list, so views refresh the tooltip path along with the caption. The row
    // keeps its position; nothing is sorted again here.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex& index) const
{
    if (!nodeAt(index.row()))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_editable)
        f |= Qt::ItemIsEditable;
    return f;
}

QModelIndexList FolderListModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                       Qt::MatchFlags flags) const
{
    // The mask strips the wrap and case bits, so the kind can be compared by equality. The case
    // bit is then ignored, as findCaption never regards case.
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    const bool typeAhead =
        role == Qt::DisplayRole && hits == 1 && (kind == Qt::MatchStartsWith || kind == Qt::MatchFixedString);
    // Every other kind of search gets an empty result instead of the base class's search.
    if (!typeAhead)
        return {};
    const int row = findCaption(value.toString(), start.isValid() ? start.row() : 0, flags & Qt::MatchWrap);
    if (row < 0)
        return {};
    return {index(row)};
}

// ---------------------------------------------------------------------------
// LockableSelectionModel

void LockableSelectionModel::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    // While locked, the call ends here without reaching the base class, so neither the current
    // item nor the selection changes and no signal is sent. The other overrides follow the same
    // pattern.
    if (!m_locked)
        QItemSelectionModel::setCurrentIndex(index, command);
}

void LockableSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    if (!m_locked)
        QItemSelectionModel::select(index, command);
}

void LockableSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    // The range overload needs its own check: guarding only the single-index one would leave
    // selections by range open.
    if (!m_locked)
        QItemSelectionModel::select(selection, command);
}

void LockableSelectionModel::clear()
{
    if (!m_locked)
        QItemSelectionModel::clear();
}

void LockableSelectionModel::clearCurrentIndex()
{
    if (!m_locked)
        QItemSelectionModel::clearCurrentIndex();
}

}  // namespace vantelo
