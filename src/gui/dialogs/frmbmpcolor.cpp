// The colour dialog.
#include "dialogs/frmbmpcolor.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>

#include "common/translate.h"
#include "dialogs/track_edit.h"

namespace vantelo {

namespace {

// Each table row becomes a label, slider and number edit bound to one field of the job's colour
// parameters. Moving a slider writes its field and restarts the refresh timer; the refresh then
// calls applyEffect, which reads those same parameters, so the job is the only state shared
// between controls and preview.
struct ColourRow {
    const char* label;
    int minimum;
    int maximum;
    int ColourParams::*field;
    int offset;  // field = position + offset
};
// Saturation is shown from -255 and stored from 0 (255 keeps the colours).
constexpr ColourRow kRows[] = {
    {"명암대비", kMinContrast, kMaxContrast, &ColourParams::contrast, 0},
    {"밝기", kMinBrightness, kMaxBrightness, &ColourParams::brightness, 0},
    {"색농도", kMinSaturation - 255, kMaxSaturation - 255, &ColourParams::saturation, 255},
};

}  // namespace

TbmpColordlg::TbmpColordlg(QWidget* owner, ConversionJob& job, PhotoDisplay display) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TbmpColordlg"));
    // Has to come before openFrame, which loads the first file and turns it as chosen here.
    setColourOnly(display);
    setWindowTitle(qtr("색감 변경"));
    job.overrideExtension = kDefaultEffectExtension;
    // The reset precedes the loop because each slider takes its start position from these fields.
    job.colour = ColourParams{};  // the identity: the first preview is the picture itself

    auto* group = new QGroupBox(qtr(" 색감 "), this);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < int(std::size(kRows)); ++i) {
        const ColourRow& r = kRows[i];
        auto* bar = new QSlider(Qt::Horizontal, group);
        bar->setRange(r.minimum, r.maximum);
        bar->setTickPosition(QSlider::NoTicks);
        // Inverse of the mapping in onMoved: a stored saturation of 255 puts the bar at 255 - 255
        // = 0.
        bar->setValue(job.colour.*r.field - r.offset);
        auto* edit = new SpinEdit(group);
        edit->setObjectName(QStringLiteral("colourEdit%1").arg(i));
        grid->addWidget(new QLabel(qtr(r.label), group), i, 0);
        grid->addWidget(bar, i, 1);
        grid->addWidget(edit, i, 2);
        m_rows[std::size_t(i)] = new TrackEdit(bar, edit, 1, r.minimum, r.maximum, 1, integerText, &refreshTimer(), this);
        // Holding r by reference is sound because kRows has static storage and outlives the
        // dialog.
        m_rows[std::size_t(i)]->onMoved = [this, &r](int position) {
            this->job().colour.*r.field = position + r.offset;
            restartRefresh();
        };
    }
    grid->setColumnStretch(1, 1);
    // Comes last: it draws the first preview, which needs the parameters and controls set up
    // above.
    openFrame(controlsRow(group, makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 변환"))));
}

QSlider* TbmpColordlg::bar(Row row) const { return m_rows[std::size_t(row)]->bar(); }

SpinEdit* TbmpColordlg::edit(Row row) const { return m_rows[std::size_t(row)]->edit(); }

bool TbmpColordlg::applyEffect(Bitmap& picture)
{
    adjustColour(picture, job().colour);
    return true;
}

}  // namespace vantelo
