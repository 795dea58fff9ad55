// The quarter-turn and flip dialog.
#include "dialogs/turnFlipDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "common/translate.h"
#include "ops/turns.h"

namespace vantelo {

namespace {

// The list's entries in the order of the operation codes 2..5.
constexpr OperationKind kKinds[] = {OperationKind::TurnLeft, OperationKind::TurnRight, OperationKind::FlipH,
                                    OperationKind::FlipV};
// Runs parallel to kKinds and to the list's captions: entry i means the same turn in all three. A
// kind added to one has to go at the same place in the others.
constexpr TurnKind kTurns[] = {TurnKind::Left, TurnKind::Right, TurnKind::FlipH, TurnKind::FlipV};

// Gives the place of a kind in kKinds, so FlipH gives 2, or -1 for an operation that is not in the
// list. The constructor and applyEffect() both replace -1 before an index is used.
int entryOf(OperationKind kind)
{
    for (int i = 0; i < int(std::size(kKinds)); ++i)
        if (kKinds[i] == kind)
            return i;
    return -1;
}

}  // namespace

TTurnFlipDlg1::TTurnFlipDlg1(QWidget* owner, ConversionJob& job) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TTurnFlipDlg1"));
    setWindowTitle(qtr("90도 회전 / 뒤집기"));
    if (entryOf(job.operation) < 0)
        job.operation = OperationKind::TurnLeft;

    auto* settings = new QGroupBox(qtr(" 설정 "), this);
    auto* settingsLayout = new QHBoxLayout(settings);
    settingsLayout->addWidget(new QLabel(qtr(" 효과 종류 "), settings));
    m_kind = new QComboBox(settings);
    m_kind->setObjectName(QStringLiteral("kindList"));
    for (const char* caption : {"반시계 90도 회전", "시계 90도 회전", "좌우 뒤집기", "상하 뒤집기"})
        m_kind->addItem(qtr(caption));
    // Selected before the signal is connected, so filling the list neither overwrites
    // job.operation nor restarts the refresh.
    m_kind->setCurrentIndex(entryOf(job.operation));
    settingsLayout->addWidget(m_kind, 1);
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        refreshTimer().stop();
        // The index is -1 when the list has no current entry; turn left stands in for it.
        this->job().operation = index >= 0 && index < int(std::size(kKinds)) ? kKinds[index] : OperationKind::TurnLeft;
        restartRefresh();
    });
    // The preview is turned at once.
    QGroupBox* format = makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 저장"), qtr(" 파일 형식 "));
    openFrame(controlsRow(settings, format));
}

bool TTurnFlipDlg1::applyEffect(Bitmap& picture)
{
    // An operation outside the list is shown as entry 0, turn left, the same default the
    // constructor writes.
    const int entry = entryOf(job().operation);
    if (!turnInPlace(picture, kTurns[entry < 0 ? 0 : entry]))
        return false;
    // A turned picture can be too high for the area: fit it again.
    return reduceToArea(picture);
}

}  // namespace vantelo
