// What a long image operation may ask of whoever runs it: to pause between its
// steps (so a window stays responsive) and whether it should stop. The
// conversion worker answers; a dialog's preview passes none.
#pragma once

namespace vantelo {

class OperationControl {
public:
    virtual ~OperationControl() = default;
    /// Sleeps for the runner's pause (nothing when it has none); a stop request
    /// ends the sleep early.
    virtual void pause(int milliseconds) = 0;
    /// True once the runner has been asked to stop.
    virtual bool stopRequested() const = 0;
};

/// The control's pause; nothing without a control.
inline void pauseFor(OperationControl* control, int milliseconds)
{
    if (control)
        control->pause(milliseconds);
}

/// True when a control is given and it has been asked to stop.
inline bool stopRequested(const OperationControl* control) { return control && control->stopRequested(); }

}  // namespace vantelo
