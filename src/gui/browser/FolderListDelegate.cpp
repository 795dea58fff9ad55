// The image list's item painter: thumbnail cells through the list's hook and
// the caption below them, elided and highlighted when selected.
#include "browser/FolderListDelegate.h"

#include "browser/FolderListModel.h"

#include <QLineEdit>
#include <QPointer>
#include <QPainter>

#include <algorithm>

namespace vantelo {

// Serves the image list in two modes, chosen by the flag and cell size that setThumbnailMode
// stores. With the flag off, painting, size and editor placement all go to QStyledItemDelegate.
// With it on, the painter, the caption and the caption editor take their positions from the one
// rectangle computed here, so they stay aligned. The cell's content comes from the list's hook,
// which also decides whether the caption is drawn. The starting selection of a caption edit is the
// same in both modes.
QRect iconAreaOf(const QRect& item, QSize icon)
{
    // For an item 120 wide and an icon 94 wide the left margin is (120 - 94) / 2 = 13.
    return QRect(item.x() + (item.width() - icon.width()) / 2, item.y() + kIconTop, icon.width(), icon.height());
}

FolderListDelegate::FolderListDelegate(QListView* view, const CustomDrawItem& customDraw)
    : QStyledItemDelegate(view), m_view(view), m_customDraw(customDraw)
{
}

void FolderListDelegate::setThumbnailMode(bool on, QSize cellSize)
{
    m_thumbnailMode = on;
    m_cellSize = cellSize;
}

void FolderListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_thumbnailMode) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The save and restore pair keeps the hook's painter changes from reaching the next item. The
    // caption is drawn before the restore, so a font, clip or transform left by the hook still
    // affects it.
    painter->save();
    painter->setFont(m_view->font());
    const QRect cell = iconAreaOf(option.rect, m_cellSize);
    bool defaultDraw = true;
    // Qt reports no per-item paint-state flags, so every item is offered.
    if (m_customDraw)
        m_customDraw(*painter, cell, index.row(), option.state, defaultDraw);
    if (defaultDraw)
        drawCaption(painter, option, index, cell);
    painter->restore();
}

QSize FolderListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A view without a grid reports an invalid size; the style's own hint is used then.
    if (m_thumbnailMode && m_view->gridSize().isValid())
        return m_view->gridSize();
    return QStyledItemDelegate::sizeHint(option, index);
}

void FolderListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The base class fills the editor first; the text read below depends on it.
    QStyledItemDelegate::setEditorData(editor, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const QString name = line->text();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const auto* model = dynamic_cast<const FolderListModel*>(index.model());
    const ShellNodePtr node = model ? model->nodeAt(index.row()) : nullptr;
    const bool folder = node && node->IsFolder();
    // "a.tar.gz" has its last dot at 5, so "a.tar" gets selected; ".profile" gives 0 and a name
    // without a dot -1.
    if (dot <= 0 || folder)
        return;
    // The view selects the whole text once this returns: select after it.
    QPointer<QLineEdit> guard(line);
    QMetaObject::invokeMethod(
        line,
        [guard, dot] {
            if (guard)
                guard->setSelection(0, int(dot));
        },
        Qt::QueuedConnection);
}

void FolderListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    if (!m_thumbnailMode) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    const QRect cell = iconAreaOf(option.rect, m_cellSize);
    const int height = std::max(editor->sizeHint().height(), QFontMetrics(m_view->font()).height() + 6);
    // QRect::bottom() is the last row inside the cell, so + 2 leaves one free row between
    // thumbnail and editor.
    editor->setGeometry(option.rect.left(), cell.bottom() + 2, option.rect.width(), height);
}

void FolderListDelegate::drawCaption(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const QRect& cell) const
{
    // With an item at y 0, 120 high, and a cell ending at row 95, the caption starts at row 98 and
    // is 119 - 95 - 3 = 21 high. The clamp covers items too short for a caption.
    const QRect area(option.rect.left() + 1, cell.bottom() + 3, option.rect.width() - 2,
                     std::max(0, option.rect.bottom() - cell.bottom() - 3));
    const QFontMetrics fm(m_view->font());
    const QString text = fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width());
    const bool selected = option.state & QStyle::State_Selected;
    // Measures the elided text so that the highlight hugs it, two pixels wider on each side but
    // never outside the caption area.
    QRect textRect = fm.boundingRect(area, Qt::AlignHCenter | Qt::AlignTop, text);
    textRect = textRect.adjusted(-2, 0, 2, 0).intersected(area);
    if (selected)
        painter->fillRect(textRect, option.palette.brush(QPalette::Highlight));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(area, Qt::AlignHCenter | Qt::AlignTop, text);
}

}  // namespace vantelo
