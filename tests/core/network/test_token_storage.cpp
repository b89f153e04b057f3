/*
 * Checks that TokenStorage keeps an access token and a refresh token in a SecretStore under the
 * keys access_token and refresh_token, reads back what an earlier run left there, and falls back
 * to memory when the store fails. UnreachableSecretStore throws on every call and counts the calls
 * through a shared counter, so a test can still read the count after handing the store to
 * TokenStorage. Each TokenStorage call returns a task that the tests drive with test::await, and
 * LogCapture collects the log lines the fallback writes.
 */
#include "core/network/token_storage.h"
#include "core/storage/memory_secret_store.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// A credential store that is not there (no keyring daemon, access denied).
class UnreachableSecretStore : public SecretStore {
public:
    explicit UnreachableSecretStore(std::shared_ptr<int> counter = std::make_shared<int>(0)) : calls(std::move(counter)) { }

    QCoro::Task<std::optional<QString>> read(QString) override
    {
        ++*calls;
        throw SecretStoreError(QStringLiteral("No keyring daemon"));
        // The co_return makes each of these a coroutine, so the exception is carried by the
        // returned task and raised where the task is awaited.
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override
    {
        ++*calls;
        throw SecretStoreError(QStringLiteral("No keyring daemon"));
        co_return;
    }
    QCoro::Task<> remove(QString) override
    {
        ++*calls;
        throw SecretStoreError(QStringLiteral("No keyring daemon"));
        co_return;
    }
    // Shared with the test so the count stays readable after TokenStorage takes ownership of the
    // store.
    std::shared_ptr<int> calls;
};
} // namespace

class TestTokenStorage : public QObject {
    Q_OBJECT

private slots:
    void savesReadsAndClears()
    {
        auto store = std::make_unique<MemorySecretStore>();
        // The raw pointer is taken before the move so the test can inspect the store that
        // TokenStorage now owns.
        MemorySecretStore* memory = store.get();
        TokenStorage tokens(std::move(store));
        // An empty store reads as no token rather than as an error.
        QCOMPARE(test::await(tokens.getAccessToken()), std::nullopt);

        test::await(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1")));
        QCOMPARE(test::await(tokens.getAccessToken()), std::optional<QString>(QStringLiteral("a1")));
        QCOMPARE(test::await(tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r1")));
        QVERIFY(memory->contains(QStringLiteral("access_token")));
        QVERIFY(memory->contains(QStringLiteral("refresh_token")));

        test::await(tokens.saveTokens(QStringLiteral("a2"), std::nullopt)); // keeps the refresh token
        QCOMPARE(test::await(tokens.getAccessToken()), std::optional<QString>(QStringLiteral("a2")));
        QCOMPARE(test::await(tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r1")));

        // Clearing removes both keys from the store, not only the values TokenStorage holds.
        test::await(tokens.clearTokens());
        QCOMPARE(test::await(tokens.getAccessToken()), std::nullopt);
        QCOMPARE(test::await(tokens.getRefreshToken()), std::nullopt);
        QVERIFY(!memory->contains(QStringLiteral("access_token")));
        QVERIFY(!memory->contains(QStringLiteral("refresh_token")));
    }

    void readsWhatAnEarlierRunStored()
    {
        auto store = std::make_unique<MemorySecretStore>();
        // Written straight into the store before TokenStorage exists, as a previous run would have
        // left it.
        test::await(store->write(QStringLiteral("refresh_token"), QStringLiteral("kept")));
        TokenStorage tokens(std::move(store));
        QCOMPARE(test::await(tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("kept")));
    }

    void unreachableStoreKeepsTheSessionInMemoryAndSaysSo()
    {
        LogCapture log;
        auto calls = std::make_shared<int>(0);
        TokenStorage tokens(std::make_unique<UnreachableSecretStore>(calls));

        test::await(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1")));
        // The failed save switches TokenStorage to memory only, and reads then return the saved
        // pair.
        QVERIFY(tokens.isKeptInMemoryOnly());
        QCOMPARE(test::await(tokens.getAccessToken()), std::optional<QString>(QStringLiteral("a1")));
        QCOMPARE(test::await(tokens.getRefreshToken()), std::optional<QString>(QStringLiteral("r1")));
        test::await(tokens.clearTokens());
        QCOMPARE(test::await(tokens.getAccessToken()), std::nullopt);

        // Only the failed save reached the store; the reads and the clear that followed were
        // served from memory.
        QCOMPARE(*calls, 1); // after the first failure the store is left alone
        QCOMPARE(log.lines().size(), 1);
        // The log carries the store's error text but, as the next check shows, never the token
        // itself.
        QVERIFY(log.lines().first().startsWith(QStringLiteral("[TokenStorage] Credential store unavailable (No keyring daemon)")));
        QVERIFY(!log.containsPart(QStringLiteral("a1")));
    }

    void unreachableStoreOnReadGivesNoTokenInsteadOfFailing()
    {
        TokenStorage tokens(std::make_unique<UnreachableSecretStore>());
        // A failed read turns into no token and also switches to memory only.
        QCOMPARE(test::await(tokens.getAccessToken()), std::nullopt);
        QVERIFY(tokens.isKeptInMemoryOnly());
    }

    void instanceIsOneObjectWithAReplaceableStore()
    {
        // instance() returns the same object each time; swapping in a memory store sends the save
        // below there.
        TokenStorage& tokens = TokenStorage::instance();
        QCOMPARE(&tokens, &TokenStorage::instance());
        tokens.replaceSecretStore(std::make_unique<MemorySecretStore>());
        test::await(tokens.saveTokens(QStringLiteral("a"), QStringLiteral("r")));
        QCOMPARE(test::await(TokenStorage::instance().getAccessToken()), std::optional<QString>(QStringLiteral("a")));
    }
};

QTEST_GUILESS_MAIN(TestTokenStorage)
#include "test_token_storage.moc"
