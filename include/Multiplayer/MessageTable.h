#pragma once
// Which handler a message from an admitted client goes to: one slot per id of the message catalogue,
// filled once while the server is put together, then looked up by id for every received message.
#include "Multiplayer/MessageIds.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Tessera3D { class Stream; }
class CNetMachine;

class CMessageTable {
public:
    // The client is held by the caller for the duration of the call; the stream is read from just
    // after the message header.
    using Handler = std::function<void(CNetMachine* pClient, Tessera3D::Stream* pStream)>;

    CMessageTable();

    // False (nothing changed) for an id the catalogue does not list, one that already has a handler,
    // or an empty handler: each message has exactly one place that reads it.
    bool Add(uint32_t id, Handler handler);
    // The handler of the id, or null when nobody reads it.
    const Handler* Find(uint32_t id) const;

private:
    std::vector<Handler> m_Handlers; // indexed by id
    std::vector<bool> m_Known;      // ids the catalogue lists
};
