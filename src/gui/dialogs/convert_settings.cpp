// The settings dialog: edits a copy of the settings record, writes the INI
// file on OK and leaves everything as it was on Cancel.
#include "dialogs/convert_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "common/colours.h"
#include "common/translate.h"
#include "imagefiles/gif_code.h"
#include "ops/resample.h"
#include "settings/settings_file.h"

namespace vantelo {

namespace {

// Shows the conversion settings and edits them in m_values, the dialog's own copy. On showing,
// FormShow() repairs two fields and fills the controls with their signals blocked; after that most
// controls write each change into m_values at once, while the TIFF and sampling lists are read
// only on OK. OKClick() completes the record, saves it and accepts, and Cancel just rejects.
// TQualityEdit pairs a typed number with the JPEG track bar, which owns the value. The window has
// no frame, so the dialog paints its own panel and caption.
constexpr int kCornerRadius = 10;
constexpr int kBorderWidth = 2;
constexpr int kCaptionHeight = 22;
constexpr int kLeftColumnWidth = 164;
constexpr int kGroupMargin = 3;
constexpr int kMaxDither = 4;      // Burkes
constexpr int kMinReduction = 1;   // Windows 20 colours
constexpr int kMaxReduction = 9;   // palette
constexpr int kDitherFloydSteinberg = 1;
constexpr int kReductionWindows256 = 2;
constexpr int kJ2kDefaultQuality = 80;  // what the codec uses outside 1..100

// The position in the list is the number stored in the low byte of the GIF code, so items must not
// be reordered. The last index has to equal kMaxDither.
constexpr const char* kDitherItems[] = {"Nearest", "FloydSteinBerg(기본값)", "Stucki", "Sierra", "Burkes"};
// The position is the high byte of the GIF code. "None" at 0 lies below kMinReduction, so
// repairedGifCode() turns a stored 0 into Windows256.
constexpr const char* kReductionItems[] = {"None",     "Windows20", "Windows256", "WindowsGray",     "Monochrome",
                                           "GrayScale", "Netscape", "Quantize",   "QuantizeWindows", "Palette"};
// The position is stored as the TIFF compression, so the order is fixed here as well.
constexpr const char* kTiffItems[] = {"NONE", "LZW(Defaults)", "PackRLE", "Deflate(ZIP)", "JPEG"};

template <std::size_t N>
QComboBox* listOf(QWidget* parent, const char* const (&items)[N])
{
    auto* list = new QComboBox(parent);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // never a cut-off item
    for (const char* item : items)
        list->addItem(qtr(item));
    // The columns share what is left over by their minimum widths: the
    // longest item is that minimum, so no column squeezes it.
    list->setMinimumWidth(list->sizeHint().width());
    return list;
}

QSlider* trackBar(QWidget* parent, int minimum, int maximum)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setRange(minimum, maximum);
    bar->setTickPosition(QSlider::TicksBelow);
    // About ten ticks over the range: 1..100 gives a step of 10 and 0..9 a step of 1. Ranges of
    // fewer than ten values would divide to 0, hence the lower limit.
    bar->setTickInterval(std::max(1, (maximum - minimum + 1) / 10));
    bar->setPageStep(std::max(1, (maximum - minimum + 1) / 10));
    return bar;
}

QGroupBox* group(QWidget* parent, const char* caption)
{
    return new QGroupBox(qtr(caption), parent);
}

// An integer of a typed text: optional blanks and sign, decimal digits.
std::optional<int> numberOf(const QString& text)
{
    bool ok = false;
    // " 42 " gives 42. An empty text, "4x" or a number too large for an int clears ok and so gives
    // no value.
    const int n = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

// Checks the dither and the reduction separately, so a bad one is replaced while a good one stays:
// 0x0A03 has reduction 10, above 9, and becomes 0x0203 if its dither part passes. FormShow()
// relies on the result to choose valid list entries.
int repairedGifCode(int code)
{
    if (gifDitherIndex(code) > kMaxDither)
        code = (code & 0xFF00) | kDitherFloydSteinberg;
    // The shift keeps the bits above the second byte as well, so a code beyond 0xFFFF gives a
    // reduction above 9 and a negative code one below 1; both are replaced.
    const int reduction = code >> 8;
    if (reduction < kMinReduction || reduction > kMaxReduction)
        code = (code & 0xFF) | (kReductionWindows256 << 8);
    return code;
}

// ---------------------------------------------------------------------------
// TQualityEdit

TQualityEdit::TQualityEdit(QSlider* bar, QWidget* parent) : QAbstractSpinBox(parent), m_bar(bar)
{
    // The track bar is used without a null check and holds the value; this edit only shows it and
    // passes typed numbers on.
    setAccelerated(false);
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

// Text that is no number counts as the bar's present position. The result is not limited to the
// bar's range: "500" gives 500, and the callers leave the limiting to the bar or do it themselves.
int TQualityEdit::parsed() const
{
    return numberOf(text()).value_or(m_bar->value());
}

// Changes the text only and leaves the bar alone, so the bar's valueChanged slot can call it
// without going round in a circle.
void TQualityEdit::showNumber(int number)
{
    lineEdit()->setText(QString::number(number));
}

// Selecting the text lets the next typed digit replace the number instead of adding to it.
void TQualityEdit::showPosition()
{
    showNumber(m_bar->value());
    lineEdit()->selectAll();
}

void TQualityEdit::stepBy(int steps)
{
    // The arrows step from the typed number; the track bar keeps its range.
    m_bar->setValue(parsed() + steps);
    // The text is read back from the bar: 98 typed and 5 steps up ask for 103, the bar stops at
    // 100 and the edit shows 100. A bar already at 100 sends no signal, so without this line the
    // typed 98 would stay.
    lineEdit()->setText(QString::number(m_bar->value()));
}

void TQualityEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape are used up here. If they went on to the dialog, Enter would press the
    // default OK button and Escape would cancel the whole dialog.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A typed 250 becomes 100 on a bar of 1..100. showPosition() is then needed even if the
        // bar did not move, as the edit would otherwise still read 250.
        m_bar->setValue(std::clamp(parsed(), m_bar->minimum(), m_bar->maximum()));
        showPosition();
        event->accept();
        return;
    case Qt::Key_Escape:
        // Throws the typed text away and goes back to the bar's value.
        showPosition();
        event->accept();
        return;
    default:
        QAbstractSpinBox::keyPressEvent(event);
    }
}

void TQualityEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the edit takes the typed number over, so a value not confirmed with Enter still
    // reaches m_values through the bar's slot.
    m_bar->setValue(parsed());
    QAbstractSpinBox::focusOutEvent(event);
}

