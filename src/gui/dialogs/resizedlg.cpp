// The resize dialog.
#include "dialogs/resizedlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <filesystem>

#include "common/translate.h"
#include "dialogs/track_edit.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {

namespace {

// The colour box's entries: the sixteen basic colours, then the user's own.
constexpr std::uint32_t kBasicColours[] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// A new pixmap's contents are undefined, so it is filled before it becomes the icon.
QIcon swatch(QColor colour)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

}  // namespace

// Resets the job's size settings, builds the controls from them, then loads the first file for its
// dimensions. The order matters: makeSizeGroup() reads its starting values from the job, and the
// window size is measured only once the layout is filled. From then on the controls write straight
// into the job, and a delayed refresh brings the size label up to date.
TResizedlg1::TResizedlg1(QWidget* owner, ConversionJob& job) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TResizedlg1"));
    setWindowTitle(qtr("크기 바꾸기 설정"));
    ResizeParams& p = job.resize;
    p.keepRatio = true;
    p.byPixels = false;
    p.width = p.height = 120;
    // Held in hundredths of a percent: 10000 is 100%.
    p.percent = 10000;
    p.blankColour = 0xFFFFFF;
    p.gifUseBackground = p.gifTransparentBlank = false;
    // The list opens on the kernel the job will use (the job's own default).
    if (p.resampler < kResampleNone || p.resampler > kResampleSpline)
        p.resampler = kResampleNone;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 변환"), qtr(" 변환 파일 형식 ")));
    layout->addWidget(makeSizeGroup());
    auto* result = new QGroupBox(qtr(" 수정 크기(첫번째 파일) "), this);
    auto* resultLayout = new QVBoxLayout(result);
    m_name = new QLabel(QStringLiteral("..."), result);
    m_size = new QLabel(QStringLiteral("0x0"), result);
    resultLayout->addWidget(m_name);
    resultLayout->addWidget(m_size);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(result, 1);
    bottom->addWidget(makeButtons());
    layout->addLayout(bottom);

    // No picture: the designed size (or more where the texts need it), centred
    // over the main window.
    const QSize size = QSize(kWidth, kHeight).expandedTo(minimumSizeHint());
    // Measured after all groups are in the layout; minimumSizeHint() would be too small any
    // earlier.
    setFixedSize(size);
    // Without an owner the primary screen is used; with no screen either, the rectangle is invalid
    // and the window is not moved.
    const QRect over = owner ? owner->frameGeometry()
                       : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect();
    if (over.isValid())
        move(over.center() - QPoint(size.width() / 2, size.height() / 2));

    // Only the first file's size is wanted.
    Bitmap first;
    const std::string path = firstFile();
    // If loading fails, m_firstKnown stays false and the labels keep "..." and "0x0".
    if (loadFirstFile(first)) {
        m_firstKnown = true;
        m_w0 = first.width();
        m_h0 = first.height();
        m_name->setText(QString::fromStdString(std::filesystem::path(path).filename().string()));
    }
    updateSizeLabel();
}

