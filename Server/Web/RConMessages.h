#pragma once
// The remote console's messages, inside the websocket framing of the web listeners (a peer's frame:
// 0x86, magic, uint32 id, payload; the server's: magic, uint32 id, payload). Strings are compressed
// length and bytes.
#include "Multiplayer/Message.h"

#include <string>

// Longest command line and password read from a peer.
constexpr uint32_t RCON_MAX_TEXT_LENGTH = 4096;

// Console to server: run a command line. Server to console: one log line.
constexpr uint32_t RCON_MESSAGE_COMMAND = 1;
constexpr uint32_t RCON_MESSAGE_LOG = 1;
// Console to server: log in. Server to console: the answer.
constexpr uint32_t RCON_MESSAGE_LOGIN = 2;
constexpr uint32_t RCON_MESSAGE_LOGIN_RESULT = 2;

struct CRConCommand {
    static constexpr uint32_t ID = RCON_MESSAGE_COMMAND;
    std::string m_Line;
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteString(m_Line); }
    bool Read(Tessera3D::CBinaryReader& reader) { return reader.ReadString(m_Line, RCON_MAX_TEXT_LENGTH); }
};

struct CRConLogin {
    static constexpr uint32_t ID = RCON_MESSAGE_LOGIN;
    std::string m_Password;
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteString(m_Password); }
    bool Read(Tessera3D::CBinaryReader& reader) { return reader.ReadString(m_Password, RCON_MAX_TEXT_LENGTH); }
};

struct CRConLogLine {
    static constexpr uint32_t ID = RCON_MESSAGE_LOG;
    uint8_t m_Type = 0; // eLogType
    std::string m_Text;
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteUInt8(m_Type) && writer.WriteString(m_Text); }
    bool Read(Tessera3D::CBinaryReader& reader) { return reader.ReadUInt8(m_Type) && reader.ReadString(m_Text); }
};

struct CRConLoginResult {
    static constexpr uint32_t ID = RCON_MESSAGE_LOGIN_RESULT;
    uint8_t m_Result = 0; // 1 accepted, 0 refused
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteUInt8(m_Result); }
    bool Read(Tessera3D::CBinaryReader& reader) { return reader.ReadUInt8(m_Result); }
};
