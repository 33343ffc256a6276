/*
 * Fronts the JavaScript VM for the host and creates the runtime lazily: the first
 * CreateEnvironment starts it. Until then DefineClasses only records that definition is owed,
 * CollectGarbage does nothing and the linked-object count is zero.
 */
#include "JSScripting/JSScripting.h"

#include "JSReferenceable.h"
#include "JSRuntime.h"

namespace Tessera3D {

CJSScripting::CJSScripting(CScripting* pScripting) : m_pScripting(pScripting) {}

CJSScripting::~CJSScripting() = default;

bool CJSScripting::DefineClasses() {
    if (!m_pRuntime) {
        m_bDeferredDefinition = true;
        return true;
    }
    return m_pRuntime->DefineClasses();
}

void CJSScripting::CollectGarbage() {
    if (m_pRuntime) m_pRuntime->CollectGarbage();
}

CScriptEnvironment* CJSScripting::CreateEnvironment(const char* name) {
    if (!m_pRuntime) {
        auto pRuntime = std::make_unique<CJSRuntime>(this, m_pScripting);
        // A runtime that fails to start is discarded here, so the next CreateEnvironment tries
        // again from scratch.
        if (!pRuntime->Start()) return nullptr;
        m_pRuntime = std::move(pRuntime);
        // Deferred definitions happen with the environment's own (CreateEnvironment defines first).
        m_bDeferredDefinition = false;
    }
    return m_pRuntime->CreateEnvironment(name);
}

size_t CJSScripting::GetLinkedObjectCount() const { return m_pRuntime ? m_pRuntime->GetReferenceableCount() : 0; }

} // namespace Tessera3D
