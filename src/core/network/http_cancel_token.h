#pragma once

#include <QObject>

namespace rododav {

// Lets a caller abandon requests it no longer needs; every request that
// carries the token fails with the kind "cancelled" once cancel() is called.
class HttpCancelToken : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace rododav
