#include "NearbyEntities.h"

#include "Multiplayer/NetObjectMgr.h"

#include <algorithm>
#include <cmath>

using namespace Tessera3D;

namespace {

// Cells past this index share the edge cell: huge coordinates cannot overflow, and neighbours stay
// neighbours because the clamp never pulls two positions apart.
constexpr double MAX_CELL = 1 << 30;

bool IsFinite(const CVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

int64_t CNearbyEntities::CellOf(float coordinate) const {
    return static_cast<int64_t>(std::clamp(std::floor(double(coordinate) / m_Distance), -MAX_CELL, MAX_CELL));
}

uint64_t CNearbyEntities::CellKey(int64_t x, int64_t y) const {
    return (static_cast<uint64_t>(x) << 32) ^ (static_cast<uint64_t>(y) & 0xFFFFFFFFu);
}

void CNearbyEntities::Build(const CNetObjectMgr& manager) {
    m_Cells.clear();
    m_bBuilt = true;
    manager.ForEach([&](CNetObject& element) {
        CVector3D position;
        if (element.IsType(ELEMENT_ENTITY) && element.GetPosition(position)) Add(position);
    });
}

void CNearbyEntities::Add(const CVector3D& position) {
    // A position that is not finite is at no distance below any other.
    if (!m_bBuilt || !IsFinite(position)) return;
    m_Cells[CellKey(CellOf(position.x), CellOf(position.y))].push_back(position);
}

bool CNearbyEntities::AnyCloserThan(const CNetObjectMgr& manager, const CVector3D& position) {
    if (!IsFinite(position)) return false;
    if (!m_bBuilt) Build(manager);
    const int64_t cellX = CellOf(position.x), cellY = CellOf(position.y);
    for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
            auto it = m_Cells.find(CellKey(cellX + dx, cellY + dy));
            if (it == m_Cells.end()) continue;
            for (const CVector3D& other : it->second) {
                const CVector3D d = other - position;
                if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < m_Distance) return true;
            }
        }
    }
    return false;
}
