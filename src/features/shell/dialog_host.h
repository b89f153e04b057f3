#pragma once

#include "core/container/provider.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlComponent;

namespace rododav {

// Opens dialogs on the window's overlay, above every page, so a page stack
// rebuilt meanwhile cannot take a dialog with it.
//
// A dialog is a QML component (a Popup, Dialog or plain Item) that declares
// `signal resolved(var result)`. The host creates it on the overlay with the
// given initial properties, opens it (a Popup is opened, an Item shown), and
// settles the caller's task exactly once: with the value of the first
// `resolved`, or with an empty QVariant when the dialog is destroyed first or
// the host goes away. Then it destroys the dialog.
//
//   C++:  QVariant answer = co_await host.show(qmlModuleUrl(u"features/shell/QuitDialog.qml"_qs), {});
//   QML:  DialogHost.open(dialogComponent, {title: "..."}).then(result => ...)
class DialogHost : public QObject {
    Q_OBJECT
    // The item dialogs are created on: the window's overlay (Main.qml sets it).
    Q_PROPERTY(QQuickItem* overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

public:
    // Replaces how dialogs are shown (tests answer without any view).
    using Presenter = std::function<QCoro::Task<QVariant>(QUrl url, QVariantMap properties)>;

    explicit DialogHost(QObject* parent = nullptr);
    ~DialogHost() override;

    QQuickItem* overlay() const { return m_overlay; }
    void setOverlay(QQuickItem* overlay);
    bool isMounted() const { return m_presenter || m_overlay; }
    int openCount() const { return m_open.size(); }
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

    // Never throws: a dialog that cannot be created settles empty (and is logged).
    QCoro::Task<QVariant> show(QUrl url, QVariantMap properties = {});
    QCoro::Task<QVariant> show(QQmlComponent* component, QVariantMap properties = {});

    // For QML: `source` is a URL (text or url) or a Component.
    Q_INVOKABLE QCoro::QmlTask open(const QVariant& source, const QVariantMap& properties = {});

    // The dialogs now open, oldest first (for tests).
    QList<QObject*> openDialogs() const;

signals:
    void overlayChanged();
    void openCountChanged();
    void dialogOpened(QObject* dialog);

private slots:
    void onDialogResolved(const QVariant& result);

private:
    struct Pending;
    QCoro::Task<QVariant> present(QQmlComponent* component, QVariantMap properties, bool ownsComponent);
    QObject* create(QQmlComponent& component, const QVariantMap& properties, QFuture<QVariant>& answer);
    void settle(QObject* dialog, const QVariant& result);
    void returnFocusOnClose(QObject* dialog, QPointer<QQuickItem> previous);

    QPointer<QQuickItem> m_overlay;
    Presenter m_presenter;
    QHash<QObject*, std::shared_ptr<Pending>> m_open;
    QList<QObject*> m_order;
    QSet<QObject*> m_madeModeless; // modal dialogs with a dialog over them
};

// The window's one dialog host.
extern const Provider<DialogHost> dialogHostProvider;

} // namespace rododav
