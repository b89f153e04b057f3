#include "app/bundled_fonts.h"
#include "core/container/container.h"
#include "core/notifiers/toast_notifier.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"

#include <QFontInfo>
#include <QQuickItem>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestSharedControls : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<test::QuickScene> m_scene;

    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    void click(QQuickItem* target) { test::clickItem(m_scene->view(), target); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<test::TempHome>();
        m_container = std::make_unique<Container>();
        m_scene = std::make_unique<test::QuickScene>(*m_container);
        QVERIFY2(m_scene->show(QStringLiteral("ui/shared_controls_scene.qml")), qPrintable(m_scene->errorString()));
    }

    void cleanupTestCase()
    {
        m_scene.reset();
        m_container.reset();
    }

    void bundledFontsAreUsed()
    {
        QCOMPARE(QFontInfo(QFont(kTextFontFamily)).family(), kTextFontFamily);
        QCOMPARE(QFontInfo(QFont(kIconFontFamily)).family(), kIconFontFamily);
    }

    void errorShowsAndGoesAwayWhileTyping()
    {
        QQuickItem* email = item("emailDark");
        QVERIFY(email);
        QQuickItem* input = email->findChild<QQuickItem*>("input");
        QQuickItem* errorRow = email->findChild<QQuickItem*>("errorRow");
        input->setProperty("text", "ana@");
        QVariant valid;
        QMetaObject::invokeMethod(email, "validate", Q_RETURN_ARG(QVariant, valid));
        QCOMPARE(valid.toBool(), false);
        QCOMPARE(email->property("errorMessage").toString(), QStringLiteral("Invalid email"));
        QVERIFY(errorRow->isVisible());

        click(input);
        QTRY_VERIFY(input->hasActiveFocus());
        for (char c : QByteArray("example.com")) {
            QTest::keyClick(m_scene->view(), c);
        }
        QCOMPARE(input->property("text").toString(), QStringLiteral("ana@example.com"));
        QCOMPARE(email->property("errorMessage").toString(), QString());
        QVERIFY(!errorRow->isVisible());

        // Empty again: the form's validation shows the required message.
        input->setProperty("text", "");
        QMetaObject::invokeMethod(email, "validate");
        QCOMPARE(email->property("errorMessage").toString(), QStringLiteral("Email is required"));
    }

    void passwordStartsHiddenAndTheEyeFlipsIt()
    {
        QQuickItem* password = item("passwordDark");
        QQuickItem* input = password->findChild<QQuickItem*>("input");
        QQuickItem* eye = password->findChild<QQuickItem*>("eyeButton");
        const int hidden = input->property("echoMode").toInt();
        QCOMPARE(hidden, 2); // TextInput.Password
        click(eye);
        QCOMPARE(input->property("echoMode").toInt(), 0); // TextInput.Normal
        click(eye);
        QCOMPARE(input->property("echoMode").toInt(), hidden);
    }

    void busyButtonIgnoresPressesAndFadesBack()
    {
        QQuickItem* busy = item("busyDark");
        QQuickItem* spinner = busy->findChild<QQuickItem*>("buttonSpinner");
        QQuickItem* label = busy->findChild<QQuickItem*>("buttonLabel");
        QTRY_COMPARE(spinner->opacity(), 1.0);
        click(busy);
        QCOMPARE(busy->property("presses").toInt(), 0);

        QQuickItem* signIn = item("signInDark");
        QCOMPARE(signIn->width(), signIn->parentItem()->width()); // full width without being told
        click(signIn);
        QCOMPARE(signIn->property("presses").toInt(), 1);
        QVERIFY(!item("disabledDark")->isEnabled());

        busy->setProperty("isLoading", false);
        QVERIFY(label->opacity() < 1.0); // cross-fading, not switched at once
        QTRY_COMPARE(label->opacity(), 1.0);
        QTRY_COMPARE(label->scale(), 1.0);
        click(busy);
        QCOMPARE(busy->property("presses").toInt(), 1);
        busy->setProperty("isLoading", true);
    }

    void toastsStackAndLongMessagesWrapWhole()
    {
        ToastNotifier& toasts = m_container->read(toastProvider);
        toasts.show("Pushed out", ToastType::info, 60s);
        toasts.show("Timer started", ToastType::success, 60s);
        toasts.show("Offline \u2014 stop queued for sync", ToastType::warning, 60s);
        toasts.show("Server rejected stop operation \u2014 cannot recover.\nSecond line of the message.\nThird line that is cut.",
            ToastType::error, 60s);
        toasts.show("A message too long for one line of a toast wraps onto the next lines instead of losing its end", ToastType::info, 60s);
        QCOMPARE(toasts.rowCount(), 3);
        const QString lastId = toasts.toasts().last().id;
        QQuickItem* card = nullptr;
        QTRY_VERIFY((card = item("toast-" + lastId)) != nullptr);
        auto* message = test::findQuickItem(card, "toastMessage");
        QTRY_VERIFY(message->property("lineCount").toInt() >= 2);
        QVERIFY(!message->property("truncated").toBool());
        QTRY_COMPARE(card->opacity(), 1.0);
        // Every line of a message shows.
        const QString errorId = toasts.toasts().at(1).id;
        auto* error = test::findQuickItem(item("toast-" + errorId), "toastMessage");
        QVERIFY(error->property("lineCount").toInt() >= 3);
        QVERIFY(!error->property("truncated").toBool());
        QVERIFY(error->height() + 2 * 12 <= item("toast-" + errorId)->height());
    }

    // Both themes side by side, once every entrance and cross-fade is over.
    void screenshotForReview() { QVERIFY(!m_scene->savePng(QStringLiteral("shared_controls")).isEmpty()); }
};

QTEST_MAIN(TestSharedControls)
#include "test_shared_controls.moc"
