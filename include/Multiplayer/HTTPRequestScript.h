#pragma once
// A transfer started by a script: each piece of the body goes to one script function, the end of the
// transfer to another, both called on the main thread while the manager is processed.
#include "Multiplayer/HTTPMgr.h"

#include "Engine/Function.h"
#include "Engine/References.h"

namespace Tessera3D {

class CHTTPRequestScript : public CHTTPRequest {
public:
    CHTTPRequestScript(CFunction* pOnData, CFunction* pOnDone) : m_pOnData(pOnData), m_pOnDone(pOnDone) {}

    // The data function gets the piece as bytes. A number it returns is the count taken (any count
    // but the piece's size aborts the transfer); anything else, or a failed call, takes the piece.
    size_t Write(const char* pData, size_t size) override;
    // The completion function gets libcurl's result and the response code; what it returns is ignored.
    void OnCompleted(int result, long responseCode) override;

private:
    Strong<CFunction> m_pOnData;
    Strong<CFunction> m_pOnDone;
};

} // namespace Tessera3D
