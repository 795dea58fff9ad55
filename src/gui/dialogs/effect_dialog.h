// The frame every effect dialog shares: the job it fills, the output-format
// box and list, and the preview engine: the first file as the source, the
// debounced refresh, the effect run on the interface thread or on the
// preview thread, and its result shown as the job's file will hold it.
#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "common/photo_display.h"
#include "convert/conversion_job.h"
#include "dialogs/preview_worker.h"
#include "imagefiles/stored_picture.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPainter;
class QPushButton;

namespace vantelo {

class TrackEdit;

/// A dialog's format list offers every classic entry of EffectFormats (the
/// format table's effect list) unless it asks for fewer; the newer formats
/// always follow the classic entries it does offer.
inline constexpr int kAllClassicEffectFormats = -1;
/// The extension OK writes when no entry is selected.
inline constexpr const char* kDefaultEffectExtension = ".jpg";

/// The two colours of the 16 x 16 squares behind a preview, which the pixels
/// a result keeps transparent let show through.
inline constexpr QRgb kChequer[2] = {0xFFC8C8C8u, 0xFFF0F0F0u};
inline constexpr int kChequerSide = 16;
/// Fills area with the squares, counted from the painted widget's corner.
void paintChequer(QPainter& painter, const QRect& area);

/// The area a preview is drawn in: the picture centred on the chequered
/// background, nothing else.
class PreviewArea : public QWidget {
    Q_OBJECT

public:
    explicit PreviewArea(QWidget* parent = nullptr);
    void setImage(QImage image);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

/// How an effect dialog's preview is made.
struct PreviewMode {
    /// The effect runs on the first file at full size and its result is
    /// fitted to the area afterwards; otherwise it runs on the first file
    /// fitted to the area.
    bool fullSizeSource = false;
    /// The refresh runs the effect on the preview thread, the latest request
    /// winning; the preview opens on the source itself.
    bool worker = false;
};

/// The base of the effect dialogs. A dialog builds its controls, then calls
/// openFrame; the owner shows it modally; OK leaves the parameters in the job.
class TEffectDialog : public QDialog {
    Q_OBJECT

public:
    /// refreshMs is the one-shot refresh interval.
    TEffectDialog(QWidget* owner, ConversionJob& job, int refreshMs);
    ~TEffectDialog() override;

