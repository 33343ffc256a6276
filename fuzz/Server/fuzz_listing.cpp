// Websocket frames the server listing can send, through the announcer's own handler: the compressed
// message id, then its payload (log lines; anything else is ignored).
#include "Web/ServerListing.h"

#include "Engine/Context.h"

#include <cstddef>
#include <cstdint>

using namespace Tessera3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    static Context* pContext = [] {
        auto* p = new Context("%X");
        GGlobal.m_pContext = p;
        return p;
    }();
    (void)pContext;
    // Frames are handled without touching the server; no connection is open.
    static CMasterlistAnnouncer announcer(nullptr);
    const CWebFrame frame{pData, size};
    announcer.EventHandler(reinterpret_cast<lws*>(uintptr_t{0x1000}), WEB_EVENT_FRAME, &frame);
    return 0;
}
