#pragma once

#include <QObject>
#include <QVariant>

namespace rododav::test {

// Takes the first `resolved(var)` of a QML dialog and ignores any later one,
// counting them so tests can check a dialog resolved exactly once.
class DialogResolution : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isSettled() const { return m_settled; }
    QVariant result() const { return m_result; }
    int resolutions() const { return m_resolutions; }

public slots:
    void take(const QVariant& result)
    {
        ++m_resolutions;
        if (m_settled) {
            return;
        }
        m_settled = true;
        m_result = result;
        emit settled();
    }

signals:
    void settled();

private:
    bool m_settled = false;
    QVariant m_result;
    int m_resolutions = 0;
};

} // namespace rododav::test
