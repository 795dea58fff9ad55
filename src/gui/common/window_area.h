// Keeping windows, frame included, inside the screen's work area.
#pragma once

#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace vantelo {

/// The room a window manager's frame takes around a window: its real frame
/// once the window has one, else a title bar above and borders at the sides
/// and below (a window that has not shown yet has no frame to measure).
QMargins frameAllowance(const QWidget* window);

/// The largest client rectangle whose frame lies inside the work area.
QRect clientWorkArea(const QScreen* screen, const QWidget* window);

/// Lays a window over the work area of its owner's screen (else the primary
/// screen), frame included.
void coverWorkArea(QWidget* window, const QWidget* owner);

}  // namespace vantelo
