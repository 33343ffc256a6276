// Byte tables of the session messages: joining, chat, commands, leaving, client announcements and
// console variables.
#include "ByteTable.h"
#include "Multiplayer/SessionMessages.h"

#include <gtest/gtest.h>

using namespace Tessera3D;

namespace {

// Builds a request that the reader accepts when the nickname is 1 to 31 bytes. The length field is
// set from the string so the two agree, only the major version is set, and the game is 1. The
// other version parts stay as default-constructed, which the tables show as zeros.
CConnectRequest MakeRequest(std::string nickname, std::string password = "") {
    CConnectRequest request;
    request.m_ProtocolVersion = NETWORK_PROTOCOL_VERSION;
    request.m_Version[0] = 1;
    request.m_Password = std::move(password);
    // The size is taken before the move below, since a moved-from string's size is unspecified.
    // The cast keeps only the low 16 bits, so a 65536-byte nickname would give length 0.
    request.m_NicknameLength = static_cast<uint16_t>(nickname.size());
    request.m_Nickname = std::move(nickname);
    request.m_Game = 1;
    return request;
}

// Every record gets game 1 and no data entries; callers append data afterwards, as bob does.
CClientRecord MakeRecord(int32_t index, uint8_t flags, int32_t player, std::string name) {
    CClientRecord record;
    record.m_Index = index;
    record.m_Flags = flags;
    record.m_Game = 1;
    record.m_Player = player;
    record.m_Name = std::move(name);
    return record;
}

// Filler text of a given length, for the cases at and just past the size limits.
std::string Text(char c, size_t count) { return std::string(count, c); }

// Four little-endian bytes of a length.
Bytes Length32(uint32_t length) {
    // Low byte first: 4097 (0x1001) gives 01 10 00 00, the byte order every uint32 in these tables
    // uses.
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 24)};
}

} // namespace

