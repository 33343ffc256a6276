/*
 * Encodes and decodes the session messages: connection setup, chat, commands, disconnects, key
 * events, client lists and console variables. Each Write and its Read handle the same fields in
 * the same order, and each stops with false at the first field that fails. Where a Read takes a
 * length or count from the data, it checks it against a limit or an expected value before sizing a
 * buffer or accepting the message.
 */
#include "Multiplayer/SessionMessages.h"

using namespace Tessera3D;

namespace {

// uint32 length within [minimum, maximum], then that many bytes.
bool ReadLengthText(CBinaryReader& reader, std::string& text, uint32_t minimum, uint32_t maximum) {
    uint32_t length = 0;
    // The bound is checked before the resize. A length of 0 with minimum 1, or one above maximum,
    // fails without allocating.
    if (!reader.ReadUInt32(length) || length < minimum || length > maximum) return false;
    text.resize(length);
    return reader.ReadBytes(text.data(), length);
}

bool WriteLengthText(CBinaryWriter& writer, const std::string& text) {
    // No bound is applied here; the reader alone enforces minimum and maximum.
    return writer.WriteUInt32(static_cast<uint32_t>(text.size())) && writer.WriteBytes(text.data(), text.size());
}

} // namespace

bool CConnectRequest::Write(CBinaryWriter& writer) const {
    // The nickname goes out as m_NicknameLength and then m_Nickname's bytes. The reader takes that
    // many bytes, so the two must agree or every later field is misread.
    return writer.WriteUInt32(m_ProtocolVersion) && writer.WriteUInt32(m_Version[0]) && writer.WriteUInt32(m_Version[1]) &&
           writer.WriteUInt32(m_Version[2]) && writer.WriteUInt32(m_Version[3]) && writer.WriteString(m_Password) &&
           writer.WriteUInt16(m_NicknameLength) && writer.WriteBytes(m_Nickname.data(), m_Nickname.size()) &&
           writer.WriteUInt8(m_Game);
}

bool CConnectRequest::Read(CBinaryReader& reader) {
    // m_FieldsRead names the last field fully decoded. After a false return it shows how far the
    // request got, for example FIELD_VERSION when the password failed.
    m_FieldsRead = 0;
    if (!reader.ReadUInt32(m_ProtocolVersion)) return false;
    m_FieldsRead = FIELD_PROTOCOL;
    for (uint32_t& part : m_Version)
        if (!reader.ReadUInt32(part)) return false;
    m_FieldsRead = FIELD_VERSION;
    // A password longer than any bcrypt key is refused unread rather than copied.
    if (!reader.ReadString(m_Password, 4096)) return false;
    m_FieldsRead = FIELD_PASSWORD;
    if (!reader.ReadUInt16(m_NicknameLength)) return false;
    m_FieldsRead = FIELD_NICKNAME_LENGTH;
    // A length of 0 or above MAX_NICKNAME_LENGTH fails with m_FieldsRead still
    // FIELD_NICKNAME_LENGTH, before any buffer is sized.
    if (m_NicknameLength < 1 || m_NicknameLength > MAX_NICKNAME_LENGTH) return false;
    m_Nickname.resize(m_NicknameLength);
    if (!reader.ReadBytes(m_Nickname.data(), m_NicknameLength)) return false;
    m_FieldsRead = FIELD_NICKNAME;
    if (!reader.ReadUInt8(m_Game)) return false;
    m_FieldsRead = FIELD_GAME;
    return true;
}

bool CConnectAccepted::Write(CBinaryWriter& writer) const {
    // A zero byte always sits between the sync interval and the sync method. Read consumes it into
    // a local and does not check its value.
    return writer.WriteInt32(m_Index) && writer.WriteUInt16(m_HttpPort) && writer.WriteString(m_HttpAddress) &&
           writer.WriteUInt16(m_SyncInterval) && writer.WriteUInt8(0) && writer.WriteUInt8(m_SyncMethod);
}

bool CConnectAccepted::Read(CBinaryReader& reader) {
    uint8_t zero = 0;
    return reader.ReadInt32(m_Index) && reader.ReadUInt16(m_HttpPort) && reader.ReadString(m_HttpAddress) &&
           reader.ReadUInt16(m_SyncInterval) && reader.ReadUInt8(zero) && reader.ReadUInt8(m_SyncMethod);
}

bool CChatFromClient::Write(CBinaryWriter& writer) const { return WriteLengthText(writer, m_Text); }

bool CChatFromClient::Read(CBinaryReader& reader) { return ReadLengthText(reader, m_Text, 1, MAX_CHAT_LENGTH); }

bool CChatToClient::Write(CBinaryWriter& writer) const {
    // Unlike WriteLengthText, the chat type sits between the length and the text, so the shared
    // helpers cannot read this message.
    return writer.WriteUInt32(static_cast<uint32_t>(m_Text.size())) && writer.WriteUInt32(m_ChatType) &&
           writer.WriteBytes(m_Text.data(), m_Text.size());
}

