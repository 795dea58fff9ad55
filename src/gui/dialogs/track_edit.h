// A track bar and the spin edit that shows its value: the edit is typed into
// freely and confirmed with Enter, Esc or by leaving it; the bar holds the value.
#pragma once

#include <QAbstractSpinBox>
#include <QObject>

#include <functional>
#include <optional>

class QSlider;
class QTimer;

namespace vantelo {

/// An edit box with up/down arrows whose text is only read when the owner
/// asks; any text may be typed. Enter and Esc are kept from the dialog (they
/// neither press OK nor close it).
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    /// The arrows' step and limits, in the edit's own units.
    void setStepLimits(double minimum, double maximum, double step);
    /// The number the text holds; nothing when it is not one.
    std::optional<double> number() const;
    /// The arrows step from this when the text is not a number.
    std::function<double()> fallback;
    /// Integers only (a text with a fraction is not a number).
    bool integerOnly = false;
    /// Formats a value as the edit shows it.
    std::function<QString(double)> format;

    /// The text, as typed or as written by setEditText.
    QString editText() const;
    /// Writes the text (it then counts as unchanged by the user).
    void setEditText(const QString& text);
    void selectText();
    /// True when the user changed the text since it was last written.
    bool changedByUser() const;

    void stepBy(int steps) override;
    /// Wide enough for the formatted limits.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void keyTyped();
    void enterPressed();
    void escapePressed();
    /// Focus left after the user changed the text.
    void leftChanged();
    void stepped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    StepEnabled stepEnabled() const override;

private:
    double m_minimum = 0;
    double m_maximum = 0;
    double m_step = 1;
};

/// Binds a track bar to its edit. The edit shows position / scale; a
/// confirmed edit value is clamped to the edit's range and moves the bar to
/// round(value x scale). onMoved runs for every new position and for every
/// confirmed value (it writes the job field and restarts the refresh timer).
class TrackEdit : public QObject {
    Q_OBJECT

public:
    TrackEdit(QSlider* bar, SpinEdit* edit, double scale, double editMinimum, double editMaximum, double step,
              std::function<QString(double)> format, QTimer* refresh, QObject* parent = nullptr);

    /// Writes the job field of a position and restarts the refresh timer.
    std::function<void(int position)> onMoved;
    /// Select the edit's text when the bar moves.
    bool selectOnMove = false;

    QSlider* bar() const { return m_bar; }
    SpinEdit* edit() const { return m_edit; }
    /// The edit's text for a position.
    QString textFor(int position) const;

    /// The three ways a typed value is confirmed.
    void confirm(bool select);
    void restore();

private:
    void barMoved(int position);
    void stepped();
    int positionFor(double value) const;

    QSlider* m_bar;
    SpinEdit* m_edit;
    double m_scale;
    double m_minimum;
    double m_maximum;
    std::function<QString(double)> m_format;
    QTimer* m_refresh;
};

/// The shortest decimal text of a number (45.5, 45, 0.07).
QString shortestText(double value);
/// Two decimals (1.00).
QString twoDecimals(double value);
/// An integer.
QString integerText(double value);

}  // namespace vantelo
