// The slide-show set-up dialog (the interval in tenths of a second) and the
// rule that says when a running show steps on.
#include "viewer/frmsetupSlideDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/translate.h"

namespace vantelo {

namespace {

// A spin box whose text is shown but never typed into: only the arrows (and
// the keys and wheel that press them) change the value.
class ArrowOnlySpinBox : public QSpinBox {
public:
    explicit ArrowOnlySpinBox(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
};

}  // namespace

bool slideStepDue(int ticks, int interval)
{
    // nearbyint in the default rounding mode rounds halves to even: with
    // interval 200, 199 ticks give 99.5, which rounds to 100.
    const double share = double(ticks) * 100.0 / double(std::max(interval, 1));
    return std::nearbyint(share) >= 100.0;
}

TSetUpSlideDlg::TSetUpSlideDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(qtr("슬라이드 설정"));

    auto* caption = new QLabel(qtr("슬라이드 시간"), this);
    m_spin = new ArrowOnlySpinBox(this);
    m_spin->setRange(kMinSlideInterval, kMaxSlideInterval);
    m_spin->setSingleStep(1);
    m_spin->setValue(10);
    m_gauge = new QSlider(Qt::Horizontal, this);
    m_gauge->setRange(kMinSlideInterval, kMaxSlideInterval);
    m_gauge->setValue(10);
    m_gauge->setMinimumWidth(160);
    auto* unit = new QLabel(qtr("(1/10 초)"), this);
    connect(m_spin, &QSpinBox::valueChanged, m_gauge, &QSlider::setValue);
    connect(m_gauge, &QSlider::valueChanged, m_spin, &QSpinBox::setValue);

    m_ok = new QPushButton(qtr("확인(&O)"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(qtr("취소(&C)"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(m_spin);
    valueRow->addWidget(m_gauge, 1);
    valueRow->addWidget(unit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addLayout(valueRow);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TSetUpSlideDlg::interval() const
{
    return m_spin->value();
}

void TSetUpSlideDlg::setInterval(int tenths)
{
    m_spin->setValue(std::clamp(tenths, kMinSlideInterval, kMaxSlideInterval));
}

}  // namespace vantelo
