// The rounded-corner dialog.
#include "dialogs/blendround.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "common/colour_box.h"
#include "common/colours.h"
#include "common/translate.h"
#include "dialogs/layer_preview.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {

namespace {

// Edits the rounded-corner settings and previews them on the job's first file. A changed control
// restarts the refresh timer of the base dialog, which gets the operation from previewEffect() and
// hands the result to showPreview(). The controls hold the current settings: shownParams() reads
// them for the preview and again on OK, when they are copied into the job.
constexpr const char* kCornerCaptions[4] = {"왼쪽위", "오른쪽위", "왼쪽아래", "오른쪽아래"};

// The colour boxes keep 0x00BBGGRR, the operation 0xRRGGBB.
std::uint32_t rgbOfBox(const TColourBox* box)
{
    // The swap turns red, 0x0000FF in the box, into 0xFF0000 for the operation.
    return swapRedBlue(std::uint32_t(box->value()));
}

}  // namespace

TFormBlendRound::TFormBlendRound(QWidget* owner, ConversionJob& job) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TFormBlendRound"));
    setWindowTitle(qtr("라운드 모서리"));
    // The job's corners, radius and border width go back to the defaults that the controls below
    // start with. The job's colours are left alone until accept() writes the full set.
    const RoundCornerParams defaults;
    job.roundCorner.cutTopLeft = job.roundCorner.cutTopRight = true;
    job.roundCorner.cutBottomLeft = job.roundCorner.cutBottomRight = true;
    job.roundCorner.radius = defaults.radius;
    job.roundCorner.borderWidth = defaults.borderWidth;

    auto* parameters = new QWidget(this);
    auto* row = new QHBoxLayout(parameters);
    row->setContentsMargins(0, 0, 0, 0);

    auto* cornerGroup = new QGroupBox(qtr(" 자를 부분 선택 "), parameters);
    auto* cornerGrid = new QGridLayout(cornerGroup);
    // The index is also the Corner value that shownParams() uses, so the captions must keep the
    // enum's order: i = 2 is BottomLeft and lands in row 1, column 0.
    for (int i = 0; i < 4; ++i) {
        auto* check = new QCheckBox(qtr(kCornerCaptions[i]), cornerGroup);
        check->setObjectName(QStringLiteral("cornerCheck%1").arg(i));
        check->setChecked(true);
        cornerGrid->addWidget(check, i / 2, i % 2);
        connect(check, &QCheckBox::toggled, this, &TFormBlendRound::restartRefresh);
        m_corners[std::size_t(i)] = check;
    }
    row->addWidget(cornerGroup);

    auto* sizes = new QGroupBox(parameters);
    auto* grid = new QGridLayout(sizes);
    const auto addSlider = [&](int line, const char* caption, int value, QSlider*& bar, QLabel*& label,
                               const char* colourCaption, std::int32_t colour, TColourBox*& box) {
        label = new QLabel(sizes);
        bar = new QSlider(Qt::Horizontal, sizes);
        bar->setRange(0, kMaxCornerRadius);
        // The value is set before the signal is connected, so building the dialog starts no
        // refresh.
        bar->setValue(value);
        label->setText(qtr(caption).arg(value));
        // The slot outlives this helper, so it copies the label and caption pointers instead of
        // referring to the helper's parameters. A translated caption must keep its %1, where the
        // number goes.
        connect(bar, &QSlider::valueChanged, this, [this, label, caption](int position) {
            label->setText(qtr(caption).arg(position));
            restartRefresh();
        });
        box = new TColourBox(sizes);
        box->setValue(colour);
        connect(box, &TColourBox::changed, this, &TFormBlendRound::restartRefresh);
        grid->addWidget(label, line, 0);
        grid->addWidget(bar, line, 1);
        grid->addWidget(new QLabel(qtr(colourCaption), sizes), line, 2);
        grid->addWidget(box, line, 3);
    };
    // Black and white read the same in both byte orders, so these start colours need no swap.
    addSlider(0, "반지름: %1", defaults.radius, m_radius, m_radiusLabel, "배경색", 0x000000, m_cornerColour);
    addSlider(1, "외곽두께: %1", defaults.borderWidth, m_border, m_borderLabel, "외곽색", 0xFFFFFF, m_borderColour);
    m_radius->setObjectName(QStringLiteral("radiusBar"));
    m_border->setObjectName(QStringLiteral("borderBar"));
    // Replaces the radius range that addSlider gave this bar. If the value had to move into the
    // new range, the connected slot would correct the label too.
    m_border->setRange(kMinBorderWidth, kMaxBorderWidth);
    grid->setColumnStretch(1, 1);
    row->addWidget(sizes, 1);

    QGroupBox* format = makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 저장"));
    m_keep32 = new QCheckBox(qtr("32비트 저장"), format);
    m_keep32->setObjectName(QStringLiteral("keep32Check"));
    format->layout()->addWidget(m_keep32);
    // The box already has its new state when toggled is sent, so keeps32Bit() answers with it
    // during both calls.
    connect(m_keep32, &QCheckBox::toggled, this, [this] {
        updateResultForm();
        resultFormChanged();
    });

    m_preview = new LayerPreview(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    layoutFrame(m_preview, controlsRow(parameters, format));

    // The operation runs on the full-size picture; the view shrinks the result.
    setPreviewMode({.fullSizeSource = true});
    // Comes last, when the preview mode is set and the controls that shownParams() reads without a
    // null check exist.
    loadPreviewSource();
}

RoundCornerParams TFormBlendRound::shownParams() const
{
    RoundCornerParams p;
    p.radius = m_radius->value();
    p.borderWidth = m_border->value();
    p.borderColour = rgbOfBox(m_borderColour);
    p.cornerColour = rgbOfBox(m_cornerColour);
    p.cutTopLeft = m_corners[TopLeft]->isChecked();
    p.cutTopRight = m_corners[TopRight]->isChecked();
    p.cutBottomLeft = m_corners[BottomLeft]->isChecked();
    p.cutBottomRight = m_corners[BottomRight]->isChecked();
    return p;
}

void TFormBlendRound::refreshPreview() { refreshNow(); }

PreviewEffect TFormBlendRound::previewEffect()
{
    // The settings are copied into the returned function, so a control moved afterwards does not
    // change an effect already handed out.
    return [params = shownParams()](const Bitmap& source) {
        auto result = RoundCornerImage(source, params);
        return result ? std::move(*result) : Bitmap();  // empty: the previous preview stays
    };
}

void TFormBlendRound::showPreview(Bitmap picture)
{
    // The reduction works on the picture in place and must come before the move, which leaves the
    // local picture without its content.
    reduceAsResult(picture);
    m_preview->setTarget(std::move(picture), false);
}

// The constructor calls makeFormatGroup() before it creates the box; until the box exists the
// answer is false.
bool TFormBlendRound::keeps32Bit() const { return m_keep32 && m_keep32->isChecked(); }

void TFormBlendRound::accept()
{
    // A refresh still waiting is dropped, since the dialog is about to close.
    refreshTimer().stop();
    job().roundCorner = shownParams();
    job().keep32Bit = m_keep32->isChecked();
    TEffectDialog::accept();
}

}  // namespace vantelo
