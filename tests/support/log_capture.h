#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace rododav::test {

// Collects every log line while it lives (and still prints them), so a test
// can assert on "[Component] message" lines.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    bool containsPart(const QString& part) const;
    qsizetype count(const QString& line) const { return m_lines.count(line); }
    void clear() { m_lines.clear(); }
    // Called with each line as it is logged (to look at state at that moment).
    void onLine(std::function<void(const QString&)> callback) { m_onLine = std::move(callback); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    LogCapture* m_outer = nullptr;
    std::function<void(const QString&)> m_onLine;
};

} // namespace rododav::test
