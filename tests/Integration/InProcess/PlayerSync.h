#pragma once
// The sync message a game client sends for its own character, for tests that move players over the wire.
#include "WireBytes.h"

#include "Multiplayer/NetObject.h"

#include <cstdint>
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