// Builds the size controls and gives them their starting values before the connections to the job
// are made, so filling them neither writes the job nor starts a refresh.
QWidget* TResizedlg1::makeSizeGroup()
{
    ResizeParams& p = job().resize;
    auto* group = new QGroupBox(qtr(" 대상 크기 "), this);
    auto* rows = new QVBoxLayout(group);
    // Lays widgets out in one row with a stretch in front of the widget at index stretchAt; an
    // index equal to the widget count or above puts the stretch at the end.
    const auto addRow = [rows](std::initializer_list<QWidget*> widgets, int stretchAt) {
        auto* row = new QHBoxLayout;
        int i = 0;
        for (QWidget* w : widgets) {
            if (i++ == stretchAt)
                row->addStretch(1);
            row->addWidget(w);
        }
        if (stretchAt >= i)
            row->addStretch(1);
        rows->addLayout(row);
    };

    m_percentRadio = new QRadioButton(qtr("퍼센트(1%-400%)"), group);
    m_percentRadio->setChecked(true);
    rows->addWidget(m_percentRadio);
    m_percentBar = new QSlider(Qt::Horizontal, group);
    m_percentBar->setRange(kMinResizePercent, kMaxResizePercent);
    m_percentBar->setValue(p.percent);
    m_percentEdit = new SpinEdit(group);
    m_percentEdit->setObjectName(QStringLiteral("percentEdit"));

    auto* percentRow = new QHBoxLayout;
    percentRow->addWidget(m_percentBar, 1);
    percentRow->addWidget(m_percentEdit);
    rows->addLayout(percentRow);
    // The bar counts hundredths and the edit shows percent, so position 12345 reads "123.45".
    // Passing the refresh timer lets a key press in the edit hold back a pending refresh.
    m_percent = new TrackEdit(m_percentBar, m_percentEdit, 100, 0.01, 400, 0.01, shortestText, &refreshTimer(), this);
    m_percent->selectOnMove = true;
    m_percent->onMoved = [this](int position) {
        job().resize.percent = position;
        restartRefresh();
    };

    m_pixelRadio = new QRadioButton(qtr("픽셀"), group);
    rows->addWidget(m_pixelRadio);
    m_widthEdit = new SpinEdit(group);
    m_widthEdit->setObjectName(QStringLiteral("widthEdit"));
    m_heightEdit = new SpinEdit(group);
    m_heightEdit->setObjectName(QStringLiteral("heightEdit"));
    // Index 3 is past the three widgets, so they stay together at the left.
    addRow({m_widthEdit, new QLabel(QStringLiteral("X"), group), m_heightEdit}, 3);
    wireSizeEdit(m_widthEdit, &ResizeParams::width);
    wireSizeEdit(m_heightEdit, &ResizeParams::height);

    m_ratio = new QCheckBox(qtr(" 원본 이미지 비율 유지"), group);
    m_ratio->setChecked(p.keepRatio);
    rows->addWidget(m_ratio);

    m_resampler = new QComboBox(group);
    m_resampler->setObjectName(QStringLiteral("resamplerList"));
    for (const char* name : kResamplerNames)
        m_resampler->addItem(QString::fromLatin1(name));
    m_resampler->setCurrentIndex(p.resampler);
    m_colour = new QComboBox(group);
    m_colour->setObjectName(QStringLiteral("colourBox"));
    m_colour->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // "#C0C0C0" whole
    for (const std::uint32_t rgb : kBasicColours) {
        const QColor colour = QColor::fromRgb(QRgb(rgb));
        m_colour->addItem(swatch(colour), colour.name().toUpper(), QVariant::fromValue(rgb));
    }
    m_colour->addItem(qtr("사용자 정의..."));
    // Matches the 0xFFFFFF the constructor put into the job.
    m_colour->setCurrentIndex(int(std::size(kBasicColours)) - 1);  // white
    addRow({m_resampler, new QLabel(qtr("빈공간 색깔"), group), m_colour}, 1);

    m_gifBackground = new QCheckBox(qtr("GIF 배경색 사용"), group);
    m_gifTransparent = new QCheckBox(qtr("GIF 빈공간을 투명하게"), group);
    rows->addWidget(m_gifBackground);
    rows->addWidget(m_gifTransparent);

    // The two radios share a parent and so exclude each other; this one signal therefore reports a
    // change in either direction.
    connect(m_percentRadio, &QRadioButton::toggled, this, [this](bool on) {
        job().resize.byPixels = !on;
        restartRefresh();
    });
    connect(m_ratio, &QCheckBox::toggled, this, [this](bool on) {
        job().resize.keepRatio = on;
        restartRefresh();
    });
    // An emptied list reports index -1, which is stored as 0.
    connect(m_resampler, &QComboBox::currentIndexChanged, this,
            [this](int index) { job().resize.resampler = std::max(index, 0); });
    // activated comes only from the user's picks, even of the entry already shown. The custom
    // colour can thus be picked again, and setCurrentIndex() in colourChosen() does not call back
    // into it.
    connect(m_colour, &QComboBox::activated, this, &TResizedlg1::colourChosen);
    connect(m_gifBackground, &QCheckBox::toggled, this, [this](bool on) { job().resize.gifUseBackground = on; });
    connect(m_gifTransparent, &QCheckBox::toggled, this,
            [this](bool on) { job().resize.gifTransparentBlank = on; });

    // Focus chooses the mode: the percent controls the percent radio, the
    // size controls the pixel radio.
    for (QWidget* w : std::initializer_list<QWidget*>{m_percentBar, m_percentEdit, m_widthEdit, m_heightEdit, m_ratio})
        w->installEventFilter(this);
    return group;
}

