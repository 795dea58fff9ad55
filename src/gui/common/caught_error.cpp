// What the windows do with an exception they stop.
#include "common/caught_error.h"

#include <QtGlobal>

#include <exception>

namespace vantelo {

QString caughtMessage()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void warnCaught(const char* whatFailed)
{
    qWarning("%s: %s", whatFailed, qPrintable(caughtMessage()));
}

}  // namespace vantelo
