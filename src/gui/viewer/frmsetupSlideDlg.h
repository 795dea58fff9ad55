// The slide-show set-up dialog (the interval in tenths of a second) and the
// rule that says when a running show steps on.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vantelo {

/// The shortest and longest slide interval, in tenths of a second.
inline constexpr int kMinSlideInterval = 1;
inline constexpr int kMaxSlideInterval = 1200;

/// True when a show with this interval (tenths of a second) steps on after
/// `ticks` ticks of 100 ms: round(ticks x 100 / interval), ties to even, is
/// 100 or more. An interval below 1 counts as 1.
bool slideStepDue(int ticks, int interval);

/// "슬라이드 설정": asks for the slide interval. The value changes only by the
/// spin box's arrows and the gauge beside it; its text cannot be typed into.
class TSetUpSlideDlg : public QDialog {
    Q_OBJECT

public:
    explicit TSetUpSlideDlg(QWidget* owner = nullptr);

    /// The interval shown, 1..1200 (values outside are clamped).
    int interval() const;
    void setInterval(int tenths);

    /// The controls, for the tests.
    QSpinBox* spinBox() const { return m_spin; }
    QSlider* gauge() const { return m_gauge; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QSpinBox* m_spin;
    QSlider* m_gauge;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

}  // namespace vantelo
