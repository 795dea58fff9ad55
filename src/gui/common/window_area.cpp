// Windows inside the work area, frame included.
#include "common/window_area.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace vantelo {
namespace {

constexpr int kBorderAllowance = 4;  // a frame's border, each side

}  // namespace

QMargins frameAllowance(const QWidget* window)
{
    const QRect frame = window->frameGeometry(), client = window->geometry();
    // Both rectangles are equal until the window has a frame, which makes all four margins 0.
    const QMargins real(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * kBorderAllowance;
    // The larger value wins on each side: with no frame yet and a style title bar of 24, the top
    // margin is 24 + 2 * 4 = 32 and the others are 4.
    return QMargins(std::max(real.left(), kBorderAllowance), std::max(real.top(), titleBar),
                    std::max(real.right(), kBorderAllowance), std::max(real.bottom(), kBorderAllowance));
}

QRect clientWorkArea(const QScreen* screen, const QWidget* window)
{
    return screen->availableGeometry().marginsRemoved(frameAllowance(window));
}

void coverWorkArea(QWidget* window, const QWidget* owner)
{
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // setGeometry places the client area without its frame, hence the reduced rectangle; with no
    // screen the window stays as it is.
    if (screen)
        window->setGeometry(clientWorkArea(screen, window));
}

}  // namespace vantelo
