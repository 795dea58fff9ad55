// The image list's item painter: the style's own items, or in thumbnail mode
// a cell painted through the list's hook with the caption below it.
#pragma once

#include <QListView>
#include <QRect>
#include <QSize>
#include <QStyle>
#include <QStyledItemDelegate>

#include <functional>

class QPainter;

namespace vantelo {

/// Paints an item's icon area (thumbnail mode); clearing defaultDraw skips
/// the caption as well. The type of TFolderListView::OnCustomDrawItem.
using CustomDrawItem =
    std::function<void(QPainter& painter, const QRect& iconRect, int index, QStyle::State state, bool& defaultDraw)>;

/// Gap above an item's icon area.
inline constexpr int kIconTop = 2;

/// The icon area inside an item's rectangle: centred horizontally, at the top.
QRect iconAreaOf(const QRect& item, QSize icon);

/// Draws the items of a list; in thumbnail mode the icon area is handed to
/// the custom-draw hook and only the caption is drawn here, below the cell.
class FolderListDelegate : public QStyledItemDelegate {
public:
    /// `customDraw` is the list's hook, read at every paint; it must outlive
    /// the delegate's painting (the list owns both).
    FolderListDelegate(QListView* view, const CustomDrawItem& customDraw);

    /// In thumbnail mode every item is one grid cell with an icon area of `cellSize`.
    void setThumbnailMode(bool on, QSize cellSize);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// A caption edit starts with the name less its extension selected, as
    /// file managers do (a folder's or a dot file's whole name).
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    /// In thumbnail mode the caption edit sits where the caption is, below
    /// the cell, so the thumbnail stays in view.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    void drawCaption(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const QRect& cell) const;

    QListView* m_view;
    const CustomDrawItem& m_customDraw;
    bool m_thumbnailMode = false;
    QSize m_cellSize{94, 94};
};

}  // namespace vantelo
