// A track bar and the spin edit that shows its value.
#include "dialogs/track_edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vantelo {

// Couples a slider, which holds whole positions, to an edit that shows the position divided by a
// scale, so fractions can be set on an integer bar. SpinEdit parses its text, steps it and signals
// what the user did, but leaves checking typed numbers to its owner. TrackEdit is such an owner:
// it turns a confirmed or stepped text into a position and moves the bar, whose change signal
// rewrites the text and calls onMoved. The bar thus holds the accepted value, and the text may
// differ from it only while the user types.
QString shortestText(double value)
{
    if (value == 0)
        value = 0;  // no "-0"
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

QString integerText(double value) { return QString::number(std::llround(value)); }

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setKeyboardTracking(false);
}

// Bounds the arrows and the width hint, not typed text. The step must not be 0, since stepBy()
// divides by it, and the limits should be multiples of it, since rounding follows the clamp.
void SpinEdit::setStepLimits(double minimum, double maximum, double step)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
}

QString SpinEdit::editText() const { return lineEdit()->text(); }

// setText() also clears the modified flag, so text written by the program does not count as the
// user's change when focus leaves.
void SpinEdit::setEditText(const QString& text) { lineEdit()->setText(text); }

void SpinEdit::selectText() { lineEdit()->selectAll(); }

bool SpinEdit::changedByUser() const { return lineEdit()->isModified(); }

std::optional<double> SpinEdit::number() const
{
    const QString text = editText().trimmed();
    bool ok = false;
    if (integerOnly) {
        const int value = text.toInt(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    // The C locale comes first because the formatters write a decimal point: "1.234" stays 1.234
    // even where the point separates thousands.
    double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        value = QLocale().toDouble(text, &ok);  // a decimal comma where the locale writes one
    // "inf" and "nan" parse successfully but cannot become a slider position.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void SpinEdit::stepBy(int steps)
{
    double value = number().value_or(fallback ? fallback() : m_minimum);
    value = std::clamp(value + steps * m_step, m_minimum, m_maximum);
    // Steps of a hundredth land on hundredths, not on 0.30000000000000004.
    value = std::nearbyint(value / m_step) * m_step;
    // The text is written before the signal, because the receivers read it back through number().
    setEditText(format ? format(value) : shortestText(value));
    selectText();
    emit stepped();
}

QSize SpinEdit::sizeHint() const
{
    QSize size = QAbstractSpinBox::sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // The widest text a value can have: the limits, and a step inside each,
    // which carries the decimals ("399.99", "-179.99").
    int text = 0;
    for (const double value : {m_minimum, m_maximum, m_minimum + m_step, m_maximum - m_step})
        text = std::max(text, metrics.horizontalAdvance(format ? format(value) : shortestText(value)));
    // One digit's width is added as room to spare.
    size.rwidth() += text + metrics.horizontalAdvance(QLatin1Char('0'));
    return size;
}

QSize SpinEdit::minimumSizeHint() const { return sizeHint(); }

QValidator::State SpinEdit::validate(QString&, int&) const
{
    return QValidator::Acceptable;  // the owner reads the text when it is confirmed
}

// Both arrows stay enabled at the limits; stepBy() does the clamping.
QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Sent before the key is handled: TrackEdit stops the refresh on it, and a confirmation that
    // follows can start it again. The other order would cancel that refresh.
    emit keyTyped();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted so that the key does not go on to the dialog, where it could press the default
        // button or close the window.
        event->accept();
        emit enterPressed();
        return;
    case Qt::Key_Escape:
        event->accept();
        emit escapePressed();
        return;
    default:
        QAbstractSpinBox::keyPressEvent(event);
    }
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Read before the base class handles the event, so nothing it does to the edit can alter the
    // answer.
    const bool changed = changedByUser();
    QAbstractSpinBox::focusOutEvent(event);
    if (changed)
        emit leftChanged();
}

// The bar needs its range and value beforehand, as the first text comes from it. The refresh timer
// may be null.
TrackEdit::TrackEdit(QSlider* bar, SpinEdit* edit, double scale, double editMinimum, double editMaximum, double step,
                     std::function<QString(double)> format, QTimer* refresh, QObject* parent)
    : QObject(parent), m_bar(bar), m_edit(edit), m_scale(scale), m_minimum(editMinimum), m_maximum(editMaximum),
      m_format(std::move(format)), m_refresh(refresh)
{
    m_edit->setStepLimits(editMinimum, editMaximum, step);
    m_edit->format = m_format;
    m_edit->fallback = [this] { return m_bar->value() / m_scale; };
    m_edit->integerOnly = scale == 1 && step == 1;
    m_edit->setEditText(textFor(m_bar->value()));
    connect(m_bar, &QSlider::valueChanged, this, &TrackEdit::barMoved);
    connect(m_edit, &SpinEdit::keyTyped, this, [this] {
        if (m_refresh)
            m_refresh->stop();  // typing does not redraw until the value is confirmed
    });
    connect(m_edit, &SpinEdit::enterPressed, this, [this] { confirm(true); });
    connect(m_edit, &SpinEdit::escapePressed, this, &TrackEdit::restore);
    connect(m_edit, &SpinEdit::leftChanged, this, [this] {
        if (m_refresh)
            m_refresh->stop();
        confirm(false);
    });
    connect(m_edit, &SpinEdit::stepped, this, &TrackEdit::stepped);
}

QString TrackEdit::textFor(int position) const { return m_format(position / m_scale); }

int TrackEdit::positionFor(double value) const
{
    // Rounding absorbs binary error: 0.29 * 100 comes out just under 29 and would truncate to 28.
    const double position = std::nearbyint(value * m_scale);
    return int(std::clamp(position, double(m_bar->minimum()), double(m_bar->maximum())));
}

// Runs for drags and for setValue() from confirm() and stepped() alike, so a changed position
// reaches the text and the owner by one path.
void TrackEdit::barMoved(int position)
{
    m_edit->setEditText(textFor(position));
    if (selectOnMove)
        m_edit->selectText();
    if (onMoved)
        onMoved(position);
}

void TrackEdit::confirm(bool select)
{
    // Unreadable text falls back to the bar's value; 500 in an edit limited to 400 becomes 400.
    const double value = std::clamp(m_edit->number().value_or(m_bar->value() / m_scale), m_minimum, m_maximum);
    const int position = positionFor(value);
    if (position != m_bar->value()) {
        m_bar->setValue(position);  // its move writes the edit and the job
    } else {
        // The same position: the job already holds it, but a key stopped the
        // refresh that may still have been due.
        m_edit->setEditText(textFor(position));
        if (onMoved)
            onMoved(position);
    }
    if (select)
        m_edit->selectText();
}

// Typing does not move the bar, so its value is still the last accepted one.
void TrackEdit::restore()
{
    m_edit->setEditText(textFor(m_bar->value()));
    m_edit->selectText();
}

void TrackEdit::stepped()
{
    const std::optional<double> value = m_edit->number();
    const int position = positionFor(std::clamp(value.value_or(m_bar->value() / m_scale), m_minimum, m_maximum));
    // When the bar moves, barMoved() rewrites the text and so drops the selection stepBy() made,
    // unless selectOnMove is set.
    if (position != m_bar->value())
        m_bar->setValue(position);
}

}  // namespace vantelo
