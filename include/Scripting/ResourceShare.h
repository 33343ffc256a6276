#pragma once
// A per-resource share of a table every resource draws from (timers, transfers, handlers, ...), so one
// resource cannot take what the others need. Entries without a resource (the host's own) are neither
// counted nor limited.
#include <cstddef>
#include <unordered_map>

namespace Tessera3D {

class CBaseObject;

// Handlers of one kind (event, command, key bind, network event) one resource may have by default.
constexpr size_t DEFAULT_RESOURCE_HANDLERS = 4096;
// Event types one resource may declare by default.
constexpr size_t DEFAULT_RESOURCE_EVENT_TYPES = 1024;

class CResourceShare {
public:
    explicit CResourceShare(size_t limit) : m_Limit(limit) {}

    // Entries one resource may hold; 0 leaves only the table's own bound.
    void SetLimit(size_t limit) { m_Limit = limit; }
    size_t GetLimit() const { return m_Limit; }

    // Whether the resource may take one more entry.
    bool HasRoom(const CBaseObject* pResource) const {
        return !pResource || m_Limit == 0 || GetCount(pResource) < m_Limit;
    }
    void Add(const CBaseObject* pResource) {
        if (pResource) ++m_Counts[pResource];
    }
    void Remove(const CBaseObject* pResource) {
        auto it = pResource ? m_Counts.find(pResource) : m_Counts.end();
        if (it != m_Counts.end() && --it->second == 0) m_Counts.erase(it);
    }
    size_t GetCount(const CBaseObject* pResource) const {
        auto it = m_Counts.find(pResource);
        return it == m_Counts.end() ? 0 : it->second;
    }

private:
    size_t m_Limit;
    std::unordered_map<const CBaseObject*, size_t> m_Counts;
};

} // namespace Tessera3D
