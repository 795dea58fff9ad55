// The image list's model: one shared node per row, type-ahead find and
// renaming by caption, and the selection model the list locks.
#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <functional>
#include <vector>

#include "browser/ShellNode.h"

namespace vantelo {

/// The rows of the list: one shared node per display index. Holds no text;
/// captions and icons are made when the view asks.
class FolderListModel : public QAbstractListModel {
public:
    explicit FolderListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    /// Replaces every row (the old nodes are released; holders elsewhere keep theirs).
    void setNodes(std::vector<ShellNodePtr> nodes);
    const std::vector<ShellNodePtr>& nodes() const { return m_nodes; }
    /// The node of a row, null outside the rows.
    ShellNodePtr nodeAt(int row) const;

    /// In thumbnail mode items have no icon: the cache paints the icon area.
    void setThumbnailMode(bool on);
    /// Whether captions can be edited (which renames the item).
    void setEditable(bool on) { m_editable = on; }

    /// Type-ahead find: the first row from `start` on whose display name begins
    /// with `text` (both upper-cased); with `wrap` the search goes on from row
    /// 0 up to the row before `start`. Every row is compared at most once.
    /// -1 when none matches.
    int findCaption(const QString& text, int start, bool wrap) const;

    /// Called with the error text when a caption edit could not rename.
    std::function<void(const QString&)> onRenameFailed;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Answers the view's type-ahead requests (starts-with and fixed-string
    /// kinds, with or without wrapping); other kinds answer none.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

private:
    std::vector<ShellNodePtr> m_nodes;
    bool m_thumbnailMode = false;
    bool m_editable = true;
};

/// A selection model that refuses every change while locked (the list is
/// locked while a conversion or the viewer walks its items).
class LockableSelectionModel : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;
    void setLocked(bool locked) { m_locked = locked; }
    bool locked() const { return m_locked; }

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void clear() override;
    void clearCurrentIndex() override;

private:
    bool m_locked = false;
};

}  // namespace vantelo
