#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

namespace rododav {

struct ChildProcessResult {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A child process that could not start, crashed, or overran its time-out.
class ChildProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `program` with `arguments` and gives its exit code and output. A child
// that is still running when `timeout` ends is killed (never left behind to
// finish its work late) and the call throws ChildProcessError.
QCoro::Task<ChildProcessResult> runChildProcess(QString program, QStringList arguments, std::chrono::milliseconds timeout);

} // namespace rododav
