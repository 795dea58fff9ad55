// What the windows do with an exception they stop instead of passing it on:
// they say what failed, in the log or to the user.
#pragma once

#include <QString>

namespace vantelo {

/// Inside a catch block: the exception being handled as a text (its what(),
/// or "unknown error" for anything else).
QString caughtMessage();

/// Inside a catch block: logs a warning "<what failed>: <caughtMessage()>".
void warnCaught(const char* whatFailed);

}  // namespace vantelo
