#pragma once
// Messages between the server and the server listing. Unlike the remote console, the listing's frames
// carry no magic: each frame, both ways, is a compressed message id followed by the payload (compressed
// integers and length-prefixed strings).
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"

#include <cstdint>
#include <string>
#include <vector>

enum eListingMessage : uint32_t {
    LISTING_HELLO = 0,
    LISTING_CLIENT_JOINED = 1,
    LISTING_CLIENT_LEFT = 2,
    LISTING_GAME_MODE = 3,
    LISTING_SERVER_NAME = 4,
    LISTING_LOG = 5, // from the listing
};

struct CListingClient {
    uint32_t m_Index = 0;
    std::string m_Name;
    std::string m_GameName;
};

// Everything the listing learns when the connection opens.
struct CListingHello {
    static constexpr uint32_t ID = LISTING_HELLO;
    static constexpr uint8_t FLAG_ALWAYS = 0x01, FLAG_PASSWORD = 0x02, FLAG_CONSOLE = 0x04, FLAG_ALWAYS_TOO = 0x08;
    bool m_bPassword = false;
    bool m_bConsole = false;
    std::string m_GameName;
    uint32_t m_ProtocolVersion = 0;
    uint32_t m_Port = 0;
    uint32_t m_MaxPlayers = 0;
    uint32_t m_Players = 0; // the console pseudo-client not counted
    std::vector<CListingClient> m_Clients; // every occupied slot in slot order, the console's included
    std::string m_ServerName;
    std::string m_GameMode;
    uint32_t m_MinClientVersion[3] = {0, 0, 0};

    bool Write(Tessera3D::CBinaryWriter& writer) const;
};

struct CListingClientJoined {
    static constexpr uint32_t ID = LISTING_CLIENT_JOINED;
    CListingClient m_Client;
    bool Write(Tessera3D::CBinaryWriter& writer) const;
};

struct CListingClientLeft {
    static constexpr uint32_t ID = LISTING_CLIENT_LEFT;
    uint32_t m_Index = 0;
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteCompressedUInt32(m_Index); }
};

// Game mode (3) and server name (4) share one layout.
struct CListingText {
    uint32_t m_Id = LISTING_GAME_MODE;
    std::string m_Text;
    bool Write(Tessera3D::CBinaryWriter& writer) const { return writer.WriteString(m_Text); }
};

struct CListingLog {
    static constexpr uint32_t ID = LISTING_LOG;
    static constexpr uint32_t MAX_TEXT_LENGTH = 4000;
    uint32_t m_Type = 0; // eLogType
    std::string m_Text;
    bool Read(Tessera3D::CBinaryReader& reader) {
        return reader.ReadCompressedUInt32(m_Type) && reader.ReadString(m_Text, MAX_TEXT_LENGTH);
    }
};

// A whole frame: the compressed id, then what the message writes.
std::vector<uint8_t> BuildListingFrame(const CListingHello& message);
std::vector<uint8_t> BuildListingFrame(const CListingClientJoined& message);
std::vector<uint8_t> BuildListingFrame(const CListingClientLeft& message);
std::vector<uint8_t> BuildListingFrame(const CListingText& message);

// Reads a frame's id; the stream is left at the payload. False when the id cannot be read.
bool ReadListingFrameId(Tessera3D::CBinaryReader& reader, uint32_t& id);