    ConversionJob& job() { return m_job; }
    QCheckBox* formatCheck() const { return m_formatCheck; }
    QComboBox* formatList() const { return m_formatList; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QTimer& refreshTimer() { return m_refresh; }

    /// The first file as loaded and reduced to the preview area, at full size
    /// in the full-size mode (empty when it could not be read).
    const Bitmap& previewSource() const { return m_source; }
    /// The preview shown (null before the first one).
    QImage shownImage() const;
    /// How many previews were drawn since the dialog opened.
    int redrawCount() const { return m_redraws; }
    /// The preview area's size in device pixels, which the source was fitted to.
    QSize previewArea() const { return m_area; }
    /// Loads the preview source again for an area of this size and draws it.
    void setPreviewArea(QSize area);

    /// Draws the preview now, on the interface thread, from the source.
    void refreshNow();
    /// How many previews were handed to the preview thread.
    int previewRuns() const { return m_worker ? m_worker->requests() : 0; }
    /// How the job's file will hold the first file's result with the format
    /// chosen now: the depth of the save step and whether alpha is kept.
    const StoredForm& resultForm() const { return m_form; }

    void accept() override;

protected:
    /// The output-format group: its check box and the list (entries of
    /// EffectFormats: the first `entries` of the classic ones, then the newer
    /// formats), the list enabled exactly
    /// while the box is checked; formatOverride starts false and the entry of
    /// overrideExtension is selected ("JPG" when none is).
    QGroupBox* makeFormatGroup(const QString& title, const QString& checkCaption, const QString& label = {},
                               int entries = kAllClassicEffectFormats);
    /// The OK and Cancel buttons, one above the other; OK is the default button.
    QWidget* makeButtons();
    /// A group holding one track bar (minimum..maximum, at position) and its
    /// edit (named editName) showing position / scale.
    TrackEdit* makeBarGroup(QGroupBox*& group, const QString& title, int minimum, int maximum, int position,
                            double scale, double step, std::function<QString(double)> format,
                            const QString& editName);
    /// The row below a preview: the parameters, the format group, OK and Cancel.
    QWidget* controlsRow(QWidget* parameters, QWidget* format);
    /// Lays out a picture dialog: the preview on top, the controls below,
    /// over the whole desktop work area; then loads and shows the preview.
    void openFrame(QWidget* controls);
    /// Lays out a dialog with a preview of its own (the preview on top, the
    /// controls below) over the whole desktop work area; loads nothing.
    void layoutFrame(QWidget* preview, QWidget* controls);
    /// Chooses how the preview is made; call before the source is loaded.
    void setPreviewMode(PreviewMode mode) { m_mode = mode; }
    /// Loads the first file as the preview source and draws it (openFrame
    /// does this for the dialogs that use the frame's preview area).
    void loadPreviewSource();
    /// Stops and starts the refresh timer: the preview is drawn one interval
    /// after the last change.
    void restartRefresh();
    /// Applies the operation to a copy of the preview source; false keeps
    /// the previous preview. (What the default previewEffect runs.)
    virtual bool applyEffect(Bitmap& picture);
    /// The effect with the parameters the controls show now. The default
    /// runs applyEffect on the interface thread; a dialog of the worker mode
    /// gives one that carries its parameters.
    virtual PreviewEffect previewEffect();
    /// Shows a picture the effect made as the result file will hold it
    /// (fitted afterwards in the full-size mode).
    virtual void showPreview(Bitmap picture);
    /// Whether the job saves at 32 bits (the job's own setting unless the
    /// dialog has a box for it).
    virtual bool keeps32Bit() const { return m_job.keep32Bit; }
    /// Works resultForm out again for the format and depth chosen now.
    void updateResultForm();
    /// What a change of the format or depth does once resultForm is new: the
    /// default draws the preview again after the refresh interval.
    virtual void resultFormChanged() { restartRefresh(); }
    /// The picture as the result file holds it (reduceAsStored with
    /// resultForm); a picture that cannot be reduced stays as it is.
    void reduceAsResult(Bitmap& picture) const;
    /// What the refresh timer does (the default requests a preview).
    virtual void refreshTimerFired();
    /// Makes a preview as the mode says: now, or on the preview thread.
    void requestPreview();
    /// Reduces a picture larger than the preview area to fit it (never enlarges).
    bool reduceToArea(Bitmap& picture) const;
    /// Shows a picture centred in the preview area.
    void showPicture(const Bitmap& picture);
    /// The first file's name (empty when the job has none).
    std::string firstFile() const;
    /// Colour-only effects (colour, gamma) show the first file upright
    /// whenever the program shows photos upright (`display`). The others change
    /// the picture's geometry or place things on it: their preview turns it
    /// only when the job will (AUTOORIENT), so the preview is what the job makes.
    void setColourOnly(PhotoDisplay display) { m_colourOnlyUpright = display.upright; }
    /// Loads the first file for a preview (turned as setColourOnly says,
    /// colours through its profile) and works resultForm out for its depth;
    /// false when it cannot be read.
    bool loadFirstFile(Bitmap& picture);

private:
    /// The extension OK writes into the job: the list's entry, else the default.
    std::string chosenExtension() const;

    ConversionJob& m_job;
    QTimer m_refresh;
    QCheckBox* m_formatCheck = nullptr;
    QComboBox* m_formatList = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    PreviewArea* m_preview = nullptr;
    Bitmap m_source;
    QSize m_area;
    int m_redraws = 0;
    bool m_colourOnlyUpright = false;
    int m_sourceBitDepth = 0;  // the first file's, as the job's load step reads it
    StoredForm m_form;         // as is, until the first file is read
    PreviewMode m_mode;
    std::unique_ptr<PreviewWorker> m_worker;  // made by the first request of the worker mode
};

}  // namespace vantelo
