#pragma once

#include "core/platform/busiest_process/busiest_process_source.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

#include <stdexcept>

namespace rododav::test {

// Answers each reading with the next of `names` ("" once they run out), or
// throws `failure`. With `held`, a reading waits until release().
class FakeBusiestProcessSource : public QObject, public BusiestProcessSource {
    Q_OBJECT

public:
    QCoro::Task<QString> busiestWindowedProcess() override
    {
        ++reads;
        if (held) {
            co_await qCoro(this, &FakeBusiestProcessSource::released);
        }
        if (!failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
        co_return names.isEmpty() ? QString() : names.takeFirst();
    }

    void release()
    {
        held = false;
        emit released();
    }

    QStringList names;
    QString failure;
    bool held = false;
    int reads = 0;

signals:
    void released();
};

} // namespace rododav::test
