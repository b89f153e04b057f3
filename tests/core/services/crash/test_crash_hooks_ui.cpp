/*
 * Checks the capture paths that depend on the application object and the QML engine. An exception
 * thrown from an event handler must be logged under [App] and recorded as an app_error while
 * dispatch carries on. A QML reference error must become a ui_error once attachToEngine links the
 * engine to the reporter. GuardedApplication is the application object for the whole run, so every
 * event sent here passes through it.
 */
#include "app/attach_to_engine.h"
#include "app/guarded_application.h"
#include "core/services/crash/crash_reporter.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace rododav;

namespace {
// Throws only for QEvent::User, so every other event is handled normally and the exception has to
// cross Qt's event dispatch.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("handler blew up");
        }
        return QObject::event(event);
    }
};

std::unique_ptr<CrashReporter> hookedReporter(const QString& path)
{
    CrashReporterOptions options;
    options.filePath = path;
    // installHooks is left at its default, so what gets captured here depends on
    // GuardedApplication and attachToEngine.
    return std::make_unique<CrashReporter>(std::move(options));
}
} // namespace

class TestCrashHooksUi : public QObject {
    Q_OBJECT

private slots:
    void exceptionsEscapingEventHandlersAreCaptured()
    {
        QTemporaryDir dir;
        auto reporter = hookedReporter(dir.filePath("reports.json"));
        test::await(reporter->initialize());
        test::LogCapture log;
        ThrowingObject receiver;
        QEvent event(QEvent::User);
        // The exception must not reach this call. It is expected to be caught during dispatch, and
        // the send then reports the event as not handled.
        QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), false);
        QVERIFY(log.contains("[App] Unhandled error in an event handler: handler blew up"));
        const QList<CrashReport> pending = reporter->pendingReports();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().type(), QStringLiteral("app_error"));
        QCOMPARE(pending.first().error(), QStringLiteral("handler blew up"));
    }

    void qmlWarningsAreToolkitErrors()
    {
        QTemporaryDir dir;
        auto reporter = hookedReporter(dir.filePath("reports.json"));
        test::await(reporter->initialize());
        QQmlEngine engine;
        attachToEngine(engine, *reporter);
        QQmlComponent component(&engine);
        // The binding names an undefined object. Creation still succeeds, and the engine's warning
        // at evaluation is what should become a report.
        component.setData("import QtQuick\nItem { width: missingThing.width }", QUrl("qrc:/Broken.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        test::await(reporter->whenIdle());
        const QList<CrashReport> pending = reporter->pendingReports();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().type(), QStringLiteral("ui_error"));
        QVERIFY2(pending.first().error().contains("missingThing is not defined"), qPrintable(pending.first().error()));
        // Engine warnings carry no native stack, so the report holds the placeholder text.
        QCOMPARE(pending.first().stack(), QStringLiteral("No stack trace"));
    }
};

int main(int argc, char** argv)
{
    // Replaces the plain application object, so event dispatch in both tests runs through it.
    GuardedApplication app(argc, argv);
    TestCrashHooksUi suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "test_crash_hooks_ui.moc"
