/*
 * Serializes what the server sends to the server listing. Each message's Write puts its fields one
 * after another. BuildListingFrame writes the compressed message id first, then the message, into
 * a growing stream, and copies the bytes out. Any write error gives an empty vector, so callers
 * can take an empty frame as a failure.
 */
#include "ListingMessages.h"

#include "Engine/UnlimitedStream.h"

using namespace Tessera3D;

bool CListingHello::Write(CBinaryWriter& writer) const {
    // Both fixed bits go out on every hello; the password and console bits are added as the fields
    // say.
    uint8_t flags = FLAG_ALWAYS | FLAG_ALWAYS_TOO;
    if (m_bPassword) flags |= FLAG_PASSWORD;
    if (m_bConsole) flags |= FLAG_CONSOLE;
    writer.WriteUInt8(flags);
    writer.WriteUInt8(1);
    writer.WriteString(m_GameName);
    writer.WriteCompressedUInt32(m_ProtocolVersion);
    writer.WriteCompressedUInt32(m_Port);
    writer.WriteCompressedUInt32(m_MaxPlayers);
    writer.WriteCompressedUInt32(m_Players);
    for (const CListingClient& client : m_Clients) {
        writer.WriteCompressedUInt32(client.m_Index);
        writer.WriteString(client.m_Name);
        writer.WriteString(client.m_GameName);
    }
    writer.WriteString(m_ServerName);
    writer.WriteString(m_GameMode);
    // The minimum client version goes out as its three parts, in order.
    for (uint32_t part : m_MinClientVersion) writer.WriteCompressedUInt32(part);
    return !writer.HasError();
}

bool CListingClientJoined::Write(CBinaryWriter& writer) const {
    return writer.WriteCompressedUInt32(m_Client.m_Index) && writer.WriteString(m_Client.m_Name) &&
           writer.WriteString(m_Client.m_GameName);
}

template <typename TMessage>
std::vector<uint8_t> BuildListingFrame(uint32_t id, const TMessage& message) {
    CUnlimitedStream stream;
    CBinaryWriter writer(&stream);
    // A failed write gives an empty frame instead of a partial one, including an error that the
    // message's own Write did not report.
    if (!writer.WriteCompressedUInt32(id) || !message.Write(writer) || writer.HasError()) return {};
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

std::vector<uint8_t> BuildListingFrame(const CListingHello& message) { return BuildListingFrame(CListingHello::ID, message); }
std::vector<uint8_t> BuildListingFrame(const CListingClientJoined& message) {
    return BuildListingFrame(CListingClientJoined::ID, message);
}
std::vector<uint8_t> BuildListingFrame(const CListingClientLeft& message) {
    return BuildListingFrame(CListingClientLeft::ID, message);
}
// A text message carries its id in the object, so this one layout serves both the game mode and
// the server name.
std::vector<uint8_t> BuildListingFrame(const CListingText& message) { return BuildListingFrame(message.m_Id, message); }

bool ReadListingFrameId(CBinaryReader& reader, uint32_t& id) { return reader.ReadCompressedUInt32(id); }
