/*
 * Keeps named numeric defines and runs the source parser with this object as its handler. Defines
 * are only appended, and Find searches from the newest, so a redefinition shadows earlier ones.
 */
#include "Engine/DefineHandlers.h"

#include "Engine/SourceCodeParser.h"

#include <cstring>
#include "Interfaces/InterfaceLifetime.h"

namespace Tessera3D {

CDefineHandlers::~CDefineHandlers() { ForgetModuleInterfaces(this); }

void CDefineHandlers::Define(const char* name, int32_t value) {
    if (!name) return;
    // The value keeps its bits, so -1 is stored as 0xFFFFFFFF. The flag marks it apart from the
    // unsigned overload.
    m_Defines.push_back(tDefine{name, false, static_cast<uint32_t>(value)});
}

void CDefineHandlers::Define(const char* name, uint32_t value) {
    if (!name) return;
    m_Defines.push_back(tDefine{name, true, value});
}

bool CDefineHandlers::Process(Stream* pStream, const char* fileName) {
    CSourceCodeParser parser;
    parser.RegisterStandardTypes();
    return parser.Assemble(pStream, fileName, this);
}

const CDefineHandlers::tDefine* CDefineHandlers::Find(const char* name) const {
    if (!name) return nullptr;
    for (auto it = m_Defines.rbegin(); it != m_Defines.rend(); ++it) {
        if (it->m_Name == name) return &*it;
    }
    return nullptr;
}

} // namespace Tessera3D
