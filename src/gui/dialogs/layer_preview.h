// The preview of the overlay dialogs: a picture scaled down to fit (never
// enlarged), centred on a chequered background, with at most one overlay
// layer blended over it that the user can drag by its frame, shown as the
// result's file will hold it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "dialogs/effect_dialog.h"
#include "imagefiles/bitmap.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QSlider;
class QSpinBox;

namespace vantelo {

/// A bitmap of a picture scaled to width x height (bilinear when smooth);
/// empty when it cannot be made.
Bitmap scaledBitmap(const Bitmap& bitmap, int width, int height, bool smooth);

class LayerPreview : public QWidget {
    Q_OBJECT

public:
    explicit LayerPreview(QWidget* parent = nullptr);

    /// The picture the layer lies on, kept at full size; smooth scales it
    /// bilinearly for the view, otherwise nearest-neighbour.
    void setTarget(Bitmap target, bool smooth = true);
    const Bitmap& target() const { return m_target; }

    /// The overlay (in target pixels) drawn with a blend mode and master alpha;
    /// its place is kept.
    void setLayer(Bitmap overlay, int mode, int alpha);
    void clearLayer();
    bool hasLayer() const { return !m_overlay.empty(); }
    const Bitmap& layer() const { return m_overlay; }
    /// How the result's file holds the picture: the view shows the layered
    /// picture reduced that way (by default as it is).
    void setResultForm(const StoredForm& form);
    /// Puts the layer's upper-left corner on a target pixel.
    void placeLayer(QPoint targetPixel);
    /// The layer's upper-left corner in target pixels, rounded.
    QPoint layerPlace() const;
    /// The drag frame around the layer (shown and taking the mouse, or neither).
    void setDragFrame(bool on);
    bool dragFrame() const { return m_frame; }

    /// Target pixels per view pixel inverse: view = target x scale (in the
    /// widget's coordinates).
    double scale() const;
    /// The same in device pixels: the view is made and drawn at these, so at a
    /// scale factor of 2 it is as sharp as the screen (never above 1).
    double deviceScale() const;
    /// Where the picture's upper-left corner lies in the widget.
    QPoint pictureOrigin() const;
    /// The layer's rectangle in widget coordinates (empty without a layer).
    QRect layerRect() const;
    /// The picture as displayed, the layer blended in and reduced to the
    /// result form (null without target), in device pixels (its ratio set).
    QImage composed();

signals:
    /// The frame was dragged; the layer's corner is now at this target pixel.
    void layerDragged(QPoint targetPixel);
    void mousePressed(bool onLayer);
    void mouseReleased(bool onLayer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void invalidate();
    QSize viewSize() const;
    QSize deviceViewSize() const;

    Bitmap m_target;
    Bitmap m_overlay;
    bool m_smooth = true;
    int m_mode = 0;
    int m_alpha = 255;
    StoredForm m_form;
    QPointF m_place;   // the layer's corner in target pixels
    bool m_frame = false;
    bool m_dragging = false;
    QPointF m_grab;    // mouse position at the last move, widget coordinates
    // The view's pieces, made again when the size or a picture changes.
    Bitmap m_viewTarget;   // the target scaled to the view
    Bitmap m_viewOverlay;  // the overlay scaled to the view
    QImage m_composed;
};

/// The frame of the two overlay dialogs (image and text): the layered
/// preview of the first file at full size, the blend mode list, the position
/// edits and the alpha slider with its spin edit (the two follow each other
/// on every change), and the rule that puts the layer where X and Y say or
/// leaves it where it was dragged.
class TOverlayDialog : public TEffectDialog {
    Q_OBJECT

public:
    TOverlayDialog(QWidget* owner, ConversionJob& job, int refreshMs);

    LayerPreview* preview() const { return m_preview; }
    QComboBox* modeList() const { return m_mode; }
    QSpinBox* xEdit() const { return m_x; }
    QSpinBox* yEdit() const { return m_y; }
    QSlider* alphaBar() const { return m_alphaBar; }
    QSpinBox* alphaEdit() const { return m_alphaEdit; }
    bool dragging() const { return m_dragging; }

protected:
    /// Adds the rows "Blend Type", "Position" and "Alpha" to a grid from
    /// `row` on, showing the job's mode and alpha and the position 0, 0;
    /// answers the position row (room for more beside X and Y).
    QHBoxLayout* addOverlayRows(QGridLayout* grid, int row);
    /// Reads the first file at full size into the preview; its size (empty
    /// when it cannot be read).
    QSize loadTarget();
    /// The view shows the new result form.
    void resultFormChanged() override;
    /// Lays an overlay over the first file with the job's mode and alpha:
    /// where X and Y say when they were changed since, else where it was
    /// dragged; with its drag frame.
    void showLayer(Bitmap overlay);

    bool m_dragging = false;
    bool m_placeFromFields = true;

private:
    void positionChanged();

    LayerPreview* m_preview = nullptr;
    QComboBox* m_mode = nullptr;
    QSpinBox* m_x = nullptr;
    QSpinBox* m_y = nullptr;
    QSlider* m_alphaBar = nullptr;
    QSpinBox* m_alphaEdit = nullptr;
};

}  // namespace vantelo
