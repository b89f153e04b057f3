#pragma once

// A small window-level dialog host for GUI suites (header only: it needs Qt
// Quick, which the support library does not link). It instantiates a dialog
// component under `layer` with its initial properties, completes with the
// dialog's first `resolved(result)`, and destroys the dialog, as the root
// view's host does (a Popup is opened once created).

#include "core/controls/dialog_opener.h"
#include "support/dialog_resolution.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <stdexcept>

namespace rododav::test {

class TestDialogHost {
public:
    TestDialogHost(QQmlEngine& engine, QQuickItem& layer) : m_engine(engine), m_layer(&layer) { }

    // Installs this host as the handler of `opener`.
    void install(DialogOpener& opener)
    {
        opener.setHandler([this](QUrl component, QVariantMap properties) { return open(std::move(component), std::move(properties)); });
    }

    QCoro::Task<QVariant> open(QUrl url, QVariantMap properties)
    {
        QQmlComponent component(&m_engine, url);
        if (component.isError()) {
            throw std::runtime_error(component.errorString().toStdString());
        }
        properties.insert(QStringLiteral("parent"), QVariant::fromValue<QObject*>(m_layer.data()));
        QObject* dialog = component.createWithInitialProperties(properties);
        if (!dialog) {
            throw std::runtime_error(component.errorString().toStdString());
        }
        ++m_opened;
        m_current = dialog;
        // Open a Popup, as the window's host does.
        if (dialog->metaObject()->indexOfMethod("open()") >= 0) {
            QMetaObject::invokeMethod(dialog, "open");
        }
        QPointer<QObject> guard(dialog);
        auto* resolution = new DialogResolution(dialog);
        QObject::connect(dialog, SIGNAL(resolved(QVariant)), resolution, SLOT(take(QVariant)));
        if (!resolution->isSettled()) {
            co_await qCoro(resolution, &DialogResolution::settled);
        }
        const QVariant result = resolution->result();
        m_lastResolutions = resolution;
        if (guard) {
            dialog->deleteLater();
        }
        co_return result;
    }

    QObject* current() const { return m_current.data(); }
    int opened() const { return m_opened; }

private:
    QQmlEngine& m_engine;
    QPointer<QQuickItem> m_layer;
    QPointer<QObject> m_current;
    QPointer<DialogResolution> m_lastResolutions;
    int m_opened = 0;
};

} // namespace rododav::test
