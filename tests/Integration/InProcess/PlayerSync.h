#pragma once
// The sync message a game client sends for its own character, and the check that another client got it,
// for tests that move players over the wire.
#include "WireBytes.h"

#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/NetObject.h"
#include "TestClient/TestClient.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A sync message with one record: the player's own character standing at (x, 0, 0), on foot.
inline std::vector<uint8_t> PlayerSync(int32_t player, float x) {
    const std::vector<uint8_t> record = CBytes()
        .i32(ELEMENT_PLAYER).i32(player)
        // The ped's part: relayed value, position, relayed vector, velocity, headings, health, no
        // vehicle, weapon and its state, armour, relayed byte, no blob.
        .i32(-1).vec(x, 0, 0).vec(0, 0, 0).vec(0, 0, 0).f32(0).f32(0).f32(100).u8(0).i32(-1).u8(0).u16(0)
        .u16(0).u16(0).u8(0).f32(0).u8(0).u8(0)
        // The player's part.
        .u16(0).zeros(48).zeros(4).u8(1).u16(4);
    return CBytes().u16(1).u16(static_cast<uint16_t>(record.size())).bytes(record);
}

// True once a sync message relayed to the client put the element at x.
inline bool HasSyncedAt(const CTestClient& client, int32_t element, float x) {
    for (const CReceivedMessage& message : client.GetMessages()) {
        CElementSync sync;
        if (message.m_Id != PACKET_ELEMENT_SYNC || !message.Decode(sync)) continue;
        for (const CElementRecord& record : sync.m_Records) {
            float position = 0.0f;
            if (record.m_Id != element || record.m_Payload.size() < 8) continue;
            std::memcpy(&position, record.m_Payload.data() + 4, sizeof(position));
            if (position == x) return true;
        }
    }
    return false;
}
