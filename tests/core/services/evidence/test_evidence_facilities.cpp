// Which backends a session gets, and how the state of each source of
// evidence reaches the log and the person: one line each at the start of
// tracking, one notice for what the session needs and the desktop cannot
// give, never the same notice twice in a run.
#include "support/log_capture.h"

#include "core/platform/desktop_session.h"
#include "core/services/evidence/evidence_facilities.h"

#include <QTest>

using namespace rododav;

// Drives EvidenceFacilities with three hand-set statuses and a recorder for the notices shown to
// the person.
class TestEvidenceFacilities : public QObject {
    Q_OBJECT

    struct Rig {
        // These statuses are declared before facilities, so they exist when the table takes their
        // addresses. A Rig must stay in place, because the table and the lambdas point into it.
        FacilityStatus idle;
        FacilityStatus window;
        FacilityStatus capture;
        int checks = 0;
        // Only IdleTime has a check coroutine. It counts its runs and marks idle detection
        // working. The other two have no check, so their status is only what a test sets.
        EvidenceFacilities facilities { {
            { Facility::IdleTime, QStringLiteral("Idle detection"), &idle,
                [this]() -> QCoro::Task<> {
                    ++checks;
                    idle.setWorking(QStringLiteral("GNOME idle monitor"));
                    co_return;
                } },
            { Facility::ForegroundWindow, QStringLiteral("Window in front"), &window, {} },
            { Facility::ScreenCapture, QStringLiteral("Screenshots"), &capture, {} },
        } };
        // Every notice meant for the person, in order.
        QStringList told;
        void follow(QSet<Facility> asked)
        {
            // Each call replaces the set of facilities the session asks for and routes notices
            // into told.
            facilities.follow(EvidenceAsk { asked }, [this](const QString& message) { told << message; });
        }
    };

private slots:
    // Session rules: a type of "x11" always means X11, and nothing set at all also means X11.
    // Otherwise a Wayland display or type picks a Wayland kind from the desktop name. That name is
    // matched against whole colon-separated entries, so "ubuntu:GNOME" matches, while "NOTKDE" and
    // "NOTGNOME" fall to OtherWayland.
    void sessionKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("session");
        const int x11 = int(DesktopSession::X11);
        const int gnome = int(DesktopSession::GnomeWayland);
        const int kde = int(DesktopSession::KdeWayland);
        const int other = int(DesktopSession::OtherWayland);
        QTest::newRow("X11 session") << "x11"
                                     << ""
                                     << "GNOME" << x11;
        QTest::newRow("X11 session with a stray Wayland display") << "x11"
                                                                  << "wayland-0"
                                                                  << "GNOME" << x11;
        QTest::newRow("nothing set (Xvfb, CI)") << ""
                                                << ""
                                                << "" << x11;
        QTest::newRow("GNOME on Wayland") << "wayland"
                                          << "wayland-0"
                                          << "GNOME" << gnome;
        QTest::newRow("Ubuntu's GNOME") << "wayland"
                                        << "wayland-0"
                                        << "ubuntu:GNOME" << gnome;
        QTest::newRow("type unset, Wayland display, GNOME") << ""
                                                            << "wayland-1"
                                                            << "GNOME" << gnome;
        QTest::newRow("tty type with a Wayland display") << "tty"
                                                         << "wayland-1"
                                                         << "weston" << other;
        QTest::newRow("KDE on Wayland") << "wayland"
                                        << "wayland-0"
                                        << "KDE" << kde;
        QTest::newRow("KDE on X11") << "x11"
                                    << ""
                                    << "KDE" << x11;
        QTest::newRow("a name that only contains KDE") << "wayland"
                                                       << "wayland-0"
                                                       << "NOTKDE" << other;
        QTest::newRow("weston, no desktop name") << "wayland"
                                                 << "wayland-1"
                                                 << "" << other;
        QTest::newRow("a name that only contains GNOME") << "wayland"
                                                         << "wayland-0"
                                                         << "NOTGNOME" << other;
    }
    void sessionKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, wayland);
        QFETCH(QString, desktop);
        QFETCH(int, session);
        // The session is compared as an int because the data column holds plain ints.
        QCOMPARE(int(detectDesktopSession(SessionEnvironment { type, wayland, desktop })), session);
    }

    // stateText is the wording for the person and omits the backend. logLine adds the backend in
    // parentheses when working, and says "not available" without "on this desktop".
    void plainWords()
    {
        FacilityStatus status;
        QCOMPARE(EvidenceFacilities::stateText(status), QStringLiteral("not checked yet"));
        status.setWorking(QStringLiteral("X11 screen-saver extension"));
        QCOMPARE(EvidenceFacilities::stateText(status), QStringLiteral("working"));
        QCOMPARE(EvidenceFacilities::logLine(QStringLiteral("Idle detection"), status),
            QStringLiteral("Idle detection: working (X11 screen-saver extension)"));
        status.setNotAvailable(QStringLiteral("the desktop did not allow the capture"));
        QCOMPARE(
            EvidenceFacilities::stateText(status), QStringLiteral("not available on this desktop — the desktop did not allow the capture"));
        QCOMPARE(EvidenceFacilities::logLine(QStringLiteral("Screenshots"), status),
            QStringLiteral("Screenshots: not available — the desktop did not allow the capture"));
    }

    void startOfTrackingLogsEachAndTellsOnce()
    {
        Rig rig;
        rig.window.setNotAvailable(
            QStringLiteral("the extension is not enabled"), QStringLiteral("Enable it in Extensions, then log in again"));
        // The capture starts before follow, so the start-of-tracking lines are caught.
        test::LogCapture log;
        rig.follow({ Facility::IdleTime, Facility::ForegroundWindow, Facility::ScreenCapture });
        // QTRY waits because the idle check is a coroutine and the notice comes after it.
        QTRY_COMPARE(rig.told.size(), 1);
        QCOMPARE(rig.checks, 1);
        QVERIFY(log.contains(QStringLiteral("[Evidence] Idle detection: working (GNOME idle monitor)")));
        QVERIFY(log.contains(QStringLiteral("[Evidence] Window in front: not available — the extension is not enabled")));
        // A facility that is not checked yet is logged but produces no notice.
        QVERIFY(log.contains(QStringLiteral("[Evidence] Screenshots: not checked yet")));
        // A single missing facility gets its reason, its hint and the pointer to settings in one
        // notice.
        QCOMPARE(rig.told.front(),
            QStringLiteral("Window in front: not available on this desktop — the extension is not enabled. Enable it in Extensions, "
                           "then log in again. See Settings → Evidence on this desktop."));

        // The first capture shows the desktop refuses: told then, once.
        rig.capture.setNotAvailable(QStringLiteral("the desktop did not allow the capture"));
        // A status change while following is told and logged within setNotAvailable itself, so no
        // waiting is needed.
        QCOMPARE(rig.told.size(), 2);
        QVERIFY(rig.told.back().startsWith(QStringLiteral("Screenshots: not available on this desktop")));
        QVERIFY(log.contains(QStringLiteral("[Evidence] Screenshots: not available — the desktop did not allow the capture")));

        // A later session of the same run hears nothing again.
        rig.facilities.stopFollowing();
        rig.follow({ Facility::IdleTime, Facility::ForegroundWindow, Facility::ScreenCapture });
        // Following again reruns the idle check, but notices already given in this run are not
        // repeated.
        QTRY_COMPARE(rig.checks, 2);
        // The short wait lets any late notice arrive before the count is checked.
        QTest::qWait(10);
        QCOMPARE(rig.told.size(), 2);
    }

    void whatTheSessionDoesNotAskForIsNotTold()
    {
        Rig rig;
        rig.capture.setNotAvailable(QStringLiteral("no way to capture the screen"));
        rig.window.setNotAvailable(QStringLiteral("no interface"));
        rig.follow({ Facility::IdleTime });
        QTRY_COMPARE(rig.checks, 1);
        QTest::qWait(10);
        QVERIFY(rig.told.isEmpty());

        // Two missing at once: one notice names both.
        rig.facilities.stopFollowing();
        // These two were never asked for before, so they have not been told yet. Being missing
        // together, they share one notice that names both in table order, without reasons.
        rig.follow({ Facility::ForegroundWindow, Facility::ScreenCapture });
        QTRY_COMPARE(rig.told.size(), 1);
        QCOMPARE(rig.told.front(),
            QStringLiteral("Not available on this desktop: Window in front, Screenshots. See Settings → Evidence on this desktop."));
    }

    // The person turns screenshots on mid-session: told then, without the
    // start's lines again.
    void newlyAskedIsToldWhileFollowing()
    {
        Rig rig;
        rig.capture.setNotAvailable(QStringLiteral("no way to capture the screen"));
        rig.follow({ Facility::IdleTime });
        QTRY_COMPARE(rig.checks, 1);
        QTest::qWait(10);
        QVERIFY(rig.told.isEmpty());
        test::LogCapture log;
        // Calling follow again without stopFollowing only widens the ask. The new facility is told
        // at once, the check does not rerun, and nothing is logged.
        rig.follow({ Facility::IdleTime, Facility::ScreenCapture });
        QCOMPARE(rig.told.size(), 1);
        QVERIFY(rig.told.front().startsWith(QStringLiteral("Screenshots: not available")));
        QTest::qWait(10);
        QCOMPARE(rig.checks, 1);
        QVERIFY(log.lines().isEmpty());
    }
};

// The tests run on QCoreApplication, whose event loop the QTRY macros and coroutine checks need.
QTEST_GUILESS_MAIN(TestEvidenceFacilities)
#include "test_evidence_facilities.moc"