// Binds one edit to the width or the height of the job; the member pointer lets both share this
// code. The job's field must already hold a value, because the edit's first text is taken from it.
void TResizedlg1::wireSizeEdit(SpinEdit* edit, int ResizeParams::*field)
{
    edit->integerOnly = true;
    edit->setStepLimits(kMinResizeSide, kMaxResizeSide, 1);
    edit->format = integerText;
    // The arrows start from the job's value when the text is not a number.
    edit->fallback = [this, field] { return double(job().resize.*field); };
    edit->setEditText(integerText(job().resize.*field));
    // A number typed in range counts at once; Enter, leaving and the arrows
    // clamp it and write it back.
    auto store = [this, edit, field](std::optional<double> typed, double otherwise) {
        // Text that is not a whole number gives the caller's substitute: the minimum after Enter,
        // 120 after leaving the edit.
        const int value = int(std::clamp(typed.value_or(otherwise), double(kMinResizeSide), double(kMaxResizeSide)));
        job().resize.*field = value;
        edit->setEditText(integerText(value));
        restartRefresh();
    };
    connect(edit, &SpinEdit::enterPressed, this, [edit, store] {
        store(edit->number(), kMinResizeSide);
        edit->selectText();
    });
    connect(edit, &SpinEdit::leftChanged, this, [edit, store] { store(edit->number(), 120); });
    connect(edit, &SpinEdit::stepped, this, [edit, store] { store(edit->number(), 120); });
    // Numbers typed in range are already in the job, so Escape returns to the last accepted one,
    // not to the value from before the typing began.
    connect(edit, &SpinEdit::escapePressed, this, [this, edit, field] {
        edit->setEditText(integerText(job().resize.*field));
        edit->selectText();
    });
    if (QLineEdit* line = edit->findChild<QLineEdit*>()) {
        // textEdited reports only the user's typing, so the texts written by store() do not come
        // back here.
        connect(line, &QLineEdit::textEdited, this, [this, edit, field] {
            const std::optional<double> typed = edit->number();
            // Anything out of range or unreadable leaves the job as it was, and the text is not
            // corrected while the user is still typing.
            if (typed && *typed >= kMinResizeSide && *typed <= kMaxResizeSide) {
                job().resize.*field = int(*typed);
                restartRefresh();
            }
        });
    }
}

// Turns a focus change into a mode change. Checking a radio fires the percent radio's toggled
// signal when the mode really changes, and that handler writes byPixels.
bool TResizedlg1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Whatever else is watched selects pixels, so a further percent control would have to be
        // named here.
        if (watched == m_percentBar || watched == m_percentEdit)
            m_percentRadio->setChecked(true);
        else
            m_pixelRadio->setChecked(true);
    }
    // The event is only observed; the control still has to receive its focus.
    return TEffectDialog::eventFilter(watched, event);
}

// Takes a basic colour from the table or asks for one when the last entry is picked, then stores
// it as 0xRRGGBB. A cancelled choice returns before the mode or the job is touched.
void TResizedlg1::colourChosen(int index)
{
    QColor colour;
    if (index >= 0 && index < int(std::size(kBasicColours))) {
        colour = QColor::fromRgb(QRgb(kBasicColours[index]));
    } else {
        const QColor start = QColor::fromRgb(QRgb(job().resize.blankColour));
        const std::optional<QColor> chosen =
            colourChooser ? colourChooser(start) : std::optional<QColor>(QColorDialog::getColor(start, this));
        if (!chosen || !chosen->isValid()) {
            // Nothing chosen: the box shows the colour the job keeps.
            const auto basic = std::find(std::begin(kBasicColours), std::end(kBasicColours), job().resize.blankColour);
            // A custom colour is not in the table; the box then stays on the custom entry, which
            // is the right one for it.
            if (basic != std::end(kBasicColours))
                m_colour->setCurrentIndex(int(basic - std::begin(kBasicColours)));
            return;
        }
        colour = *chosen;
        // The custom entry's icon shows the colour picked last.
        m_colour->setItemIcon(index, swatch(colour));
    }
    // Choosing a blank colour also switches to pixel mode, as focusing a size edit does.
    m_pixelRadio->setChecked(true);
    // rgb() carries an opaque alpha, so 0xFF123456 is stored as 0x123456. Without the mask the
    // search in the table above would find no match.
    job().resize.blankColour = std::uint32_t(colour.rgb()) & 0xFFFFFFu;
    restartRefresh();
}

QString TResizedlg1::sizeText(int w0, int h0, const ResizeParams& params)
{
    const ResizeLayout layout = resizeLayout(w0, h0, params);
    return QStringLiteral("%1x%2").arg(layout.inner.width).arg(layout.inner.height);
}

// Works from the dimensions kept by the constructor, so the file is not read again for each
// change.
void TResizedlg1::updateSizeLabel()
{
    if (m_firstKnown)
        m_size->setText(sizeText(m_w0, m_h0, job().resize));
}

// There is no preview to redraw here; a refresh only recomputes the label.
void TResizedlg1::refreshTimerFired() { updateSizeLabel(); }

}  // namespace vantelo
