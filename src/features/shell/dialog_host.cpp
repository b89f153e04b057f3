#include "features/shell/dialog_host.h"

#include "core/container/container.h"
#include "core/util/log.h"
#include "core/util/next_signal.h"

#include <QCoroFuture>
#include <QJSEngine>
#include <QMetaMethod>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace rododav {

namespace {
    constexpr const char* kComponent = "DialogHost";

    // The window's overlay is made by the toolkit, not by QML: the engine and
    // context are those of the QML object nearest to it (the window).
    QQmlContext* contextNear(QQuickItem* item)
    {
        for (QObject* object = item; object; object = object->parent()) {
            if (QQmlContext* context = qmlContext(object)) {
                return context;
            }
        }
        return item && item->window() ? qmlContext(item->window()) : nullptr;
    }
} // namespace

struct DialogHost::Pending {
    QPromise<QVariant> promise;
};

const Provider<DialogHost> dialogHostProvider { "dialogHostProvider", [](Container&) { return std::make_unique<DialogHost>(); } };

DialogHost::DialogHost(QObject* parent) : QObject(parent)
{
}

DialogHost::~DialogHost()
{
    // Every caller still waiting gets its empty answer; the dialogs go too.
    const auto dialogs = m_order;
    for (QObject* dialog : dialogs) {
        dialog->disconnect(this);
        settle(dialog, QVariant());
        dialog->deleteLater();
    }
}

void DialogHost::setOverlay(QQuickItem* overlay)
{
    if (m_overlay == overlay) {
        return;
    }
    m_overlay = overlay;
    emit overlayChanged();
}

QList<QObject*> DialogHost::openDialogs() const
{
    return m_order;
}

QCoro::Task<QVariant> DialogHost::show(QUrl url, QVariantMap properties)
{
    if (m_presenter) {
        auto presented = m_presenter(std::move(url), std::move(properties));
        co_return co_await std::move(presented);
    }
    QQmlContext* context = contextNear(m_overlay);
    QQmlEngine* engine = context ? context->engine() : nullptr;
    if (!engine) {
        log::warning(kComponent, QStringLiteral("No window to open a dialog on: ") + url.toString());
        co_return QVariant();
    }
    auto* component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, this);
    auto presented = present(component, std::move(properties), true);
    co_return co_await std::move(presented);
}

QCoro::Task<QVariant> DialogHost::show(QQmlComponent* component, QVariantMap properties)
{
    return present(component, std::move(properties), false);
}

QCoro::Task<QVariant> DialogHost::present(QQmlComponent* component, QVariantMap properties, bool ownsComponent)
{
    QPointer<DialogHost> self(this);
    QPointer<QQmlComponent> guarded(component);
    if (component && component->isLoading()) {
        try {
            auto loaded = nextSignal(component, &QQmlComponent::statusChanged);
            co_await std::move(loaded);
        } catch (const AwaitAbandoned&) {
            // The component went with its host: answered below.
        }
    }
    if (!self || !guarded) {
        co_return QVariant();
    }
    QObject* dialog = nullptr;
    QFuture<QVariant> answer;
    if (guarded->isReady() && m_overlay) {
        dialog = create(*guarded, properties, answer);
    } else {
        log::warning(kComponent,
            QStringLiteral("The dialog cannot be created: ")
                + (guarded->isError() ? guarded->errorString().trimmed() : QStringLiteral("no window")));
    }
    if (ownsComponent) {
        guarded->deleteLater();
    }
    if (!dialog) {
        co_return QVariant();
    }
    const QVariant result = co_await answer;
    co_return result;
}