// ---------------------------------------------------------------------------
// TConvertset

TConvertset::TConvertset(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setWindowTitle(qtr("설정"));
    // The main window's font, whatever the language: the fixed layout is made for it.
    if (owner)
        setFont(owner->font());
    // The dialog's own values before the owner fills it.
    m_values.exif = true;
    m_values.exifPhoto = true;
    m_values.fileIcon = false;
    // The font has to be set by now, because the lists and the left column fix their minimum
    // widths from size hints measured while building. The controls must in turn exist before
    // connectControls() runs.
    buildWindow();
    connectControls();
    // The designed size, or more where a language's texts or a larger font need it.
    const QSize size = QSize(kWidth, kHeight).expandedTo(minimumSizeHint());
    // The size is final from here on; the mask below is cut for exactly this size and would not
    // follow a later change.
    setFixedSize(size);
    // Outside the rounded panel the window is not there at all (no compositor needed).
    QPainterPath outline;
    // The same radius as in paintEvent(), so the window's edge follows the painted corners.
    outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void TConvertset::buildWindow()
{
    auto* outer = new QVBoxLayout(this);
    // The top margin of 26 pixels keeps the controls below the caption, which paintEvent() draws
    // from 4 down to 26.
    outer->setContentsMargins(5, kCaptionHeight + 4, 5, 8);
    outer->setSpacing(6);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(4);
    outer->addLayout(columns, 1);
    auto* leftColumn = new QWidget(this);
    auto* left = new QVBoxLayout(leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    columns->addWidget(leftColumn);

    // JPEG quality: low ---bar--- high, then the label and the edit.
    QGroupBox* jpeg = group(this, " JPG 화질 ");
    // FormShow() limits the stored quality to the same 1..100, so bar and field agree. The bar is
    // made before the edit, which takes it in its constructor.
    m_jpegBar = trackBar(jpeg, 1, 100);
    m_jpegEdit = new TQualityEdit(m_jpegBar, jpeg);
    m_jpegEdit->setMinimumWidth(52);
    m_jpegLabel = new QLabel(jpeg);
    auto* jpegGrid = new QGridLayout(jpeg);
    jpegGrid->setContentsMargins(kGroupMargin, 4, kGroupMargin, 4);
    jpegGrid->setVerticalSpacing(2);
    jpegGrid->addWidget(new QLabel(qtr(" 저화질 "), jpeg), 0, 0);
    jpegGrid->addWidget(m_jpegBar, 0, 1);
    jpegGrid->addWidget(new QLabel(qtr(" 고화질 "), jpeg), 0, 2);
    auto* jpegRow = new QHBoxLayout;
    jpegRow->addWidget(m_jpegLabel, 1);
    jpegRow->addWidget(m_jpegEdit);
    jpegGrid->addLayout(jpegRow, 1, 0, 1, 3);
    left->addWidget(jpeg);

    // A group box reads a single & as the mark of a shortcut key; the doubled one shows as a plain
    // ampersand.
    QGroupBox* gif = group(this, " GIF Dither && Color Reduction ");
    m_dither = listOf(gif, kDitherItems);
    m_reduction = listOf(gif, kReductionItems);
    auto* gifGrid = new QVBoxLayout(gif);
    gifGrid->setContentsMargins(kGroupMargin, 2, kGroupMargin, 4);
    gifGrid->setSpacing(1);
    gifGrid->addWidget(new QLabel(qtr("Dither"), gif));
    gifGrid->addWidget(m_dither);
    gifGrid->addWidget(new QLabel(qtr("Reduction"), gif));
    gifGrid->addWidget(m_reduction);
    left->addWidget(gif);

    QGroupBox* tiff = group(this, " TIFF Encoding option ");
    m_tiff = listOf(tiff, kTiffItems);
    auto* tiffLayout = new QVBoxLayout(tiff);
    tiffLayout->setContentsMargins(kGroupMargin, 4, kGroupMargin, 4);
    tiffLayout->addWidget(m_tiff);
    left->addWidget(tiff);

    QGroupBox* png = group(this, " PNG ");
    m_pngBar = trackBar(png, 0, 9);
    m_pngLabel = new QLabel(png);
    auto* pngLayout = new QVBoxLayout(png);
    pngLayout->setContentsMargins(kGroupMargin, 4, kGroupMargin, 4);
    pngLayout->setSpacing(2);
    pngLayout->addWidget(m_pngLabel);
    pngLayout->addWidget(m_pngBar);
    left->addWidget(png);

    QGroupBox* j2k = group(this, " JPEG 2000 ");
    m_lossless = new QCheckBox(qtr("Lossless"), j2k);
    m_j2kBar = trackBar(j2k, 1, 100);
    m_j2kLabel = new QLabel(j2k);
    auto* j2kLayout = new QGridLayout(j2k);
    j2kLayout->setContentsMargins(kGroupMargin, 4, kGroupMargin, 4);
    j2kLayout->setVerticalSpacing(2);
    j2kLayout->addWidget(m_lossless, 0, 0);
    j2kLayout->addWidget(m_j2kLabel, 0, 1, Qt::AlignRight);
    j2kLayout->addWidget(m_j2kBar, 1, 0, 1, 2);
    left->addWidget(j2k);
    left->addStretch();
    // The designed width, or what the column's texts need.
    leftColumn->setMinimumWidth(std::max(kLeftColumnWidth, left->minimumSize().width()));

    // Other settings, the right column.
    QGroupBox* other = group(this, " 기타 설정 ");
    other->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
    columns->addWidget(other, 1);
    auto* form = new QGridLayout(other);
    form->setContentsMargins(kGroupMargin, 4, kGroupMargin, 4);
    form->setVerticalSpacing(3);
    // Counts the grid rows. Where a label and its control share a row, the label uses row and the
    // control row++, so a new line has to move the counter exactly once.
    int row = 0;
    m_overwrite = new QCheckBox(qtr(" 파일 덮어쓰기"), other);
    form->addWidget(m_overwrite, row++, 0, 1, 2);
    m_selectColour = new TColourBox(other);
    form->addWidget(new QLabel(qtr("선택 상자"), other), row, 0);
    form->addWidget(m_selectColour, row++, 1);
    m_backColour = new TColourBox(other);
    form->addWidget(new QLabel(qtr("그림 배경 상자"), other), row, 0);
    form->addWidget(m_backColour, row++, 1);
    m_width = new QSpinBox(other);
    m_height = new QSpinBox(other);
    // The boxes accept small sides down to 0; OKClick() raises what is below kMinThumbSide.
    for (QSpinBox* side : {m_width, m_height})
        side->setRange(0, 300);
    form->addWidget(new QLabel(qtr("미리보기 크기"), other), row++, 0, 1, 2);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(m_width);
    sizes->addWidget(new QLabel(QStringLiteral("x"), other));
    sizes->addWidget(m_height);
    sizes->addStretch();
    form->addLayout(sizes, row++, 0, 1, 2);
    m_exif = new QCheckBox(qtr("EXIF Thumbnail 사용"), other);
    m_shellPreview = new QCheckBox(qtr("Explorer 미리보기 사용"), other);
    m_photoshopFirst = new QCheckBox(qtr("EXIF Photoshop Thumbnail 먼저 읽기"), other);
    m_fileIcon = new QCheckBox(qtr("파일 아이콘 표시"), other);
    m_saveThumbnail = new QCheckBox(qtr("썸네일 저장(JPEG/TIFF)"), other);
    m_saveThumbnail->setChecked(false);
    m_saveThumbnail->setEnabled(false);
    for (QCheckBox* box : {m_exif, m_shellPreview, m_photoshopFirst, m_fileIcon, m_saveThumbnail})
        form->addWidget(box, row++, 0, 1, 2);
    m_maxImage = new QLabel(other);
    m_maxImage->setStyleSheet(QStringLiteral("color: blue;"));
    auto* maxRow = new QHBoxLayout;
    maxRow->addWidget(new QLabel(qtr("최대 이미지 개수 : "), other));
    maxRow->addWidget(m_maxImage, 1);
    form->addLayout(maxRow, row++, 0, 1, 2);
    m_viewSampling = listOf(other, kResamplerNames);
    m_workSampling = listOf(other, kResamplerNames);
    // Replaces the longest-item minimum that listOf() has set, so these two lists may become
    // narrower than their texts.
    for (QComboBox* list : {m_viewSampling, m_workSampling})
        list->setMinimumWidth(80);
    form->addWidget(new QLabel(qtr("이미지 보기 샘플링"), other), row, 0);
    form->addWidget(m_viewSampling, row++, 1);
    form->addWidget(new QLabel(qtr("작업 샘플링"), other), row, 0);
    form->addWidget(m_workSampling, row++, 1);
    m_folderDrag = new QCheckBox(qtr("폴더 쉘 드래그"), other);
    form->addWidget(m_folderDrag, row++, 0, 1, 2);
    m_exifOrient = new QCheckBox(qtr("EXIF 방향대로 사진 세워 보기"), other);
    m_exifOrient->setObjectName(QStringLiteral("exifOrientBox"));
    form->addWidget(m_exifOrient, row++, 0, 1, 2);
    m_autoOrient = new QCheckBox(qtr("변환할 때 EXIF 방향대로 사진 세우기"), other);
    m_autoOrient->setObjectName(QStringLiteral("autoOrientBox"));
    form->addWidget(m_autoOrient, row++, 0, 1, 2);
    // The counter now points behind the last row; stretching that empty row pushes the others to
    // the top.
    form->setRowStretch(row, 1);
    form->setColumnStretch(1, 1);

    // OK is captioned as in every dialog: "설정" is the dialog's title ("Settings" in English).
    m_ok = new QPushButton(qtr("확인(&O)"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(qtr("취소(&C)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
}

// Links the controls to m_values field by field. The TIFF and sampling lists are left out on
// purpose of their handling in OKClick(), so a control added here or there needs its way into the
// record in one of the two places.
void TConvertset::connectControls()
{
    connect(m_jpegBar, &QSlider::valueChanged, this, [this](int position) {
        m_values.jpegQuality = position;
        m_jpegEdit->showNumber(position);
        showLabels();
    });
    // Replaces the low byte and keeps the reduction: 0x0201 with "Stucki" (2) chosen becomes
    // 0x0202. A list without selection reports -1, which is stored as 0.
    connect(m_dither, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_values.gifCode = (m_values.gifCode & 0xFF00) | (std::max(0, index) & 0xFF); });
    // Replaces the high byte and keeps the dither: 0x0201 with "Quantize" (7) chosen becomes
    // 0x0701.
    connect(m_reduction, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_values.gifCode = (m_values.gifCode & 0xFF) | ((std::max(0, index) & 0xFF) << 8);
    });
    connect(m_pngBar, &QSlider::valueChanged, this, [this](int position) {
        m_values.pngLevel = position;
        showLabels();
    });
    connect(m_j2kBar, &QSlider::valueChanged, this, [this](int position) {
        m_values.j2kQuality = position;
        showLabels();
    });
    // One helper serves the check boxes that map to a bool. The slot copies the member pointer, so
    // it stays usable after this function has returned.
    const auto flag = [this](QCheckBox* box, bool Settings::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { m_values.*field = on; });
    };
    flag(m_lossless, &Settings::j2kLossless);
    flag(m_overwrite, &Settings::overwrite);
    flag(m_exif, &Settings::exif);
    flag(m_shellPreview, &Settings::useShellPreview);
    flag(m_photoshopFirst, &Settings::exifPhoto);
    flag(m_fileIcon, &Settings::fileIcon);
    flag(m_folderDrag, &Settings::folderDrag);
    flag(m_exifOrient, &Settings::exifOrient);
    flag(m_autoOrient, &Settings::autoOrient);
    // Both colours are stored as the box holds them, with no red and blue swap; FormShow() puts
    // them back the same way.
    connect(m_selectColour, &TColourBox::changed, this, [this](std::int32_t v) { m_values.selectColour = v; });
    connect(m_backColour, &TColourBox::changed, this, [this](std::int32_t v) { m_values.backColour = v; });
    connect(m_width, &QSpinBox::valueChanged, this, [this](int v) { m_values.thumbWidth = v; });
    connect(m_height, &QSpinBox::valueChanged, this, [this](int v) { m_values.thumbHeight = v; });
    connect(m_ok, &QPushButton::clicked, this, &TConvertset::OKClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the bars and not m_values, so the texts match what is on view even where a stored value
// differs, as with a JPEG 2000 quality of 0.
void TConvertset::showLabels()
{
    m_jpegLabel->setText(qtr("화질: ") + QString::number(m_jpegBar->value()));
    m_pngLabel->setText(qtr("압축 레벨 : ") + QString::number(m_pngBar->value()));
    m_j2kLabel->setText(qtr("화질: ") + QString::number(m_j2kBar->value()));
}

void TConvertset::FormShow()
{
    // These two repairs change the record itself, so OK saves the repaired values even if the user
    // touches nothing.
    m_values.jpegQuality = std::clamp(m_values.jpegQuality, 1, 100);
    m_values.gifCode = repairedGifCode(m_values.gifCode);

    // The controls show the fields without writing back into them: a value
    // beyond a control's range (a size of 500) stays as stored until edited.
    const QList<QWidget*> controls = {m_jpegBar, m_dither, m_reduction, m_tiff, m_pngBar, m_lossless,
                                      m_j2kBar, m_overwrite, m_selectColour, m_backColour, m_width, m_height,
                                      m_exif, m_shellPreview, m_photoshopFirst, m_fileIcon, m_viewSampling,
                                      m_workSampling, m_folderDrag, m_exifOrient, m_autoOrient};
    // A control that is filled below must be in this list. Otherwise a stored width of 500 would
    // come back from the spin box as 300 and overwrite the field.
    for (QWidget* w : controls)
        w->blockSignals(true);
    m_pngBar->setValue(m_values.pngLevel);
    // The codec writes JPEG 2000 at 80 when the stored quality is outside
    // 1..100 (a new user's 0): the bar shows that rather than 1.
    const bool j2kInRange = m_values.j2kQuality >= 1 && m_values.j2kQuality <= 100;
    // Only the bar shows 80 for a stored 0; the field remains 0 until the bar is moved.
    m_j2kBar->setValue(j2kInRange ? m_values.j2kQuality : kJ2kDefaultQuality);
    m_jpegBar->setValue(m_values.jpegQuality);
    m_lossless->setChecked(m_values.j2kLossless);
    // The repaired code keeps both indexes within their lists, so neither is left without a
    // selection.
    m_dither->setCurrentIndex(gifDitherIndex(m_values.gifCode));
    m_reduction->setCurrentIndex(m_values.gifCode >> 8);
    m_overwrite->setChecked(m_values.overwrite);
    // Normally the bar's slot updates the edit, but its signal is blocked here.
    m_jpegEdit->showNumber(m_values.jpegQuality);
    // The list has five entries, so a stored 7 shows no selection instead of a wrong item.
    m_tiff->setCurrentIndex(m_values.tiffCompression >= 0 && m_values.tiffCompression < m_tiff->count()
                                ? m_values.tiffCompression
                                : -1);
    m_selectColour->setValue(m_values.selectColour);
    m_backColour->setValue(m_values.backColour);
    m_width->setValue(m_values.thumbWidth);
    m_height->setValue(m_values.thumbHeight);
    m_exif->setChecked(m_values.exif);
    m_photoshopFirst->setChecked(m_values.exifPhoto);
    m_shellPreview->setChecked(m_values.useShellPreview);
    m_fileIcon->setChecked(m_values.fileIcon);
    m_maxImage->setText(QString::number(m_values.maxImage));
    // Kinds 0 to 5 have an entry; other values leave the list without selection.
    const auto kernelIndex = [](int kind) { return kind >= 0 && kind < 6 ? kind : -1; };
    m_viewSampling->setCurrentIndex(kernelIndex(m_values.sampleMode));
    m_workSampling->setCurrentIndex(kernelIndex(m_values.sampleModeW));
    m_folderDrag->setChecked(m_values.folderDrag);
    m_exifOrient->setChecked(m_values.exifOrient);
    m_autoOrient->setChecked(m_values.autoOrient);
    for (QWidget* w : controls)
        w->blockSignals(false);
    // The bars moved silently, so their captions have to be written by hand.
    showLabels();
}

void TConvertset::OKClick()
{
    // Unlike the TIFF list below, a sampling list without selection is stored as 0, replacing an
    // unknown kind.
    m_values.sampleMode = std::max(0, m_viewSampling->currentIndex());
    m_values.sampleModeW = std::max(0, m_workSampling->currentIndex());
    // A TIFF list without selection (a stored index it does not have) keeps the value.
    if (m_tiff->currentIndex() >= 0)
        m_values.tiffCompression = m_tiff->currentIndex();
    // Works on the fields, not on the spin boxes, so a stored 500 that was never edited survives,
    // while a 0 is raised to kMinThumbSide.
    m_values.thumbWidth = std::max(kMinThumbSide, m_values.thumbWidth);
    m_values.thumbHeight = std::max(kMinThumbSide, m_values.thumbHeight);
    // Saving comes after the last changes to m_values and before accept(), so the file is written
    // by the time the caller sees the dialog accepted.
    SaveINI();
    accept();
}

// Writes the whole record to the file named by m_ini; with an empty name nothing is written and
// the values live only in m_values.
void TConvertset::SaveINI()
{
    // A file that cannot be written is not announced: the values still apply
    // for this run.
    if (!m_ini.empty())
        (void)saveDialogSettings(m_ini, m_values);
}

void TConvertset::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. Filling the controls again then would reset the TIFF and sampling lists, whose
    // choices are not in m_values before OK.
    if (!event->spontaneous()) {
        FormShow();
        if (QWidget* owner = parentWidget()) {
            // Centred over the main window.
            const QRect frame = owner->frameGeometry();
            // Half the dialog's size is taken off the centre: a frame centred on (700, 500) puts a
            // dialog of 600 x 400 at (400, 300).
            move(frame.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QDialog::showEvent(event);
}

void TConvertset::paintEvent(QPaintEvent*)
{
    // A white panel with rounded corners and a grey border; the caption at its top left.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so the rectangle moves in by half its width, 1 pixel for
    // a border of 2. Without that the outer half would fall outside the window and be cut off.
    const QRectF panel = QRectF(rect()).adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0, -kBorderWidth / 2.0,
                                                 -kBorderWidth / 2.0);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), kBorderWidth));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(panel, kCornerRadius, kCornerRadius);
    QFont captionFont = font();
    captionFont.setBold(true);
    painter.setFont(captionFont);
    painter.setPen(Qt::black);
    // A frameless window gets no title bar from the system, so the title is drawn here, in the
    // strip that the layout's top margin keeps free.
    painter.drawText(QRect(12, 4, width() - 24, kCaptionHeight), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
}

}  // namespace vantelo
