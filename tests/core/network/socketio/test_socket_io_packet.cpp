/*
 * Checks the Socket.IO packet codec: decoding text into type, namespace, ack id, attachment count
 * and JSON payload, and re-encoding it to the same packet. It also checks the rejection of
 * malformed text, the placement of binary attachments into placeholders, and the Engine.IO frame
 * and handshake parsing that carries these packets. Each decodes row is decoded, compared field by
 * field, then encoded and decoded again to confirm the round trip.
 */
#include "core/network/socketio/engine_io_packet.h"
#include "core/network/socketio/socket_io_packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace rododav;

namespace {
// QJsonDocument only holds an array or object at top level. Wrapping the text in brackets and
// taking element 0 therefore also lets bare strings such as "refused" parse. Unparsable text gives
// an empty array, and at(0) then yields undefined.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}
} // namespace

class TestSocketIoPacket : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QString>("data"); // JSON, empty: none

        // When the text has no namespace, the packet reports "/".
        QTest::newRow("connect answer") << "0{\"sid\":\"abc\"}" << 0 << "/" << qint64(-1) << 0 << "{\"sid\":\"abc\"}";
        QTest::newRow("disconnect") << "1" << 1 << "/" << qint64(-1) << 0 << "";
        QTest::newRow("event") << "2[\"task:assigned\",{\"id\":7}]" << 2 << "/" << qint64(-1) << 0 << "[\"task:assigned\",{\"id\":7}]";
        QTest::newRow("event with ack id") << "212[\"task:updated\",1]" << 2 << "/" << qint64(12) << 0 << "[\"task:updated\",1]";
        QTest::newRow("event in a namespace") << "2/admin,3[\"x\"]" << 2 << "/admin" << qint64(3) << 0 << "[\"x\"]";
        QTest::newRow("connect error object") << "4{\"message\":\"invalid token\"}" << 4 << "/" << qint64(-1) << 0
                                              << "{\"message\":\"invalid token\"}";
        QTest::newRow("connect error text") << "4\"refused\"" << 4 << "/" << qint64(-1) << 0 << "\"refused\"";
        QTest::newRow("binary event") << "51-[\"a\",{\"_placeholder\":true,\"num\":0}]" << 5 << "/" << qint64(-1) << 1
                                      << "[\"a\",{\"_placeholder\":true,\"num\":0}]";
        // The rows follow one layout: a type digit; for types 5 and 6, an attachment count and a
        // dash; an optional namespace ended by a comma; optional ack digits; then JSON. So
        // "62-4[...]" is type 6 with two attachments and ack id 4.
        QTest::newRow("binary ack") << "62-4[{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]" << 6 << "/" << qint64(4)
                                    << 2 << "[{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]";
    }

    void decodes()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(qint64, id);
        QFETCH(int, attachments);
        QFETCH(QString, data);

        const auto packet = SocketIoPacket::decode(text);
        QVERIFY(packet);
        QCOMPARE(int(packet->type), type);
        QCOMPARE(packet->nsp, nsp);
        QCOMPARE(packet->id.value_or(-1), id);
        QCOMPARE(packet->attachments, attachments);
        if (data.isEmpty()) {
            // An empty data column stands for a packet the decoder leaves without payload, such as
            // the bare disconnect "1".
            QVERIFY(packet->data.isUndefined());
        } else {
            QCOMPARE(packet->data, json(data.toUtf8().constData()));
        }
        // What it writes reads back as the same packet.
        const auto again = SocketIoPacket::decode(packet->encode());
        QVERIFY(again);
        QCOMPARE(int(again->type), type);
        QCOMPARE(again->nsp, nsp);
        QCOMPARE(again->id, packet->id);
        QCOMPARE(again->attachments, attachments);
        QCOMPARE(again->data, packet->data);
    }

    void rejects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown type") << "7[\"a\"]";
        QTest::newRow("not a digit") << "x[\"a\"]";
        QTest::newRow("broken JSON") << "2[\"a\",";
        QTest::newRow("trailing text") << "2[\"a\"]x";
        QTest::newRow("two values") << "2[\"a\"],[\"b\"]";
        // An event needs a non-empty list whose first entry is text: a bare "2", "[]", a numeric
        // name and an object are all refused.
        QTest::newRow("event without arguments") << "2";
        QTest::newRow("event with an empty list") << "2[]";
        QTest::newRow("event name not text") << "2[1,2]";
        QTest::newRow("event as object") << "2{\"a\":1}";
        QTest::newRow("disconnect with data") << "1{}";
        QTest::newRow("connect with a list") << "0[1]";
        // Binary types need the count followed by a dash before the payload.
        QTest::newRow("binary without count") << "5[\"a\"]";
        QTest::newRow("binary without dash") << "51[\"a\"]";
        // The twenty digits after the type exceed the qint64 range, so the id cannot be held and
        // the packet is refused.
        QTest::newRow("ack id too large") << "299999999999999999999[\"a\"]";
    }

    void rejects()
    {
        QFETCH(QString, text);
        QVERIFY(!SocketIoPacket::decode(text));
    }

    void encodesTheJoin()
    {
        SocketIoPacket join;
        join.type = SocketIoPacket::Type::Connect;
        join.data = QJsonObject { { QStringLiteral("token"), QStringLiteral("t\"1") } };
        // The JSON writer escapes the quote inside the token.
        QCOMPARE(join.encode(), QStringLiteral("0{\"token\":\"t\\\"1\"}"));
        const EngineIoPacket message { EngineIoPacket::Type::Message, join.encode() };
        // Wrapping the packet in an Engine.IO message puts that layer's type 4 in front, giving
        // "40" followed by the JSON.
        QCOMPARE(message.encode(), QStringLiteral("40{\"token\":\"t\\\"1\"}"));
    }

    void putsAttachmentsInPlace()
    {
        const QJsonValue data = json("[\"a\",{\"file\":{\"_placeholder\":true,\"num\":1},\"list\":[{\"_placeholder\":true,\"num\":0}],"
                                     "\"missing\":{\"_placeholder\":true,\"num\":5}}]");
        // Each placeholder's num indexes the attachment list. num 1 becomes the base64 of "hi" and
        // num 0 the base64 of the two bytes 1 and 2. num 5, past the two attachments, becomes
        // null.
        const QJsonValue result = SocketIoPacket::withAttachments(data, { QByteArray("\x01\x02", 2), QByteArray("hi") });
        QCOMPARE(result, json("[\"a\",{\"file\":\"aGk=\",\"list\":[\"AQI=\"],\"missing\":null}]"));
    }

    void parsesEngineFrames()
    {
        // An empty frame and the unknown type 9 both parse to nothing. A pong built from a ping's
        // data encodes as the bare type "3".
        QVERIFY(!EngineIoPacket::parse(QString()));
        QVERIFY(!EngineIoPacket::parse(QStringLiteral("9")));
        const auto ping = EngineIoPacket::parse(QStringLiteral("2"));
        QVERIFY(ping);
        QCOMPARE(ping->type, EngineIoPacket::Type::Ping);
        const EngineIoPacket pong { EngineIoPacket::Type::Pong, ping->data };
        QCOMPARE(pong.encode(), QStringLiteral("3"));

        const auto handshake
            = EngineIoHandshake::parse(QStringLiteral("{\"sid\":\"s\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000}"));
        QVERIFY(handshake);
        QCOMPARE(handshake->pingIntervalMs, 25000);
        QCOMPARE(handshake->pingTimeoutMs, 20000);
        // The handshake needs a sid and numeric, non-negative ping values. A quoted interval, a
        // missing sid, a negative interval or non-JSON text each make it fail.
        QVERIFY(!EngineIoHandshake::parse(QStringLiteral("{\"sid\":\"s\",\"pingInterval\":\"25000\",\"pingTimeout\":1}")));
        QVERIFY(!EngineIoHandshake::parse(QStringLiteral("{\"pingInterval\":1,\"pingTimeout\":1}")));
        QVERIFY(!EngineIoHandshake::parse(QStringLiteral("{\"sid\":\"s\",\"pingInterval\":-1,\"pingTimeout\":1}")));
        QVERIFY(!EngineIoHandshake::parse(QStringLiteral("not json")));
    }
};

// Runs with a non-GUI application object. The .moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestSocketIoPacket)
#include "test_socket_io_packet.moc"
