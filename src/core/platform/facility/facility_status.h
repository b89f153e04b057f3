#pragma once

#include <QObject>
#include <QString>

namespace rododav {

// Whether one source of evidence works in this desktop session, and why not
// when it does not. A figure from a facility that is not working is unknown:
// it is left out of what the app sends, never replaced by a made-up value.
enum class FacilityState {
    Unchecked, // not tried yet (some desktops only answer at the first real use)
    Working,
    NotAvailable,
};

// The state of one facility as its backend last found it. Backends set it;
// the settings page and the tracking start read it and follow `changed`.
class FacilityStatus : public QObject {
    Q_OBJECT

public:
    // `uncheckedNote` says what is still to be tried, in plain words.
    explicit FacilityStatus(QString uncheckedNote = {}, QObject* parent = nullptr);

    FacilityState state() const { return m_state; }
    bool isWorking() const { return m_state == FacilityState::Working; }
    bool isNotAvailable() const { return m_state == FacilityState::NotAvailable; }
    // How it works when it does ("GNOME idle monitor").
    const QString& source() const { return m_source; }
    // Why it does not, or what is still to be tried.
    const QString& reason() const { return m_reason; }
    // Where the person can look to make it work; may be empty.
    const QString& hint() const { return m_hint; }

    void setWorking(const QString& source);
    void setNotAvailable(const QString& reason, const QString& hint = {});
    void setUnchecked(const QString& note);

signals:
    void changed();

private:
    void set(FacilityState state, const QString& source, const QString& reason, const QString& hint);

    FacilityState m_state = FacilityState::Unchecked;
    QString m_source;
    QString m_reason;
    QString m_hint;
};

} // namespace rododav
