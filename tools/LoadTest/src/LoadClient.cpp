#include "LoadTest/LoadClient.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "LoadTest/LoadClock.h"
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/MachineMessages.h"
#include "Multiplayer/NetObject.h"

#include <cmath>

using namespace Tessera3D;

namespace {

// The walk: a circle of this radius, once around in this time.
constexpr double WALK_RADIUS = 10.0;
constexpr double WALK_PERIOD_S = 20.0;
constexpr double TWO_PI = 6.283185307179586;

struct CPayloadReader {
    explicit CPayloadReader(const std::vector<uint8_t>& payload)
        : m_pStream(MakeStrong<CMemoryStream>(static_cast<const void*>(payload.data()), payload.size())),
          m_Reader(m_pStream.Get()) {}
    Strong<CMemoryStream> m_pStream;
    CBinaryReader m_Reader;
};

CClientSettings LoadClientSettings(int number, const std::string& password) {
    CClientSettings settings;
    settings.m_Password = password;
    settings.m_Nickname = "Load" + std::to_string(number);
    settings.m_bRecordMessages = false;
    settings.m_bDescribeMessages = false;
    return settings;
}

} // namespace

CLoadClient::CLoadClient(CTestClientPool& pool, int number, const std::string& password, CLatencySamples& latencies)
    : m_Client(pool, LoadClientSettings(number, password)), m_Latencies(latencies),
      m_StartAngle(TWO_PI * number / 255.0) {
    m_Client.SetMessageCallback([this](const CReceivedMessage& message) { OnMessage(message); });
}

void CLoadClient::SetMeasuring(bool measuring) {
    m_bMeasuring = measuring;
    if (measuring) m_Figures = CClientFigures();
}

void CLoadClient::OnMessage(const CReceivedMessage& message) {
    const uint64_t now = LoadMicroseconds();
    if (m_bMeasuring) {
        ++m_Figures.m_MessagesIn;
        m_Figures.m_BytesIn += message.m_Payload.size() + (message.m_bHasHeader ? PACKET_HEADER_SIZE : 0);
    }
    if (!message.m_bHasHeader) return;
    switch (message.m_Id) {
    case PACKET_CONNECT_ACCEPTED: {
        CConnectAccepted accepted;
        if (message.Decode(accepted) && accepted.m_SyncInterval) m_IntervalMs = accepted.m_SyncInterval;
        break;
    }
    case PACKET_ELEMENT_CREATE: OnCreate(message, now); break;
    case PACKET_ELEMENT_DELETE: OnDelete(message, now); break;
    case PACKET_ELEMENT_SYNC: OnSync(message, now); break;
    case PACKET_LOCAL_PLAYER: {
        CLocalPlayer local;
        if (!message.Decode(local) || local.m_Player == -1 || local.m_Player == m_Player) break;
        auto spawn = m_PlayerSpawns.find(local.m_Player);
        if (spawn == m_PlayerSpawns.end()) break;
        --m_OtherPlayers; // it was counted as someone else's when it was created
        m_Player = local.m_Player;
        m_Centre = spawn->second;
        m_SpawnedUs = now;
        // Spread the clients' syncs over the interval as real clients' would be.
        m_NextSyncUs = now + static_cast<uint64_t>(m_StartAngle / TWO_PI * m_IntervalMs * 1000.0);
        break;
    }
    default: break;
    }
}

void CLoadClient::OnCreate(const CReceivedMessage& message, uint64_t nowUs) {
    CPayloadReader in(message.m_Payload);
    CBinaryReader& reader = in.m_Reader;
    uint16_t count = 0;
    if (!reader.ReadUInt16(count)) return;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t size = 0;
        int32_t type = 0, id = -1;
        if (!reader.ReadUInt16(size) || size < ELEMENT_IDENTIFIER_SIZE || !reader.ReadInt32(type) || !reader.ReadInt32(id)) return;
        std::vector<uint8_t> record(size - ELEMENT_IDENTIFIER_SIZE);
        if (!record.empty() && !reader.ReadBytes(record.data(), record.size())) return;
        if (id <= 0 || id >= static_cast<int32_t>(m_Elements.size())) continue;
        m_Elements.set(static_cast<size_t>(id));
        if (type != ELEMENT_PLAYER) continue;
        // A player's creation record: the base record, model, interior, kind, ped type, then its sync
        // (relayed ped value, position, ...).
        CPayloadReader body(record);
        CElementBaseRecord base;
        int32_t model = 0, pedType = 0, relayed = 0;
        uint8_t interior = 0, kind = 0;
        CPosition position;
        if (base.Read(body.m_Reader) && body.m_Reader.ReadInt32(model) && body.m_Reader.ReadUInt8(interior) &&
            body.m_Reader.ReadUInt8(kind) && body.m_Reader.ReadInt32(pedType) && body.m_Reader.ReadInt32(relayed) &&
            body.m_Reader.ReadFloat(position.x) && body.m_Reader.ReadFloat(position.y) && body.m_Reader.ReadFloat(position.z))
            m_PlayerSpawns[id] = position;
        if (id != m_Player) {
            ++m_OtherPlayers;
            m_PlayersChangedUs = nowUs;
        }
    }
}

void CLoadClient::OnDelete(const CReceivedMessage& message, uint64_t nowUs) {
    CElementDelete deletion;
    if (!message.Decode(deletion)) return;
    for (int32_t id : deletion.m_Ids) {
        if (id <= 0 || id >= static_cast<int32_t>(m_Elements.size()) || !m_Elements.test(static_cast<size_t>(id))) continue;
        m_Elements.reset(static_cast<size_t>(id));
        if (m_PlayerSpawns.erase(id) && id != m_Player) {
            --m_OtherPlayers;
            m_PlayersChangedUs = nowUs;
        }
        m_LastStamps.erase(id);
    }
}