QObject* DialogHost::create(QQmlComponent& component, const QVariantMap& properties, QFuture<QVariant>& answer)
{
    // Where the focus is now: a dialog may open itself (and take the focus)
    // while it is being created.
    QPointer<QQuickItem> focusBefore(m_overlay && m_overlay->window() ? m_overlay->window()->activeFocusItem() : nullptr);
    QQmlContext* context = contextNear(m_overlay);
    QObject* dialog = context ? component.beginCreate(context->engine()->rootContext()) : nullptr;
    if (!dialog) {
        log::warning(kComponent, QStringLiteral("The dialog cannot be created: ") + component.errorString().trimmed());
        return nullptr;
    }
    component.setInitialProperties(dialog, properties);
    // Above every dialog already open: the toolkit picks the popup that takes
    // the pointer (the wheel among others) by z, not by order of opening.
    qreal z = 0;
    for (QObject* open : std::as_const(m_order)) {
        z = std::max(z, open->property("z").toReal() + 1);
    }
    dialog->setProperty("z", z);
    // Only the dialog on top is modal: with two modal popups open the
    // toolkit gives the mouse wheel to neither. The one on top still keeps
    // the pointer from everything below it.
    if (!m_order.isEmpty()) {
        QObject* below = m_order.constLast();
        if (below->property("modal").toBool()) {
            below->setProperty("modal", false);
            m_madeModeless.insert(below);
        }
    }
    if (auto* item = qobject_cast<QQuickItem*>(dialog)) {
        item->setParentItem(m_overlay);
    } else {
        dialog->setProperty("parent", QVariant::fromValue(m_overlay.data())); // a Popup
    }
    // Owned by the overlay, so the dialogs go with the window, before the engine.
    dialog->setParent(m_overlay);
    QJSEngine::setObjectOwnership(dialog, QJSEngine::CppOwnership);
    component.completeCreate();

    const int signalIndex = dialog->metaObject()->indexOfSignal("resolved(QVariant)");
    if (signalIndex < 0) {
        log::warning(kComponent, QStringLiteral("A dialog without signal resolved(var result): ") + component.url().toString());
        delete dialog;
        return nullptr;
    }
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    answer = pending->promise.future();
    m_open.insert(dialog, pending);
    m_order.append(dialog);
    connect(dialog, dialog->metaObject()->method(signalIndex), this,
        staticMetaObject.method(staticMetaObject.indexOfSlot("onDialogResolved(QVariant)")));
    connect(dialog, &QObject::destroyed, this, [this](QObject* gone) { settle(gone, QVariant()); });
    returnFocusOnClose(dialog, focusBefore);
    // The dialog on top takes the keys: its own Escape, its own Tab order.
    if (dialog->metaObject()->indexOfMethod("open()") >= 0) {
        dialog->setProperty("focus", true);
        QMetaObject::invokeMethod(dialog, "open");
    } else if (auto* item = qobject_cast<QQuickItem*>(dialog)) {
        item->forceActiveFocus(Qt::PopupFocusReason);
    }
    emit openCountChanged();
    emit dialogOpened(dialog);
    return dialog;
}

void DialogHost::returnFocusOnClose(QObject* dialog, QPointer<QQuickItem> previous)
{
    QQuickWindow* window = m_overlay ? m_overlay->window() : nullptr;
    if (!window) {
        return;
    }
    QPointer<QQuickWindow> guardedWindow(window);
    QPointer<QQuickItem> dialogItem(qobject_cast<QQuickItem*>(dialog));
    if (!dialogItem && dialog->inherits("QQuickPopup")) {
        if (auto* content = dialog->property("contentItem").value<QQuickItem*>()) {
            dialogItem = content->parentItem();
        }
    }
    // After the toolkit's own hand-over (to the next popup, or to the
    // window's root, where nothing below may hold the focus any more): back
    // to where the focus was when the dialog opened, unless something else
    // took it meanwhile.
    const auto restore = [guardedWindow, previous, dialogItem] {
        if (!guardedWindow || !previous || !previous->isVisible() || !previous->isEnabled()) {
            return;
        }
        QQuickItem* now = guardedWindow->activeFocusItem();
        const bool lost = !now || now == guardedWindow->contentItem() || (dialogItem && dialogItem->isAncestorOf(now)) || now == dialogItem;
        if (lost) {
            previous->forceActiveFocus(Qt::PopupFocusReason);
        }
    };
    const char* closing = dialog->metaObject()->indexOfSignal("closed()") >= 0 ? SIGNAL(closed()) : SIGNAL(visibleChanged());
    auto* relay = new QObject(dialog);
    connect(dialog, closing, relay, SLOT(deleteLater()));
    connect(relay, &QObject::destroyed, this, restore, Qt::QueuedConnection);
}

void DialogHost::onDialogResolved(const QVariant& result)
{
    QObject* dialog = sender();
    if (!m_open.contains(dialog)) {
        return;
    }
    // QML hands a JS value over; callers get plain variants.
    QVariant plain = result;
    if (plain.canConvert<QJSValue>() && plain.metaType() == QMetaType::fromType<QJSValue>()) {
        plain = plain.value<QJSValue>().toVariant();
    }
    settle(dialog, plain);
    dialog->disconnect(this);
    dialog->deleteLater();
}

void DialogHost::settle(QObject* dialog, const QVariant& result)
{
    const auto pending = m_open.take(dialog);
    if (!pending) {
        return;
    }
    m_order.removeOne(dialog);
    m_madeModeless.remove(dialog);
    if (!m_order.isEmpty() && m_madeModeless.remove(m_order.constLast())) {
        m_order.constLast()->setProperty("modal", true);
    }
    pending->promise.addResult(result);
    pending->promise.finish();
    emit openCountChanged();
}

QCoro::QmlTask DialogHost::open(const QVariant& source, const QVariantMap& properties)
{
    if (auto* component = source.value<QQmlComponent*>()) {
        return show(component, properties);
    }
    QUrl url = source.toUrl();
    if (!url.isValid() || url.isEmpty()) {
        url = QUrl(source.toString());
    }
    return show(url, properties);
}

} // namespace rododav
