#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rododav {

// Readers of the Linux /proc files that the process backends use. Pure, so
// they are tested on fixtures.
namespace proc_stat {

    // utime + stime (fields 14 and 15, in clock ticks) of a /proc/<pid>/stat
    // line. The command name (field 2) is in parentheses and may itself hold
    // blanks and parentheses, so the fields are counted after the LAST ')'.
    // Nothing when the line does not have that shape or the sum does not fit.
    std::optional<qint64> cpuTicks(const QByteArray& statLine);

    // The /proc/<pid>/comm text without its line break.
    QString commName(const QByteArray& commText);

} // namespace proc_stat

} // namespace rododav