bool CChatToClient::Read(CBinaryReader& reader) {
    uint32_t length = 0;
    // Both uint32 fields are read before the length is checked. Any length up to 65536 passes,
    // including 0.
    if (!reader.ReadUInt32(length) || !reader.ReadUInt32(m_ChatType) || length > 65536) return false;
    m_Text.resize(length);
    return reader.ReadBytes(m_Text.data(), length);
}

bool CCommandMessage::Write(CBinaryWriter& writer) const {
    return WriteLengthText(writer, m_Name) && WriteLengthText(writer, m_Arguments);
}

bool CCommandMessage::Read(CBinaryReader& reader) {
    // A command name needs 1 to MAX_CHAT_LENGTH bytes, while the arguments may be empty.
    return ReadLengthText(reader, m_Name, 1, MAX_CHAT_LENGTH) && ReadLengthText(reader, m_Arguments, 0, MAX_CHAT_LENGTH);
}

bool CDisconnectRequest::Write(CBinaryWriter& writer) const { return writer.WriteUInt32(m_Reason); }

bool CDisconnectRequest::Read(CBinaryReader& reader) { return reader.ReadUInt32(m_Reason); }

bool CKeyEventMessage::Write(CBinaryWriter& writer) const {
    return writer.WriteUInt8(m_Down) && writer.WriteUInt32(m_ScanCode) && writer.WriteUInt32(m_KeyCode) &&
           writer.WriteUInt16(m_Modifiers) && writer.WriteUInt32(m_RepeatCount);
}

bool CKeyEventMessage::Read(CBinaryReader& reader) {
    return reader.ReadUInt8(m_Down) && reader.ReadUInt32(m_ScanCode) && reader.ReadUInt32(m_KeyCode) &&
           reader.ReadUInt16(m_Modifiers) && reader.ReadUInt32(m_RepeatCount);
}

bool CClientList::Write(CBinaryWriter& writer) const {
    // The count field is 16 bits, so a list of more than UINT16_MAX clients refuses to be written.
    if (m_Clients.size() > UINT16_MAX) return false;
    if (!writer.WriteUInt16(static_cast<uint16_t>(m_Clients.size())) || !writer.WriteUInt16(m_MaxPlayers)) return false;
    for (const CClientRecord& client : m_Clients)
        if (!writer.WriteInt32(client.m_Index) || !client.Write(writer)) return false;
    return true;
}

bool CClientList::Read(CBinaryReader& reader) {
    uint16_t count = 0;
    if (!reader.ReadUInt16(count) || !reader.ReadUInt16(m_MaxPlayers)) return false;
    // The old list is cleared only once the header has been read. A record that fails later keeps
    // the clients read before it.
    m_Clients.clear();
    for (uint16_t i = 0; i < count; ++i) {
        CClientRecord client;
        if (!reader.ReadInt32(client.m_Index) || !client.Read(reader)) return false;
        m_Clients.push_back(std::move(client));
    }
    return true;
}

bool CClientJoined::Write(CBinaryWriter& writer) const {
    // Uses the client-list framing with a fixed count of 1 but no player limit. Read rejects any
    // other count.
    return writer.WriteUInt16(1) && writer.WriteInt32(m_Client.m_Index) && m_Client.Write(writer);
}

bool CClientJoined::Read(CBinaryReader& reader) {
    uint16_t count = 0;
    return reader.ReadUInt16(count) && count == 1 && reader.ReadInt32(m_Client.m_Index) && m_Client.Read(reader);
}

bool CClientLeft::Write(CBinaryWriter& writer) const { return writer.WriteUInt16(1) && writer.WriteInt32(m_Index); }

bool CClientLeft::Read(CBinaryReader& reader) {
    uint16_t count = 0;
    return reader.ReadUInt16(count) && count == 1 && reader.ReadInt32(m_Index);
}

bool CCVarsMessage::Write(CBinaryWriter& writer) const {
    if (m_Vars.size() > UINT16_MAX || !writer.WriteUInt16(static_cast<uint16_t>(m_Vars.size()))) return false;
    for (const auto& [name, value] : m_Vars) {
        // Each variable is prefixed by the combined encoded size of its name and value. Read
        // recomputes that size and compares it with the prefix.
        const size_t size = CBinaryWriter::GetStringSize(name.size()) + CBinaryWriter::GetStringSize(value.size());
        if (!writer.WriteCompressedUInt32(static_cast<uint32_t>(size)) || !writer.WriteString(name) ||
            !writer.WriteString(value))
            return false;
    }
    return true;
}

bool CCVarsMessage::Read(CBinaryReader& reader) {
    uint16_t count = 0;
    if (!reader.ReadUInt16(count)) return false;
    m_Vars.clear();
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        std::string name, value;
        if (!reader.ReadCompressedUInt32(size) || !reader.ReadString(name) || !reader.ReadString(value)) return false;
        // A prefix that disagrees with the decoded strings rejects the whole message.
        if (size != CBinaryWriter::GetStringSize(name.size()) + CBinaryWriter::GetStringSize(value.size())) return false;
        m_Vars.emplace_back(std::move(name), std::move(value));
    }
    return true;
}