void CLoadClient::OnSync(const CReceivedMessage& message, uint64_t nowUs) {
    // A round counts only when the same other players were there since the last one: a gap while the
    // client had nobody to hear from is no late round.
    if (m_bMeasuring && m_LastSyncUs && m_PlayersChangedUs < m_LastSyncUs && m_OtherPlayers > 0) {
        ++m_Figures.m_SyncRounds;
        m_Figures.m_RoundGapsUs += nowUs - m_LastSyncUs;
        if (nowUs - m_LastSyncUs > 2ull * m_IntervalMs * 1000) ++m_Figures.m_LateRounds;
    }
    m_LastSyncUs = nowUs;

    CPayloadReader in(message.m_Payload);
    CBinaryReader& reader = in.m_Reader;
    uint16_t count = 0;
    if (!reader.ReadUInt16(count)) return;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t size = 0;
        int32_t type = 0, id = -1;
        if (!reader.ReadUInt16(size) || size < ELEMENT_IDENTIFIER_SIZE || !reader.ReadInt32(type) || !reader.ReadInt32(id)) return;
        const size_t payloadSize = size - ELEMENT_IDENTIFIER_SIZE;
        if (type == ELEMENT_PLAYER && id != m_Player && payloadSize >= 4) {
            uint32_t stamp = 0;
            if (!reader.ReadUInt32(stamp)) return;
            // A round relays the last state it has: only a new stamp is a new sync.
            auto [last, inserted] = m_LastStamps.try_emplace(id, stamp);
            if (!inserted && last->second != stamp) {
                last->second = stamp;
                if (m_bMeasuring) m_Latencies.Add(static_cast<uint32_t>(static_cast<uint32_t>(nowUs) - stamp) / 1000.0);
            }
            std::vector<uint8_t> rest(payloadSize - 4);
            if (!rest.empty() && !reader.ReadBytes(rest.data(), rest.size())) return;
        } else {
            std::vector<uint8_t> rest(payloadSize);
            if (!rest.empty() && !reader.ReadBytes(rest.data(), rest.size())) return;
        }
    }
}

void CLoadClient::Tick(uint64_t nowUs) {
    if (m_Player == -1 || !m_Client.IsConnected() || nowUs < m_NextSyncUs) return;
    SendPlayerSync(nowUs);
    m_NextSyncUs += static_cast<uint64_t>(m_IntervalMs) * 1000;
    // After a stall, carry on from now instead of sending a burst to catch up.
    if (m_NextSyncUs < nowUs) m_NextSyncUs = nowUs + static_cast<uint64_t>(m_IntervalMs) * 1000;
}

void CLoadClient::SendPlayerSync(uint64_t nowUs) {
    const double t = static_cast<double>(nowUs - m_SpawnedUs) / 1e6;
    const double angle = m_StartAngle + TWO_PI * t / WALK_PERIOD_S;
    const double speed = TWO_PI * WALK_RADIUS / WALK_PERIOD_S;
    // The circle passes through the spawn point at t = 0.
    const float x = m_Centre.x + static_cast<float>(WALK_RADIUS * (std::cos(angle) - std::cos(m_StartAngle)));
    const float y = m_Centre.y + static_cast<float>(WALK_RADIUS * (std::sin(angle) - std::sin(m_StartAngle)));
    const float heading = static_cast<float>(angle + TWO_PI / 4);

    // The player's sync record (non-IV game): the ped part, then the player's own fields.
    CUnlimitedStream record;
    CBinaryWriter w(&record);
    w.WriteInt32(ELEMENT_PLAYER);
    w.WriteInt32(m_Player);
    w.WriteUInt32(static_cast<uint32_t>(nowUs)); // relayed ped value: the time stamp
    w.WriteFloat(x), w.WriteFloat(y), w.WriteFloat(m_Centre.z);
    w.WriteFloat(0), w.WriteFloat(0), w.WriteFloat(0); // relayed ped vector
    w.WriteFloat(static_cast<float>(-speed * std::sin(angle))), w.WriteFloat(static_cast<float>(speed * std::cos(angle))),
        w.WriteFloat(0);
    w.WriteFloat(heading), w.WriteFloat(heading), w.WriteFloat(100.0f); // headings, health
    w.WriteUInt8(0), w.WriteInt32(-1), w.WriteUInt8(0);               // on foot: state, vehicle, seat
    w.WriteUInt16(0), w.WriteUInt16(0), w.WriteUInt16(0), w.WriteUInt8(0); // weapon, ammunition, clip, state
    w.WriteFloat(0), w.WriteUInt8(0), w.WriteUInt8(0);                 // armour, relayed byte, no blob
    const uint8_t block[48] = {};
    w.WriteUInt16(0), w.WriteBytes(block, sizeof(block)), w.WriteUInt32(0), w.WriteUInt8(1), w.WriteUInt16(4);

    CUnlimitedStream payload;
    CBinaryWriter message(&payload);
    message.WriteUInt16(1);
    message.WriteUInt16(static_cast<uint16_t>(record.GetSize()));
    message.WriteBytes(record.GetData(), record.GetSize());
    std::vector<uint8_t> bytes(payload.GetData(), payload.GetData() + payload.GetSize());
    // Sync travels like a game client's: unreliable, sequenced, on the sync channel.
    if (m_Client.SendSync(bytes, SEND_UNRELIABLE) && m_bMeasuring) {
        ++m_Figures.m_MessagesOut;
        m_Figures.m_BytesOut += bytes.size() + PACKET_HEADER_SIZE;
    }
}
