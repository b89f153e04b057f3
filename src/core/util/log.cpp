#include "core/util/log.h"

#include <QDebug>

namespace rododav::log {

namespace {
    QString line(const char* component, const QString& message)
    {
        return QStringLiteral("[%1] %2").arg(QLatin1String(component), message);
    }
} // namespace

void info(const char* component, const QString& message)
{
    qInfo().noquote() << line(component, message);
}

void warning(const char* component, const QString& message)
{
    qWarning().noquote() << line(component, message);
}

void error(const char* component, const QString& message)
{
    // Errors go out as warnings: qCritical is reserved for the toolkit's own
    // reports, which the crash reporter records.
    qWarning().noquote() << line(component, message);
}

} // namespace rododav::log
