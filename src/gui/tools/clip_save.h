// The capture and crop window: a picture from the clipboard or a file, a
// selection drawn over it, and the selected pixels written to a new file.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "common/photo_display.h"
#include "imagefiles/bitmap.h"
#include "imagefiles/codec.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace vantelo {

/// The picture area: a checkerboard, the picture fitted (never enlarged) and
/// centred, and the selection frame on top. The selection is kept in picture
/// pixels (right and bottom exclusive).
///
///   press (no Shift) ... first move = one corner ... moves span the rectangle
///   press on a handle: resize that side; Shift + press inside: move
///   release: rounded to whole pixels and clamped to the picture
class TClipPictureArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSquare = 16;
    static constexpr QRgb kDarkSquare = 0xFFB0B0B0u;
    static constexpr QRgb kLightSquare = 0xFFC0C0C0u;
    static constexpr int kHandle = 6;

    explicit TClipPictureArea(QWidget* parent = nullptr);

    /// Shows a picture (scaled with the kernel when it does not fit).
    void setPicture(QImage picture);
    const QImage& picture() const { return m_picture; }
    void setResampler(int kind);

    /// The selection in picture pixels.
    QRectF selection() const { return m_selection; }
    void setSelection(const QRectF& selection);
    /// The selection rounded to whole pixels.
    QRect selectionPixels() const;

    /// Where the picture is drawn and at what scale (picture to area).
    QRectF pictureRect() const;
    double scale() const;
    /// Area point to picture point and back.
    QPointF toPicture(const QPointF& areaPoint) const;
    QPointF toArea(const QPointF& picturePoint) const;
    /// The picture as drawn (scaled), for the tests.
    QImage shownPicture();

signals:
    /// The selection changed (during a drag and after it).
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Drag { None, Draw, Move, Resize };
    // Which sides a handle under the point moves: bits 1 left, 2 top, 4 right, 8 bottom.
    int handleAt(const QPointF& areaPoint) const;

    QImage m_picture;
    QImage m_scaled;  // m_picture at the drawn size, made when needed
    int m_resampler = 0;
    QRectF m_selection{0, 0, 40, 40};
    Drag m_drag = Drag::None;
    std::optional<QPointF> m_corner;  // the first corner of a drawing, picture points
    QPointF m_grab;                   // the last point of a move or resize
    int m_sides = 0;
};

/// "클립보드 캡쳐" / "잘라내기": the modal window over the work area that
/// writes the selection of the clipboard's bitmap (capture mode) or of a file
/// (crop mode) as name[n].ext into the target folder. The poll timer looks for
/// the picture every second until it is there.
class TClipSave : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPollMs = 1000;

    /// Capture mode with an empty sourceFile, else crop mode on that file,
    /// shown (and cut) the way the program shows photos (`display`).
    TClipSave(QWidget* owner, QString targetFolder, int resampler, QString sourceFile = QString(),
              PhotoDisplay display = {});

    /// The codec settings of the writer.
    void setSaveSettings(const EncodeOptions& options);

    bool cropMode() const { return !m_source.isEmpty(); }
    /// The poll timer's tick: looks for the picture, shows it, stops polling.
    void Timer1Timer();
    /// "다시": polls again.
    void againClick();
    /// "확인": writes the selection and closes.
    void OKClick();

    /// The selection in picture pixels (rounded).
    QRect selection() const;
    /// The file written by OK (empty when none was).
    QString savedPath() const { return m_saved; }
    /// The extension of the chosen format (".png" at first).
    QString chosenExtension() const;
    /// The source's bit depth (crop mode), 0 in capture mode.
    int sourceBitDepth() const { return m_bitDepth; }

    TClipPictureArea* pictureArea() const { return m_area; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* statusLabel() const { return m_status; }
    const std::vector<QRadioButton*>& formatButtons() const { return m_formats; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* againButton() const { return m_again; }
    QTimer* pollTimer() { return &m_timer; }

    /// Shows a message (the unreadable file, a failed write). Null: a message box.
    std::function<void(const QString& message)> messageReporter;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void showSelectionSize();
    void report(const QString& message);
    static bool clipboardHasBitmap();

    QString m_folder;
    QString m_source;
    QString m_saved;
    Bitmap m_bitmap;
    int m_bitDepth = 0;
    PhotoDisplay m_display;
    EncodeOptions m_options;
    QTimer m_timer;

    TClipPictureArea* m_area = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_status = nullptr;
    std::vector<QRadioButton*> m_formats;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_again = nullptr;
};

}  // namespace vantelo
