// The image blend dialog.
#include "dialogs/blenddlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include "common/caught_error.h"
#include "common/translate.h"
#include "dialogs/ImgSelect.h"
#include "dialogs/layer_preview.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {

// Lays a second picture over the job's first file and lets the user drag it into place. A chosen
// picture is loaded into m_overlay and its path becomes the job's second file; refreshLayers()
// then hands a copy to the preview. Dragging writes the position into the X and Y fields, while
// m_dragging and the stopped timer keep the layer from being rebuilt under the mouse. The preview,
// the fields and the refresh timer come from the base dialog.
TBlenddialog::TBlenddialog(QWidget* owner, ConversionJob& job, ImagePickerSetup picker)
    : TOverlayDialog(owner, job, kRefreshMs), m_pickerSetup(std::move(picker))
{
    setObjectName(QStringLiteral("TBlenddialog"));
    setWindowTitle(qtr("Blend"));
    // pickImage is public, so a caller can put another source of paths in place of the modal
    // picker.
    pickImage = [this] { return runPicker(); };

    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    m_fileLabel = new QLabel(QStringLiteral("..."), group);
    m_fileLabel->setObjectName(QStringLiteral("fileLabel"));
    QFont bold = m_fileLabel->font();
    bold.setBold(true);
    m_fileLabel->setFont(bold);
    m_imageButton = new QToolButton(group);
    m_imageButton->setObjectName(QStringLiteral("imageButton"));
    m_imageButton->setText(QStringLiteral("..."));
    m_imageButton->setToolTip(qtr("Load Image"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileLabel, 1);
    fileRow->addWidget(m_imageButton);
    grid->addLayout(fileRow, 0, 0, 1, 2);

    QHBoxLayout* positionRow = addOverlayRows(grid, 1);
    m_resetButton = new QToolButton(group);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    m_resetButton->setText(QStringLiteral("+"));
    m_resetButton->setToolTip(qtr("Reset Posotion"));
    positionRow->addWidget(m_resetButton);
    grid->setColumnStretch(1, 1);

    connect(m_imageButton, &QToolButton::clicked, this, &TBlenddialog::chooseOverlay);
    connect(m_resetButton, &QToolButton::clicked, this, &TBlenddialog::resetPosition);
    connect(preview(), &LayerPreview::layerDragged, this, [this](QPoint at) {
        // The flag goes up before the fields change, so a refresh that comes due during the drag
        // is skipped by refreshTimerFired().
        m_dragging = true;
        xEdit()->setValue(at.x());
        yEdit()->setValue(at.y());
    });
    connect(preview(), &LayerPreview::mousePressed, this, [this](bool onLayer) {
        if (onLayer)
            refreshTimer().stop();
    });
    connect(preview(), &LayerPreview::mouseReleased, this, [this](bool onLayer) {
        m_dragging = false;
        if (onLayer)
            restartRefresh();
    });

    layoutFrame(preview(), controlsRow(group, makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 저장"))));

    // The first file at full size; the view scales it.
    if (const QSize size = loadTarget(); !size.isEmpty()) {
        // The last position keeps one pixel column on the target: a width of 800 allows X up to
        // 799.
        xEdit()->setMaximum(size.width() - 1);
        yEdit()->setMaximum(size.height() - 1);
    }
    refreshLayers();
}

QString TBlenddialog::runPicker()
{
    TSEImgSelect picker(this, m_pickerSetup);
    if (picker.exec() != QDialog::Accepted)
        return {};
    return picker.selectedPath();
}

void TBlenddialog::chooseOverlay()
{
    // Calling an empty std::function would throw, so a cleared pickImage counts as no choice.
    const QString path = pickImage ? pickImage() : QString();
    if (path.isEmpty())
        return;
    Bitmap overlay;
    // An overlay that cannot be read leaves everything as it was.
    if (!LoadImageFile(path.toStdString(), overlay, false) || overlay.empty())
        return;
    m_overlay = std::move(overlay);
    // The counterpart of the maximum: an overlay 100 pixels wide may go to X = -99, where its last
    // column still covers the target.
    xEdit()->setMinimum(1 - m_overlay.width());
    yEdit()->setMinimum(1 - m_overlay.height());
    m_fileLabel->setText(QFileInfo(path).fileName());
    // The overlay is the job's second file, replacing any second entry.
    std::vector<std::string>& files = job().files;
    // Only the second entry is exchanged: {a, b, c} with d chosen becomes {a, d, c}. With an empty
    // list the insert position is 0, so the path becomes the first entry.
    if (files.size() > 1)
        files.erase(files.begin() + 1);
    files.insert(files.begin() + std::ptrdiff_t(std::min<std::size_t>(1, files.size())), path.toStdString());
    xEdit()->setValue(0);
    yEdit()->setValue(0);
    // Has to be set before refreshLayers(), which builds the layer within the call.
    m_placeFromFields = true;
    refreshLayers();
    restartRefresh();
}

void TBlenddialog::resetPosition()
{
    xEdit()->setValue(0);
    yEdit()->setValue(0);
    m_placeFromFields = true;
    refreshLayers();
}

void TBlenddialog::refreshTimerFired()
{
    if (!m_dragging)
        refreshLayers();
}

void TBlenddialog::refreshLayers()
{
    try {
        // Clearing first means that a missing overlay, a missing target or a failed copy leaves no
        // old layer on view.
        preview()->clearLayer();
        // The layer is built from a clone because showLayer() takes its picture over, and
        // m_overlay is needed again for the next rebuild.
        if (!m_overlay.empty() && !preview()->target().empty())
            if (auto layer = m_overlay.clone())
                showLayer(layer.take());
    } catch (...) {
        warnCaught("The overlay layer could not be built");
        preview()->clearLayer();  // a layer that cannot be built is left out
    }
}

}  // namespace vantelo