// Each Codec case pairs a message with the exact payload bytes expected for it; the comments
// beside the hex name each field in order.
TEST(SessionMessages, ByteTables) {
    CConnectAccepted accepted;
    accepted.m_Index = 3;
    // 22000 is 0x55F0, so the table shows F0 55.
    accepted.m_HttpPort = 22000;
    accepted.m_HttpAddress = "h";
    // 30 is 0x1E, written as the two bytes 1E 00.
    accepted.m_SyncInterval = 30;
    accepted.m_SyncMethod = 1;

    CChatFromClient chat;
    chat.m_Text = "hi";
    CChatToClient chatToClient;
    chatToClient.m_ChatType = CHAT_TYPE_CHAT;
    chatToClient.m_Text = "Bob: hi";
    // The text is left empty. This direction allows length 0, while a client's chat of length 0 is
    // refused in a test further down.
    CChatToClient emptyChat;
    emptyChat.m_ChatType = CHAT_TYPE_INFO;

    CCommandMessage command;
    command.m_Name = "kick";
    command.m_Arguments = "Bob now";
    // Empty arguments encode as a zero length; only the name must be non-empty.
    CCommandMessage bareCommand;
    bareCommand.m_Name = "me";

    CDisconnectRequest leave;
    leave.m_Reason = DISCONNECT_QUIT;
    CKeyEventMessage key;
    key.m_Down = 3;
    key.m_ScanCode = 57;
    key.m_KeyCode = 0x40000039;
    key.m_Modifiers = 0x2001;
    CGameModeMessage gameMode;
    gameMode.m_Text = "Freeroam";
    // Nothing is set, so the empty name is written as a single zero length byte.
    CServerNameMessage serverName;

    // Player element 7 and two data entries, one integer and one string, each written as its name,
    // then one byte, then the value.
    CClientRecord bob = MakeRecord(0, 0, 7, "Bob");
    bob.m_Data.emplace_back("score", MakeStrong<CArgumentInteger>(10));
    bob.m_Data.emplace_back("team", MakeStrong<CArgumentString>("red"));
    CClientList list;
    list.m_MaxPlayers = 32;
    // The console comes first with player -1, written as FF FF FF FF. The occupied-slot count at
    // the front is 2, matching the two records, and the limit 32 follows it.
    list.m_Clients = {MakeRecord(255, CLIENT_FLAG_ADMINISTRATOR | CLIENT_FLAG_CONSOLE, -1, "Console"), bob};
    // Default-constructed: no records and a player limit of 0, so both 16-bit counts are zero.
    CClientList emptyList;
    // A joined message carries a record count before the index. The reader only takes a count of
    // 1, as the refusals below show.
    CClientJoined joined;
    joined.m_Client = MakeRecord(4, CLIENT_FLAG_ADMINISTRATOR, -1, "Al");
    // Written as a count of 1 and then the index; a count of 0 is refused.
    CClientLeft left;
    left.m_Index = 4;

    CCVarsMessage cvars;
    // Each entry is prefixed by a record size that covers both strings with their length bytes.
    // For example, 1+1 for "a" plus 1+2 for "bc" gives 5, and two empty strings give 2.
    cvars.m_Vars = {{"a", "bc"}, {"", ""}};

    RunCases({
        Codec("connect request", MakeRequest("Bob"),
              "1D 00 00 00"    // protocol version 29
              "01 00 00 00"    // client version: major 1
              "00 00 00 00"    // minor
              "00 00 00 00"    // patch
              "00 00 00 00"    // build
              "00"             // password: empty string
              "03 00"          // nickname length 3 (uint16)
              "42 6F 62"       // "Bob"
              "01"),           // game id
        Codec("connect request, password and NUL bytes in the nickname", MakeRequest(std::string("A\0B", 3), "pw"),
              "1D 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
              "02 70 77"       // password "pw": compressed length, bytes
              "03 00"          // nickname length 3
              "41 00 42"       // the bytes as given, NUL included
              "01"),
        Codec("connect accepted", accepted,
              "03 00 00 00"    // client index
              "F0 55"          // HTTP port 22000
              "01 68"          // HTTP address "h"
              "1E 00"          // sync interval 30
              "00"             // always 0
              "01"),           // sync method
        Codec("client ready", CClientReady(), ""),
        Codec("join complete", CJoinComplete(), ""),
        Codec("chat from a client", chat,
              "02 00 00 00"    // length (uint32)
              "68 69"),        // "hi", no terminator
        Codec("chat to a client", chatToClient,
              "07 00 00 00"    // length
              "01 00 00 00"    // chat type: CHAT_TYPE_CHAT
              "42 6F 62 3A 20 68 69"), // "Bob: hi"
        Codec("empty chat to a client", emptyChat,
              "00 00 00 00"    // length 0 is fine in this direction
              "02 00 00 00"),  // CHAT_TYPE_INFO
        Codec("command", command,
              "04 00 00 00 6B 69 63 6B"             // name "kick"
              "07 00 00 00 42 6F 62 20 6E 6F 77"),  // arguments "Bob now"
        Codec("command without arguments", bareCommand,
              "02 00 00 00 6D 65"  // name "me"
              "00 00 00 00"),      // arguments: length 0
        Codec("leave request", leave, "06 00 00 00"),  // reason
        Codec("key event", key,
              "03"             // down: bit 0 (the other bits mean nothing, and are kept as sent)
              "39 00 00 00"    // scan code 57
              "39 00 00 40"    // key code 0x40000039
              "01 20"          // modifiers 0x2001
              "00 00 00 00"),  // repeat count
        Codec("game mode", gameMode, "08 46 72 65 65 72 6F 61 6D"),  // string "Freeroam"
        Codec("empty server name", serverName, "00"),
        Codec("client list", list,
              "02 00"          // occupied slots
              "20 00"          // player limit 32
              "FF 00 00 00"    // index 255
              "03"             // flags: administrator, console
              "01"             // game
              "FF FF FF FF"    // no player element
              "07 43 6F 6E 73 6F 6C 65" // "Console"
              "00 00"          // no data
              "00 00 00 00"    // index 0
              "00 01"          // flags, game
              "07 00 00 00"    // player element 7
              "03 42 6F 62"    // "Bob"
              "02 00"          // two data entries
              "05 73 63 6F 72 65 04 0A 00 00 00"  // "score": integer 10
              "04 74 65 61 6D 02 03 72 65 64"),   // "team": string "red"
        Codec("empty client list", emptyList, "00 00 00 00"),
        Codec("client joined", joined,
              "01 00"          // one record
              "04 00 00 00"    // index
              "01 01 FF FF FF FF 02 41 6C 00 00"),  // record: administrator, game 1, no player, "Al", no data
        Codec("client left", left, "01 00 04 00 00 00"),
        Codec("console variables", cvars,
              "02 00"          // entries
              "05 01 61 02 62 63"  // record size 5: "a", "bc"
              "02 00 00"),         // record size 2: two empty strings
    });
}

