/*
 * Implements the host object a module receives. It creates server-side objects on request, hands
 * out the scripting interface, and registers the module as a child of the scripting module
 * namespace. It also forwards log lines and error text to the engine. The namespace is fixed once
 * by SetInternalName: GetNamespace fails until then, and a second SetInternalName fails. Its own
 * reference count deletes it when the count falls to zero; it has no on-stack case.
 */
#include "Engine/ModuleInterface.h"

#include "Interfaces/InterfaceImpl.h"

#include "Engine/Log.h"
#include "Engine/Scripting.h"

#include <cstring>

namespace Tessera3D {

using namespace Interfaces;

// Each construction installs the same adapter pointer again, so building several module interfaces
// leaves one adapter in place.
CModuleInterfaceImpl::CModuleInterfaceImpl(CScripting* pScripting) : m_pScripting(pScripting) {
    // Entries registered from now on carry module callbacks; calls reach them through this adapter.
    InstallModuleCallAdapter();
}

// Counts like CUnknownImpl but has no on-stack flag, so reaching zero always deletes. A count
// already below zero still reports 0.
uint32_t CModuleInterfaceImpl::Release() {
    const int32_t count = --m_RefCount;
    if (count <= 0) delete this;
    return count < 0 ? 0u : static_cast<uint32_t>(count);
}

Result CModuleInterfaceImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id != IID_IModuleInterface) return RESULT_NOT_FOUND;
    AddRef();
    *out = static_cast<IModuleInterface*>(this);
    return RESULT_OK;
}

Result CModuleInterfaceImpl::GetAPIVersion(uint32_t& major, uint32_t& minor) {
    major = 1;
    minor = 1;
    return RESULT_FALSE;
}

// Each created object arrives with the one reference the caller now owns. Any identifier other
// than the two handled gives RESULT_NOT_FOUND and leaves out untouched.
Result CModuleInterfaceImpl::CreateInstance(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IArgumentFactory) {
        *out = NewArgumentFactory();
        return RESULT_OK;
    }
    if (id == IID_IBaseObject) {
        *out = NewPlainObject();
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

// A module interface built without a scripting host gets a null interface and RESULT_NOT_FOUND.
Result CModuleInterfaceImpl::GetScripting(IScripting** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    *out = GetScriptingInterface(m_pScripting);
    return *out ? RESULT_OK : RESULT_NOT_FOUND;
}

Result CModuleInterfaceImpl::GetNamespace(IReflectedNamespace** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (!m_pNamespace) {
        *out = nullptr;
        SetError("Module not registered");
        return RESULT_FAILED;
    }
    *out = GetNamespaceInterface(m_pScripting, m_pNamespace);
    return RESULT_OK;
}

// Registration happens at most once: once m_pNamespace is set, every later call fails. A missing
// host or module namespace gives RESULT_NOT_FOUND and leaves the module unregistered.
Result CModuleInterfaceImpl::SetInternalName(const char* name) {
    if (!name) return RESULT_INVALID_ARGUMENT;
    if (m_pNamespace) {
        SetError("Module already registered");
        return RESULT_FAILED;
    }
    ReflectedNamespace* pModules = m_pScripting ? m_pScripting->GetModuleNamespace() : nullptr;
    if (!pModules) return RESULT_NOT_FOUND;
    m_pNamespace = pModules->AddNamespace(name);
    return RESULT_OK;
}

Result CModuleInterfaceImpl::Log(uint32_t level, const char* text) {
    if (!text) return RESULT_INVALID_ARGUMENT;
    // Levels run from zero up to LOGTYPE_CRITICAL; anything above is refused without logging.
    if (level > LOGTYPE_CRITICAL) return RESULT_OUT_OF_RANGE;
    LogMessage(static_cast<int>(level), "%s", text);
    return RESULT_OK;
}

// Besides storing the engine's last error, this marks the module as having failed through
// m_bError. It returns RESULT_FALSE rather than an error code.
Result CModuleInterfaceImpl::SetError(const char* text) {
    Tessera3D::SetError("%s", text ? text : "");
    m_bError = true;
    return RESULT_FALSE;
}

const char* CModuleInterfaceImpl::GetError() {
    // One static buffer shared by every module interface holds the copy, so the returned pointer
    // stays stable while later engine errors change. The next GetError call overwrites it. Text
    // longer than 1023 characters is cut there and terminated.
    static char s_szCopy[1024];
    strncpy(s_szCopy, GetLastError(), sizeof(s_szCopy) - 1);
    s_szCopy[sizeof(s_szCopy) - 1] = '\0';
    return s_szCopy;
}

} // namespace Tessera3D
