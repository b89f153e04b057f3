#pragma once

#include "core/container/container_controller.h"
#include "core/services/updates/update_info.h"
#include "core/services/updates/update_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace rododav {

class AutoUpdateService;
class Container;

// What the update banner shows for one state of the updater.
struct UpdateBannerView {
    bool visible = false;
    bool alert = false; // red tint and alert icon (error, signatureFailed)
    QString icon; // "download", "downloading", "error"
    QString text;
    bool showLater = false;
    bool showUpdateNow = false;
    bool showRetry = false;
    bool showDismiss = false;
    bool showProgress = false;
    bool progressDeterminate = false; // once the progress is above 0
    double progress = 0;
    friend bool operator==(const UpdateBannerView&, const UpdateBannerView&) = default;
};

namespace update_banner {
    QString _statusText(UpdateState state, const QString& version, const QString& lastError);
    // A mandatory update never offers "Later".
    UpdateBannerView viewFor(UpdateState state, const std::optional<UpdateInfo>& offered, double progress, const QString& lastError);
} // namespace update_banner

// The update banner over the auto-update service: one line of text with an
// icon and the buttons or the progress bar of the state; it takes no space
// while there is nothing to say.
class UpdateBannerController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY viewChanged)
    Q_PROPERTY(bool alert READ alert NOTIFY viewChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY viewChanged)
    Q_PROPERTY(QString text READ text NOTIFY viewChanged)
    Q_PROPERTY(bool showLater READ showLater NOTIFY viewChanged)
    Q_PROPERTY(bool showUpdateNow READ showUpdateNow NOTIFY viewChanged)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY viewChanged)
    Q_PROPERTY(bool showDismiss READ showDismiss NOTIFY viewChanged)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY viewChanged)
    Q_PROPERTY(bool progressDeterminate READ progressDeterminate NOTIFY viewChanged)
    Q_PROPERTY(double progress READ progress NOTIFY viewChanged)

public:
    explicit UpdateBannerController(QObject* parent = nullptr);
    explicit UpdateBannerController(AutoUpdateService& updates, QObject* parent = nullptr);

    const UpdateBannerView& view() const { return m_view; }
    bool shown() const { return m_view.visible; }
    bool alert() const { return m_view.alert; }
    QString icon() const { return m_view.icon; }
    QString text() const { return m_view.text; }
    bool showLater() const { return m_view.showLater; }
    bool showUpdateNow() const { return m_view.showUpdateNow; }
    bool showRetry() const { return m_view.showRetry; }
    bool showDismiss() const { return m_view.showDismiss; }
    bool showProgress() const { return m_view.showProgress; }
    bool progressDeterminate() const { return m_view.progressDeterminate; }
    double progress() const { return m_view.progress; }

    // Each acts only where its button is shown, so a stale tap (or a
    // "Later" on a mandatory update) changes nothing.
    Q_INVOKABLE void later(); // dismissCurrent
    Q_INVOKABLE void updateNow(); // downloadAndInstall
    Q_INVOKABLE void retry(); // checkForUpdate, not silent
    Q_INVOKABLE void dismiss(); // dismissCurrent: after a failed verification nothing is remembered

signals:
    void viewChanged();

private:
    void attach(Container* container) override;
    void attach(AutoUpdateService& updates);
    void recompute();

    QPointer<AutoUpdateService> m_updates;
    UpdateBannerView m_view;
};

} // namespace rododav
