#pragma once

#include <QString>

namespace rododav {

// One line per event, "[Component] message", through Qt's logging so tests can
// capture it with a message handler. Never pass tokens, passwords, bodies or frames.
namespace log {
    void info(const char* component, const QString& message);
    void warning(const char* component, const QString& message);
    void error(const char* component, const QString& message);
} // namespace log

} // namespace rododav
