/*
 * Tests EntryEditor as each list sets it up. The builder fills in its words, API, toasts, session,
 * scope and view from a PagesFixture. Each case awaits update or remove, then checks the server
 * request, the toasts, the scope-wide change signal and the session. init gives every case a fresh
 * fixture whose PUT and DELETE succeed, so a case only has to script a refusal.
 */
#include "core/wiring/entry_changes.h"
#include "features/entries/entry_editor.h"
#include "features/pages_fixture.h"

#include <QTest>

using namespace rododav;
using namespace rododav::test;

// Both lists of entries change them through one editor; each keeps its own
// words, and the timer screen's are said only while it is shown.
class TestEntryEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;

    EntryEditor editor(const QString& list, QObject* view)
    {
        // Only the words and toastsNeedView differ between the two lists, so any difference in
        // outcome between lists comes from those two fields.
        EntryEditor editor;
        editor.words = list == "today" ? EntryEditWords::todayList() : EntryEditWords::weekList();
        editor.api = f->api.get();
        editor.toasts = &f->container.read(toastProvider);
        editor.session = &f->session;
        editor.scope = &f->scope();
        editor.view = view;
        // When this is set, the editor's toasts depend on view still being alive, which
        // todaysListSaysNothingOnceGone relies on.
        editor.toastsNeedView = list == "today";
        // This counts calls to the page's own callback, separately from the scope-wide signal; the
        // bool passed to it is not checked.
        editor.onChanged = [this](bool) { ++changes; };
        return editor;
    }

    int changes = 0;

private slots:
    void init()
    {
        f = std::make_unique<PagesFixture>();
        changes = 0;
        f->server.on("PUT", "/api/time-entries/*",
            ScriptedResponse::envelope(QJsonObject { { "_id", "e1" }, { "startTime", "2026-03-05T08:00:00Z" }, { "duration", 60 } }));
        f->server.on("DELETE", "/api/time-entries/*", ScriptedResponse::envelope(QJsonObject {}));
    }
    void cleanup() { f.reset(); }

    void saysTheOutcomeInTheListsWords_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("toast"); // a prefix; empty: no toast
        // A successful edit in today's list says nothing, while the week list confirms it;
        // refusals begin with a different prefix in each list.
        QTest::newRow("today, edit") << "today"
                                     << "edit" << false << "";
        QTest::newRow("today, edit refused") << "today"
                                             << "edit" << true << "Failed to update: ";
        QTest::newRow("today, delete") << "today"
                                       << "delete" << false << "Entry deleted";
        QTest::newRow("today, delete refused") << "today"
                                               << "delete" << true << "Failed to delete: ";
        QTest::newRow("week, edit") << "week"
                                    << "edit" << false << "Entry updated";
        QTest::newRow("week, edit refused") << "week"
                                            << "edit" << true << "Update failed: ";
        QTest::newRow("week, delete") << "week"
                                      << "delete" << false << "Entry deleted";
        QTest::newRow("week, delete refused") << "week"
                                              << "delete" << true << "Delete failed: ";
    }
    void saysTheOutcomeInTheListsWords()
    {
        QFETCH(QString, list);
        QFETCH(QString, action);
        QFETCH(bool, refused);
        QFETCH(QString, toast);
        if (refused) {
            // The wildcard method makes this row's update or delete answer 500 with a message.
            f->server.on("*", "/api/time-entries/*", ScriptedResponse::json(500, QJsonObject { { "message", "Server error" } }));
        }
        int heard = 0;
        // The scope-wide signal must fire exactly once for a success and never for a refusal, just
        // like the callback.
        connect(&f->scope().read(entryChangesProvider), &EntryChanges::changed, this, [&] { ++heard; });
        QObject view;
        const EntryEditor edits = editor(list, &view);
        // await runs until the started call finishes and yields its boolean result.
        const bool done = action == "edit" ? await(edits.update("e1", "Planning", "p2")) : await(edits.remove("e1"));
        QCOMPARE(done, !refused);
        QCOMPARE(heard, refused ? 0 : 1);
        QCOMPARE(changes, refused ? 0 : 1);
        if (toast.isEmpty()) {
            QCOMPARE(f->toastTexts(), QStringList());
        } else {
            QCOMPARE(f->toastTexts().size(), 1);
            // Only a prefix is compared, since the server's message follows it; on failure the
            // full text is printed.
            QVERIFY2(f->toastTexts().first().startsWith(toast), qPrintable(f->toastTexts().first()));
        }
        if (action == "edit") {
            // The body carries exactly the description and the project id, and no other field.
            QCOMPARE(f->requestsTo("PUT", "/api/time-entries/e1").first().jsonObject(),
                (QJsonObject { { "description", "Planning" }, { "projectId", "p2" } }));
        }
    }

    // The timer screen gone while the call ran: the change still lands and
    // is heard, but nothing is said on a screen that is no longer there.
    void todaysListSaysNothingOnceGone()
    {
        auto view = std::make_unique<QObject>();
        const EntryEditor edits = editor("today", view.get());
        // The call is started while the view exists, and the view is destroyed before the call is
        // awaited.
        auto removing = edits.remove("e1");
        view.reset();
        QVERIFY(await(std::move(removing)));
        QCOMPARE(changes, 1);
        QCOMPARE(f->toastTexts(), QStringList());
    }

    void deletingTheRunningEntryEndsTheSession()
    {
        f->session.running = QStringLiteral("e1");
        // The week list passes no view, which works because its toasts do not need one; endLocally
        // must be the only session call.
        QVERIFY(await(editor("week", nullptr).remove("e1")));
        QCOMPARE(f->session.calls, QStringList { "endLocally" });
    }
};

QTEST_MAIN(TestEntryEditor)
#include "test_entry_editor.moc"
