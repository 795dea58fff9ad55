// The text overlay dialog.
#include "dialogs/blendtxtdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "common/colour_box.h"
#include "common/colours.h"
#include "common/translate.h"
#include "dialogs/layer_preview.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {

namespace {

// Edits a line of text that is laid over the job's first file as a draggable layer. Each look
// control writes straight into the job's textOverlay and restarts the refresh timer; when it
// fires, refreshLayers() renders the text from those fields and shows it on the preview. The
// rendered size is kept in m_overlaySize, which sets the lower limits of X and Y and lets
// presetChanged() work out a place. Choosing a preset fills X and Y, while a drag switches the
// list back to free placing.
struct ColourRow {
    const char* label;
    std::uint32_t TextOverlayParams::*field;
};
// The order must match the Colour enum and the index into m_colours, because colourBox() looks
// boxes up by the enum value.
constexpr ColourRow kColourRows[] = {
    {"글자", &TextOverlayParams::textColour},
    {"배경", &TextOverlayParams::backColour},
    {"외곽", &TextOverlayParams::outlineColour},
    {"그림자", &TextOverlayParams::shadowColour},
};

}  // namespace

TBlendtxtdialog::TBlendtxtdialog(QWidget* owner, ConversionJob& job) : TOverlayDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TBlendtxtdialog"));
    setWindowTitle(qtr("Blend Text"));
    job.textOverlay = TextOverlayParams{};  // "Text" in 굴림 50, white on black with a navy outline
    job.textAnchor = 0;                      // the place is the pixels of X and Y

    auto* group = new QGroupBox(qtr(" 설정 "), this);
    auto* grid = new QGridLayout(group);
    // A reference to the job's own fields. The controls take their start values from it before
    // their slots are connected further down, so filling them neither writes back nor starts a
    // refresh.
    const TextOverlayParams& t = job.textOverlay;

    m_text = new QLineEdit(QString::fromStdString(t.text), group);
    m_text->setObjectName(QStringLiteral("textEdit"));
    grid->addWidget(m_text, 0, 0, 1, 2);

    m_font = new QFontComboBox(group);
    m_font->setObjectName(QStringLiteral("fontList"));
    m_font->setFontFilters(QFontComboBox::ScalableFonts);
    {
        const QSignalBlocker quiet(m_font);
        m_font->setCurrentFont(QFont(QString::fromStdString(t.fontName)));
        // Shows the job's font name even where the system lacks that font and the list settles on
        // another one. With signals blocked, the job keeps its name until the user picks a font.
        m_font->setEditText(QString::fromStdString(t.fontName));
    }
    m_size = new QSpinBox(group);
    m_size->setObjectName(QStringLiteral("sizeEdit"));
    m_size->setRange(kMinSettableFontHeight, kMaxSettableFontHeight);
    m_size->setValue(t.fontHeight);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(m_font, 1);
    fontRow->addWidget(m_size);
    grid->addLayout(fontRow, 1, 0, 1, 2);

    // The four colours two by two: in one row they would need more than a
    // small screen's width.
    auto* colourRow = new QGridLayout;
    colourRow->setColumnStretch(1, 1);
    colourRow->setColumnStretch(3, 1);
    // Each colour takes two columns, label then box: i = 3 puts its label in row 1, column 2 and
    // its box in column 3.
    for (int i = 0; i < 4; ++i) {
        colourRow->addWidget(new QLabel(qtr(kColourRows[i].label), group), i / 2, (i % 2) * 2);
        m_colours[i] = new TColourBox(group);
        m_colours[i]->setObjectName(QStringLiteral("colourBox%1").arg(i));
        // The box holds red in the low byte and the overlay in the high one, so navy, 0x000080 in
        // the job, is 0x800000 in the box.
        m_colours[i]->setValue(std::int32_t(swapRedBlue(t.*kColourRows[i].field)));
        colourRow->addWidget(m_colours[i], i / 2, (i % 2) * 2 + 1);
        // The mask drops whatever lies above the 24 colour bits. The slot writes this->job()
        // because plain job would name the constructor's parameter, which the lambda does not
        // capture.
        connect(m_colours[i], &TColourBox::changed, this, [this, i](std::int32_t value) {
            this->job().textOverlay.*kColourRows[i].field = swapRedBlue(std::uint32_t(value) & 0xFFFFFF);
            restartRefresh();
        });
    }
    grid->addLayout(colourRow, 2, 0, 1, 2);

    m_bold = new QCheckBox(qtr("두껍게"), group);
    m_italic = new QCheckBox(qtr("기울이기"), group);
    m_shadow = new QCheckBox(qtr("그림자"), group);
    m_outline = new QDoubleSpinBox(group);
    m_outline->setObjectName(QStringLiteral("outlineEdit"));
    m_outline->setRange(kMinOutlineWidth, kMaxOutlineWidth);
    m_outline->setSingleStep(0.25);
    m_outline->setDecimals(2);
    m_outline->setValue(t.outlineWidth);
    auto* lookRow = new QHBoxLayout;
    lookRow->addWidget(m_bold);
    lookRow->addWidget(m_italic);
    lookRow->addWidget(m_shadow);
    lookRow->addStretch(1);
    lookRow->addWidget(new QLabel(qtr("외곽선 두께"), group));
    lookRow->addWidget(m_outline);
    grid->addLayout(lookRow, 3, 0, 1, 2);

    m_preset = new QComboBox(group);
    m_preset->setObjectName(QStringLiteral("presetList"));
    for (const char* name : kTextAnchorNames)
        m_preset->addItem(qtr(name));
    // Selected before presetChanged() is connected, so no place is worked out yet; X and Y keep
    // their start values until the user picks a preset.
    m_preset->setCurrentIndex(1);  // "좌측 위"
    grid->addWidget(m_preset, 4, 0, 1, 2);

    addOverlayRows(grid, 5);
    xEdit()->setEnabled(false);  // free only while the preset list says so
    yEdit()->setEnabled(false);
    grid->setColumnStretch(1, 1);

    connect(m_text, &QLineEdit::textChanged, this, [this](const QString& text) {
        this->job().textOverlay.text = text.toStdString();
        restartRefresh();
    });
    connect(m_font, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        this->job().textOverlay.fontName = font.family().toStdString();
        restartRefresh();
    });
    connect(m_size, &QSpinBox::valueChanged, this, [this](int value) {
        this->job().textOverlay.fontHeight = value;
        restartRefresh();
    });
    const std::pair<QCheckBox*, bool TextOverlayParams::*> checks[] = {
        {m_bold, &TextOverlayParams::bold}, {m_italic, &TextOverlayParams::italic}, {m_shadow, &TextOverlayParams::shadow}};
    // The slot copies the member pointer, so it does not depend on the local array once the
    // constructor has returned.
    for (const auto& [box, field] : checks) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            this->job().textOverlay.*field = on;
            restartRefresh();
        });
    }
    connect(m_outline, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        this->job().textOverlay.outlineWidth = value;
        restartRefresh();
    });
    connect(m_preset, &QComboBox::currentIndexChanged, this, &TBlendtxtdialog::presetChanged);
    connect(preview(), &LayerPreview::mousePressed, this, [this](bool) { m_dragging = true; });
    connect(preview(), &LayerPreview::mouseReleased, this, [this](bool) { m_dragging = false; });
    connect(preview(), &LayerPreview::layerDragged, this, [this](QPoint at) {
        // A dragged text has a place of its own: the preset list says so.
        if (m_preset->currentIndex() != 0)
            m_preset->setCurrentIndex(0);
        // Set after the switch to entry 0: presetChanged(0) only frees the two fields and returns,
        // so the dropped position stands.
        xEdit()->setValue(at.x());
        yEdit()->setValue(at.y());
    });

    layoutFrame(preview(), controlsRow(group, makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 저장"))));

    if (const QSize size = loadTarget(); !size.isEmpty()) {
        // Together with the minimum set in refreshLayers(), the text can be pushed just off the
        // picture: on a width of 800, X = 800 starts right behind the last column.
        xEdit()->setMaximum(size.width());
        yEdit()->setMaximum(size.height());
    }
    refreshLayers();
    m_dragging = false;
}

void TBlendtxtdialog::presetChanged(int index)
{
    // Entry 0 is free placing; with the other entries the fields only show the worked-out place.
    xEdit()->setEnabled(index == 0);
    yEdit()->setEnabled(index == 0);
    // Also covers -1, which a combo box reports when nothing is selected.
    if (index <= 0)
        return;
    // Worked out once, from the overlay's size now: later changes of the
    // text do not move it.
    const Bitmap& target = preview()->target();
    const OverlayPosition at = TextAnchorPosition(index, target.width(), target.height(), m_overlaySize.width(),
                                                  m_overlaySize.height(), {xEdit()->value(), yEdit()->value()});
    // The spin boxes hold the result within their limits, so a place beyond them is cut to the
    // nearest allowed value.
    xEdit()->setValue(at.x);
    yEdit()->setValue(at.y);
}

void TBlendtxtdialog::refreshTimerFired() { refreshLayers(); }

void TBlendtxtdialog::refreshLayers()
{
    // The old layer goes first, so a text that renders to nothing leaves the bare picture.
    preview()->clearLayer();
    // Renders from the job, not from the controls; the slots have already stored each edit there.
    auto overlay = RenderTextOverlay(job().textOverlay);
    if (!overlay || overlay->empty())
        return;  // no layer, so no frame to drag
    // Kept even when no target is loaded, because presetChanged() needs the size. A failed or
    // empty rendering leaves the last size in place.
    m_overlaySize = QSize(overlay->width(), overlay->height());
    // The limit follows the text: 120 pixels wide allows X down to -120. If the text shrinks to
    // 80, the limit rises to -80 and the spin box moves an X of -100 up to it.
    xEdit()->setMinimum(-m_overlaySize.width());
    yEdit()->setMinimum(-m_overlaySize.height());
    if (!preview()->target().empty())
        showLayer(std::move(*overlay));
}

}  // namespace vantelo
