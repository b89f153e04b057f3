#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace rododav {

// The error every failed API call carries to its caller: a message fit for
// the user, the HTTP status when the server answered, and the server's own
// error code when it sent one.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt, std::optional<QString> code = std::nullopt);

    const QString& message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    const std::optional<QString>& code() const { return m_code; }

    // "ApiException(401): Your session has expired. Please sign in again. [TOKEN_EXPIRED]"
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const ApiException& a, const ApiException& b)
    {
        return a.m_message == b.m_message && a.m_statusCode == b.m_statusCode && a.m_code == b.m_code;
    }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::optional<QString> m_code;
    QByteArray m_what;
};

} // namespace rododav
