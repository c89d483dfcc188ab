#pragma once

#include <QString>

namespace yomibako::calendar {

// The first text of every selection list, and the weekly playlist's file name.
inline QString WeeklyLabel() { return QStringLiteral("今週のこころ"); }

} // namespace yomibako::calendar
