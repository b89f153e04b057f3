#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace rododav {

// AppValidators for QML: each gives the error message, or "" when the text
// is valid. Views compose them in their validator functions.
class QmlValidators : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString required(const QVariant& text, const QString& message) const;
    Q_INVOKABLE QString email(const QVariant& text) const;
    Q_INVOKABLE QString minLength(const QVariant& text) const;
    // The sign-in screen's two fields.
    Q_INVOKABLE QString signInEmail(const QVariant& text) const;
    Q_INVOKABLE QString signInPassword(const QVariant& text) const;
};

} // namespace rododav