// MAX_CHAT_LENGTH is 4096 here, as the expected Length32(4096) prefixes show. Texts at that size
// are accepted, and the refusal test sends one byte more.
TEST(SessionMessages, LongTextsAndRecordSizes) {
    // Record sizes above 127 take two bytes of the compressed size.
    CCVarsMessage cvars;
    // 150 is above 127, so both the value's own length and the record size of 160 need two bytes
    // each.
    cvars.m_Vars = {{"weather", Text('x', 150)}};
    CChatFromClient longestChat;
    // The longest chat the reader accepts; 4097 bytes is refused further down.
    longestChat.m_Text = Text('c', MAX_CHAT_LENGTH);
    CCommandMessage longestCommand;
    // Name and arguments are checked against the limit separately, so both may be at the maximum
    // together.
    longestCommand.m_Name = Text('n', MAX_CHAT_LENGTH);
    longestCommand.m_Arguments = Text('a', MAX_CHAT_LENGTH);

    RunCases({
        CodecBytes("console variable with a long value", cvars,
                   Concat({HexBytes("01 00"),  // one entry
                           HexBytes("A0 01"),  // record size 160 = 8 ("weather") + 2 + 150
                           HexBytes("07 77 65 61 74 68 65 72"), HexBytes("96 01"), Bytes(150, 'x')})),
        CodecBytes("chat of 4096 bytes", longestChat, Concat({Length32(4096), Bytes(4096, 'c')})),
        CodecBytes("command name and arguments of 4096 bytes", longestCommand,
                   Concat({Length32(4096), Bytes(4096, 'n'), Length32(4096), Bytes(4096, 'a')})),
    });
}

// Each case gives payload bytes that decoding must refuse.
TEST(SessionMessages, RefusesOutOfRangeLengthsAndCounts) {
    // Lengths are checked against both the limit and the bytes that remain, so a chat length of FF
    // FF FF FF with one byte after it is refused rather than read past the end. A command's name
    // must be 1 to 4096 bytes, while its arguments may be empty. Chat to a client has its own
    // limit of 64 KiB. Joined and left messages need exactly one record. A console variable's
    // record size must match its strings: here it says 4, but they take 5.
    RunCases({
        Refused<CChatFromClient>("chat length 0", HexBytes("00 00 00 00")),
        Refused<CChatFromClient>("chat length 4097", Concat({Length32(4097), Bytes(4097, 'c')})),
        Refused<CChatFromClient>("chat length far beyond the bytes", HexBytes("FF FF FF FF 61")),
        Refused<CCommandMessage>("command name length 0", HexBytes("00 00 00 00 00 00 00 00")),
        Refused<CCommandMessage>("command name length 4097",
                                 Concat({Length32(4097), Bytes(4097, 'n'), Length32(0)})),
        Refused<CCommandMessage>("command arguments length 4097",
                                 Concat({Length32(1), Bytes(1, 'n'), Length32(4097), Bytes(4097, 'a')})),
        Refused<CChatToClient>("chat to a client longer than 64 KiB",
                               Concat({Length32(65537), Length32(1), Bytes(65537, 'c')})),
        Refused<CClientJoined>("client joined with two records", HexBytes("02 00 04 00 00 00 01 01 FF FF FF FF 02 41 6C 00 00")),
        Refused<CClientLeft>("client left with no record", HexBytes("00 00 04 00 00 00")),
        Refused<CCVarsMessage>("console variable whose record size disagrees", HexBytes("01 00 04 01 61 02 62 63")),
        Refused<CClientList>("client list value of a kind that never travels",
                             HexBytes("01 00 20 00 00 00 00 00 00 01 FF FF FF FF 01 42 01 00 01 6B 07")),
    });
}

