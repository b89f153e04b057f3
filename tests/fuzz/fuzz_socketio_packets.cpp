// Engine.IO frames and the Socket.IO packets they carry: a frame that parses
// encodes back to itself; a packet that decodes encodes to text that decodes
// to the same packet; the handshake never gives a negative interval.
#include "fuzz_check.h"

#include "core/network/socketio/engine_io_packet.h"
#include "core/network/socketio/socket_io_packet.h"

using namespace rododav;

namespace {
bool samePacket(const SocketIoPacket& a, const SocketIoPacket& b)
{
    return a.type == b.type && a.nsp == b.nsp && a.id == b.id && a.attachments == b.attachments && a.data == b.data;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString frame = QString::fromUtf8(fuzz::bytes(data, size));

    if (const auto engine = EngineIoPacket::parse(frame)) {
        FUZZ_CHECK(engine->encode() == frame);
        if (engine->type == EngineIoPacket::Type::Open) {
            if (const auto handshake = EngineIoHandshake::parse(engine->data)) {
                FUZZ_CHECK(handshake->pingIntervalMs >= 0 && handshake->pingTimeoutMs >= 0);
            }
        }
    }

    // The whole text as a Socket.IO packet, as an Engine.IO message carries it.
    if (const auto packet = SocketIoPacket::decode(frame)) {
        const QString encoded = packet->encode();
        const auto again = SocketIoPacket::decode(encoded);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(samePacket(*again, *packet));
        FUZZ_CHECK(again->encode() == encoded);
        (void)SocketIoPacket::withAttachments(packet->data, { QByteArray("\x01\x02"), QByteArray() });
    }
    return 0;
}
