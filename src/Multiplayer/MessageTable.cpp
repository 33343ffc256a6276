/*
 * Maps message ids to handlers in a vector indexed by id, sized from the largest id in the
 * TESSERA_MESSAGES list, so a lookup is a bounds check and an index.
 */
#include "Multiplayer/MessageTable.h"

#include <algorithm>

CMessageTable::CMessageTable() {
    uint32_t largest = 0;
#define TESSERA_MESSAGE_LARGEST(name, id) largest = std::max<uint32_t>(largest, id);
    TESSERA_MESSAGES(TESSERA_MESSAGE_LARGEST)
#undef TESSERA_MESSAGE_LARGEST
    m_Handlers.resize(largest + 1);
    // Ids missing from the list stay false: ids 1 and 5 give size 6, with 0 and 2 to 4 unable to
    // take a handler.
    m_Known.assign(largest + 1, false);
#define TESSERA_MESSAGE_KNOWN(name, id) m_Known[id] = true;
    TESSERA_MESSAGES(TESSERA_MESSAGE_KNOWN)
#undef TESSERA_MESSAGE_KNOWN
}

bool CMessageTable::Add(uint32_t id, Handler handler) {
    // Refuses out-of-range or unlisted ids, a second handler for the same id, and an empty
    // handler.
    if (id >= m_Known.size() || !m_Known[id] || m_Handlers[id] || !handler) return false;
    m_Handlers[id] = std::move(handler);
    return true;
}

const CMessageTable::Handler* CMessageTable::Find(uint32_t id) const {
    // Out-of-range or unregistered ids give nullptr.
    if (id >= m_Handlers.size() || !m_Handlers[id]) return nullptr;
    return &m_Handlers[id];
}