// The admission checks stop at the first failing field, so the reader tells how far it got.
TEST(SessionMessages, ConnectRequestStopsAtTheFirstBadField) {
    // Protocol 29, as in the first table. Each case below is built from these pieces in field
    // order and cut short or altered at one field.
    const Bytes protocol = HexBytes("1D 00 00 00");
    const Bytes version = HexBytes("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const Bytes password = HexBytes("00");
    // Little-endian 16-bit nickname length.
    auto nicknameLength = [](uint16_t length) { return Bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)}; };
    const Bytes game = HexBytes("01");
    // m_bComplete is what decoding returns; m_FieldsRead is the last field the reader got through,
    // or 0 when none was.
    struct Case {
        const char* m_Name;
        Bytes m_Payload;
        bool m_bComplete;
        int m_FieldsRead;
    } cases[] = {
        {"empty", {}, false, 0},
        {"protocol only", protocol, false, CConnectRequest::FIELD_PROTOCOL},
        {"half a version", Concat({protocol, Bytes(8, 0)}), false, CConnectRequest::FIELD_PROTOCOL},
        {"no password", Concat({protocol, version}), false, CConnectRequest::FIELD_VERSION},
        {"password longer than 4096 bytes", Concat({protocol, version, HexBytes("81 20"), Bytes(4097, 'p')}), false,
         CConnectRequest::FIELD_VERSION},
        {"password cut short", Concat({protocol, version, HexBytes("05 61 62")}), false, CConnectRequest::FIELD_VERSION},
        {"no nickname length", Concat({protocol, version, password}), false, CConnectRequest::FIELD_PASSWORD},
        {"nickname length 0", Concat({protocol, version, password, nicknameLength(0), game}), false,
         CConnectRequest::FIELD_NICKNAME_LENGTH},
        {"nickname length 32", Concat({protocol, version, password, nicknameLength(32), Bytes(32, 'n'), game}), false,
         CConnectRequest::FIELD_NICKNAME_LENGTH},
        {"nickname length 65535", Concat({protocol, version, password, nicknameLength(65535), Bytes(64, 'n')}), false,
         CConnectRequest::FIELD_NICKNAME_LENGTH},
        {"nickname cut short", Concat({protocol, version, password, nicknameLength(3), HexBytes("42 6F")}), false,
         CConnectRequest::FIELD_NICKNAME_LENGTH},
        {"no game", Concat({protocol, version, password, nicknameLength(3), HexBytes("42 6F 62")}), false,
         CConnectRequest::FIELD_NICKNAME},
        {"nickname of 31 bytes", Concat({protocol, version, password, nicknameLength(31), Bytes(31, 'n'), game}), true,
         CConnectRequest::FIELD_GAME},
        {"nickname of 1 byte", Concat({protocol, version, password, nicknameLength(1), Bytes(1, 0), game}), true,
         CConnectRequest::FIELD_GAME},
        {"password of 4096 bytes", Concat({protocol, version, HexBytes("80 20"), Bytes(4096, 'p'), nicknameLength(1), Bytes(1, 'n'), game}),
         true, CConnectRequest::FIELD_GAME},
    };
    // A field only counts once it is read and accepted whole, so half a version leaves
    // FIELD_PROTOCOL and a password over 4096 bytes leaves FIELD_VERSION. The nickname length
    // counts once read, even when out of range. The nickname after it must then be 1 to 31 bytes,
    // so lengths 0, 32 and 65535 stop at FIELD_NICKNAME_LENGTH.
    for (const Case& c : cases) {
        // Names the case in any failure reported inside the loop.
        SCOPED_TRACE(c.m_Name);
        // A fresh request for each case, so fields read by an earlier case cannot carry over.
        CConnectRequest request;
        EXPECT_EQ(DecodePayload(c.m_Payload, request), c.m_bComplete);
        EXPECT_EQ(request.m_FieldsRead, c.m_FieldsRead);
    }

    // What was read before the stop is there for the refusal's log line.
    CConnectRequest request;
    // Protocol 28 is read here rather than refused. Reading goes on to a nickname length of 40
    // with no nickname bytes after it.
    EXPECT_FALSE(DecodePayload(Concat({HexBytes("1C 00 00 00"), version, HexBytes("02 70 77"), nicknameLength(40)}), request));
    EXPECT_EQ(request.m_ProtocolVersion, 28u);
    EXPECT_EQ(request.m_Password, "pw");
    EXPECT_EQ(request.m_NicknameLength, 40);
    // Has answers for each field separately: the length was read, the nickname never was.
    EXPECT_TRUE(request.Has(CConnectRequest::FIELD_NICKNAME_LENGTH));
    EXPECT_FALSE(request.Has(CConnectRequest::FIELD_NICKNAME));
}

// The writer sends what it is given, so a test client can send a length that disagrees with the bytes.
TEST(SessionMessages, ConnectRequestWriterKeepsADisagreeingNicknameLength) {
    // Starts from a request that encodes cleanly, then makes only the length disagree.
    CConnectRequest request = MakeRequest("Bob");
    // A reader would stop at the nickname on this output, since 32 is over the 31-byte limit.
    request.m_NicknameLength = 32;
    EXPECT_EQ(EncodeMessage(request),
              Concat({HeaderFor(PACKET_CONNECT_REQUEST),
                      HexBytes("1D 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                               "00"        // password
                               "20 00"     // length 32 as given
                               "42 6F 62"  // three bytes
                               "01")}));   // game
}
