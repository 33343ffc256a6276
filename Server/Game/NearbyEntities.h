#pragma once
// Where the entities stood, filed by square cells as wide as the distance asked about, so "is any
// entity this close?" looks at nine cells instead of the whole element table. Built from the manager
// when first asked after Invalidate (the game layer invalidates it every frame), so a frame's
// questions share one walk of the table; positions are those of that moment, plus what Add files.
#include "Engine/Mathematics/Vector3D.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CNetObjectMgr;

class CNearbyEntities {
public:
    explicit CNearbyEntities(float distance) : m_Distance(distance) {}

    void Invalidate() { m_bBuilt = false; }
    // Whether an entity of the manager stands less than the distance from the position.
    bool AnyCloserThan(const CNetObjectMgr& manager, const Tessera3D::CVector3D& position);
    // Files an entity registered since the build (nothing while nothing is built).
    void Add(const Tessera3D::CVector3D& position);

private:
    uint64_t CellKey(int64_t x, int64_t y) const;
    int64_t CellOf(float coordinate) const;
    void Build(const CNetObjectMgr& manager);

    float m_Distance;
    bool m_bBuilt = false;
    std::unordered_map<uint64_t, std::vector<Tessera3D::CVector3D>> m_Cells;
};
