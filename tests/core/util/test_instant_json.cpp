#include "core/util/instant.h"
#include "core/util/json_fields.h"
#include "core/util/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace rododav;

namespace {
void setTimeZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}
} // namespace

class TestInstantJson : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setTimeZone("UTC"); }

    void iso8601_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // empty: not ISO-8601
        QTest::addColumn<qint64>("micros");

        QTest::newRow("utc") << QByteArray("UTC") << "2026-12-15T09:30:00Z"
                             << "2026-12-15T09:30:00.000Z" << qint64(1797327000000000);
        QTest::newRow("offset kept as utc") << QByteArray("UTC") << "2026-12-15T11:30:00+02:00"
                                            << "2026-12-15T09:30:00.000Z" << qint64(1797327000000000);
        QTest::newRow("microseconds") << QByteArray("UTC") << "2026-12-15T09:30:00.123456Z"
                                      << "2026-12-15T09:30:00.123456Z" << qint64(1797327000123456);
        QTest::newRow("millis only") << QByteArray("UTC") << "2026-12-15T09:30:00.120Z"
                                     << "2026-12-15T09:30:00.120Z" << qint64(1797327000120000);
        QTest::newRow("local stays local") << QByteArray("Europe/Berlin") << "2026-12-15T10:30:00"
                                           << "2026-12-15T10:30:00.000" << qint64(1797327000000000);
        QTest::newRow("date only") << QByteArray("UTC") << "2026-12-15"
                                   << "2026-12-15T00:00:00.000" << qint64(1797292800000000);
        QTest::newRow("half-hour zone") << QByteArray("Asia/Kolkata") << "2026-12-15T15:00:00"
                                        << "2026-12-15T15:00:00.000" << qint64(1797327000000000);
        QTest::newRow("garbage") << QByteArray("UTC") << "yesterday"
                                 << "" << qint64(0);
        QTest::newRow("bad month") << QByteArray("UTC") << "2026-13-01T00:00:00Z"
                                   << "" << qint64(0);
        QTest::newRow("a year before the common era") << QByteArray("UTC") << "-0234-02-01T09:00:00Z"
                                                      << "-0234-02-01T09:00:00.000Z" << qint64(-69517234800000000);
        QTest::newRow("a short one") << QByteArray("UTC") << "-0005-12-31T23:59:59Z"
                                     << "-0005-12-31T23:59:59.000Z" << qint64(-62261827201000000);
        QTest::newRow("a year beyond 64 bits of microseconds") << QByteArray("UTC") << "640521-03-02"
                                                               << "" << qint64(0);
        QTest::newRow("the same, with a zone") << QByteArray("UTC") << "-640521-03-02T00:00:00+01:00"
                                               << "" << qint64(0);
    }

    void iso8601()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, text);
        QFETCH(QString, written);
        QFETCH(qint64, micros);
        setTimeZone(tz.constData());
        const auto instant = Instant::parseIso8601(text);
        if (written.isEmpty()) {
            QVERIFY(!instant.has_value());
            return;
        }
        QVERIFY(instant.has_value());
        QCOMPARE(instant->microsecondsSinceEpoch(), micros);
        QCOMPARE(instant->toIso8601(), written);
        QCOMPARE(Instant::parseIso8601(instant->toIso8601()).value(), *instant);
    }

    void utcAndLocalOfTheSameMomentAreEqual()
    {
        setTimeZone("America/New_York");
        const Instant utc = *Instant::parseIso8601("2026-07-01T12:00:00Z");
        const Instant local = *Instant::parseIso8601("2026-07-01T08:00:00");
        QCOMPARE(utc, local);
        QCOMPARE(qHash(utc), qHash(local));
        QVERIFY(utc.isUtc() && !local.isUtc());
    }

    void strictReaders()
    {
        const QJsonObject object
            = QJsonDocument::fromJson("{\"s\":\"x\",\"n\":61.9,\"neg\":-2.5,\"b\":true,\"nul\":null,\"big\":9007199254740993}").object();
        QCOMPARE(json::requireString(object, "s"), QStringLiteral("x"));
        QCOMPARE(json::integerOr(object, "n"), qint64(61));
        QCOMPARE(json::integerOr(object, "neg"), qint64(-2));
        QCOMPARE(json::integerOr(object, "nul", 7), qint64(7));
        QCOMPARE(json::boolOr(object, "missing"), false);
        QVERIFY(!json::optionalString(object, "nul").has_value());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::requireString(object, "n"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::requireString(object, "missing"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::integerOr(object, "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::boolOr(object, "n"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::optionalInstant(object, "s"));
    }

    void orderedObjectKeepsKeyOrder()
    {
        OrderedJsonObject object { { "z", 1 }, { "a", "two" }, { "m", QJsonValue::Null } };
        object.insert("a", 3); // replaced in place
        QCOMPARE(object.toJson(), QByteArray("{\"z\":1,\"a\":3,\"m\":null}"));
        const OrderedJsonObject parsed = OrderedJsonObject::parse(" {\"b\": {\"y\":1,\"x\":2}, \"a\" : \"q\\\"}\", \"c\":[1, 2]} ");
        QCOMPARE(parsed.keys(), QStringList({ "b", "a", "c" }));
        QCOMPARE(parsed.toJson(), QByteArray("{\"b\":{\"y\":1,\"x\":2},\"a\":\"q\\\"}\",\"c\":[1, 2]}"));
        QCOMPARE(parsed.value("a").toString(), QStringLiteral("q\"}"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, OrderedJsonObject::parse("[1]"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, OrderedJsonObject::parse("{\"a\":"));
    }

    // Strings take a shorter way than QJsonDocument when it would write or
    // read them unchanged; both ways must give the same text and value.
    void stringsReadAndWriteAsQJsonDocumentDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Editor");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("Report — Éditeur");
        QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80 smile");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c");
        QTest::newRow("control characters") << QStringLiteral("tab\there\nline\x01");
        QTest::newRow("slash and DEL") << QStringLiteral("a/b\x7F");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    }

    void stringsReadAndWriteAsQJsonDocumentDoes()
    {
        QFETCH(QString, text);
        const QByteArray wrapped = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
        const QByteArray expected = wrapped.mid(1, wrapped.size() - 2);
        QCOMPARE(toJsonText(QJsonValue(text)), expected);
        const OrderedJsonObject parsed = OrderedJsonObject::parse("{\"k\":" + expected + "}");
        QCOMPARE(parsed.value("k"), QJsonDocument::fromJson(wrapped).array().at(0));
        QCOMPARE(parsed.toJson(), "{\"k\":" + expected + "}");
    }

    void rawStringTokensFollowQJsonDocument()
    {
        for (const QByteArray& bad : { QByteArray("{\"k\":\"\xFF\xFE\"}"), QByteArray("{\"\xC3\":1}") }) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, OrderedJsonObject::parse(bad)); // not UTF-8
        }
        // A raw control character passes QJsonDocument, and is written escaped.
        const OrderedJsonObject raw = OrderedJsonObject::parse("{\"k\":\"a\x01z\"}");
        QCOMPARE(raw.value("k").toString(), QStringLiteral("a\x01z"));
        QCOMPARE(raw.toJson(), QByteArray("{\"k\":\"a\\u0001z\"}"));
    }
};

QTEST_GUILESS_MAIN(TestInstantJson)
#include "test_instant_json.moc"
