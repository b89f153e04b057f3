#pragma once

#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "support/quick_scene.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>
#include <vector>

namespace rododav::test {

// Settles one dialog once: with its first `resolved`, or empty when the
// dialog is destroyed first (the page under it went away).
class DialogSettler : public QObject {
    Q_OBJECT
public:
    explicit DialogSettler(QObject* dialog) : m_dialog(dialog)
    {
        connect(dialog, SIGNAL(resolved(QVariant)), this, SLOT(onResolved(QVariant)));
        connect(dialog, &QObject::destroyed, this, [this] { settle(QVariant()); });
    }

    bool isSettled() const { return m_settled; }
    int resolvedCount() const { return m_resolvedCount; }
    QVariant answer() const { return m_answer; }

signals:
    void settled(QVariant answer);

private slots:
    void onResolved(const QVariant& result)
    {
        ++m_resolvedCount;
        QVariant plain = result;
        if (plain.metaType() == QMetaType::fromType<QJSValue>()) {
            plain = plain.value<QJSValue>().toVariant();
        }
        settle(plain);
        if (m_dialog) {
            m_dialog->deleteLater();
        }
    }

private:
    void settle(const QVariant& answer)
    {
        if (m_settled) {
            return;
        }
        m_settled = true;
        m_answer = answer;
        emit settled(answer);
    }

    QPointer<QObject> m_dialog;
    bool m_settled = false;
    int m_resolvedCount = 0;
    QVariant m_answer;
};

// A window (a QuickScene of a stand-in page) with a dialog host of the same
// contract as the app's: the component is created on the window with its
// initial properties, opened, resolved once and destroyed.
class DialogHarness {
public:
    // The app window's size by default.
    explicit DialogHarness(Container& container, QSize size = { 380, 680 }) : m_container(container), scene(container), view(*scene.view())
    {
        QuickScene::Options options;
        options.size = size;
        shown = scene.show(QStringLiteral("features/consent/dialog_page.qml"), options);
        container.read(dialogOpenerProvider).setHandler([this](QUrl url, QVariantMap properties) {
            return open(std::move(url), std::move(properties));
        });
    }
    ~DialogHarness() { m_container.read(dialogOpenerProvider).setHandler({}); }

    QCoro::Task<QVariant> open(QUrl url, QVariantMap properties)
    {
        QQmlComponent component(view.engine(), url, QQmlComponent::PreferSynchronous);
        if (!component.isReady()) {
            qWarning("dialog component: %s", qPrintable(component.errorString()));
            co_return QVariant();
        }
        QObject* created = component.beginCreate(view.engine()->rootContext());
        component.setInitialProperties(created, properties);
        created->setProperty("parent", QVariant::fromValue(view.contentItem()));
        created->setParent(view.contentItem());
        QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
        component.completeCreate();
        dialog = created;
        settlers.push_back(std::make_unique<DialogSettler>(created));
        DialogSettler* settler = settlers.back().get();
        QMetaObject::invokeMethod(created, "open");
        ++opened;
        if (settler->isSettled()) {
            co_return settler->answer();
        }
        auto settled = qCoro(settler, &DialogSettler::settled, std::chrono::milliseconds(-1));
        const std::optional<QVariant> answer = co_await std::move(settled);
        co_return answer.value_or(QVariant());
    }

    // The visual item of the open dialog (a Popup's content lives on the overlay).
    QQuickItem* find(const QString& name) const { return findItem(view.contentItem(), name); }
    static QQuickItem* findItem(QQuickItem* root, const QString& name)
    {
        if (!root) {
            return nullptr;
        }
        if (root->objectName() == name && root->isVisible()) {
            return root;
        }
        const auto children = root->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = findItem(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    void click(QQuickItem* target)
    {
        QVERIFY(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }

    // Saves the window as <build>/screenshots/<suite>/<name>.png.
    void screenshot(const QString& name) { QVERIFY(!scene.savePng(name).isEmpty()); }

    Container& m_container;
    QuickScene scene;
    QQuickView& view;
    bool shown = false; // else scene.errorString() says why
    QPointer<QObject> dialog;
    std::vector<std::unique_ptr<DialogSettler>> settlers; // kept: a waiting open() refers to its settler
    int opened = 0;
};

} // namespace rododav::test
