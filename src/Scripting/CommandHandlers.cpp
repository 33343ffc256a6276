/*
 * Keeps named command handlers in a map keyed by the CRC32 name key of each command, plus one
 * optional fallback handler for commands that no named handler runs. Console text enters through
 * ConsoleCommand, is split into a name and parameters by ConsoleCommandOnly, and reaches Execute
 * and Trigger, which look up a handler and run it through RunHandler. Named handlers are counted
 * per resource in m_Share, which can refuse a new one. Handlers removed while any handler is
 * running are parked in m_Retired and destroyed only after the outermost RunHandler returns, so a
 * running handler is never freed under its own call.
 */
#include "Scripting/CommandHandlers.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Hash.h"

#include <cstring>

namespace Tessera3D {

CScriptCommandHandler::CScriptCommandHandler(CFunction* pFunction, CBaseObject* pResource)
    : CCommandHandler(false), m_pFunction(pFunction) {
    SetResource(pResource);
}

void CScriptCommandHandler::Execute(const char* command, const char* parameters, CBaseObject* client) {
    CArgumentArray arguments(3);
    arguments.AddString(command ? command : "");
    arguments.AddString(parameters ? parameters : "");
    // The client is added as a third argument only when the owning set has client passing on; with
    // no owner the script gets just the two strings.
    if (GetOwner() && GetOwner()->GetPassClient()) arguments.AddObject(client);
    CReturnValue result;
    // The result is discarded, so a script's return value has no effect on dispatch.
    m_pFunction->Call(arguments, &result);
}

// ---------------------------------------------------------------------------------------------

CCommandHandlers::CCommandHandlers() = default;

CCommandHandlers::~CCommandHandlers() = default;

// Two names with the same hash key count as a duplicate, so the second is refused. A handler is
// also refused when its resource has no room in m_Share. A refused handler is destroyed when this
// call returns, because ownership was passed in.
bool CCommandHandlers::AddCommandHandler(std::unique_ptr<CCommandHandler> pHandler, const char* name) {
    if (!pHandler || !name) return false;
    const uint32_t key = CRC32Hash::NameKey(name);
    if (m_Handlers.count(key) || !m_Share.HasRoom(pHandler->GetResource())) return false;
    m_Share.Add(pHandler->GetResource());
    pHandler->m_pOwner = this;
    pHandler->m_Key = key;
    pHandler->m_Name = name;
    m_Handlers.emplace(key, std::move(pHandler));
    return true;
}

bool CCommandHandlers::AddScriptCommandHandler(const char* name, CFunction* pFunction, CBaseObject* pResource,
                                               bool replace) {
    if (!name || !pFunction) return false;
    auto it = m_Handlers.find(CRC32Hash::NameKey(name));
    if (it != m_Handlers.end()) {
        // Replacing works only for the handler's own resource; a same-named handler of another
        // resource stays, and the call fails.
        if (!replace || it->second->GetResource() != pResource) return false;
        Unlink(it);
    }
    return AddCommandHandler(std::make_unique<CScriptCommandHandler>(pFunction, pResource), name);
}

bool CCommandHandlers::RemoveCommandHandler(const char* name, CBaseObject* pResource) {
    if (!name) return false;
    auto it = m_Handlers.find(CRC32Hash::NameKey(name));
    if (it == m_Handlers.end()) return false;
    // A null resource removes the handler whichever resource owns it.
    if (pResource && it->second->GetResource() != pResource) return false;
    Unlink(it);
    return true;
}

size_t CCommandHandlers::RemoveHandlers(CBaseObject* pResource) {
    if (!pResource) return 0;
    // Matches are collected first and retired after the loop, so no handler is destroyed while the
    // map is being walked. m_Share gets one Remove per handler, matching its one Add.
    std::vector<std::unique_ptr<CCommandHandler>> removed;
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();) {
        if (it->second->GetResource() == pResource) {
            m_Share.Remove(pResource);
            removed.push_back(std::move(it->second));
            it = m_Handlers.erase(it);
        } else {
            ++it;
        }
    }
    const size_t count = removed.size();
    for (auto& pHandler : removed) Retire(std::move(pHandler));
    return count;
}

CCommandHandler* CCommandHandlers::FindCommandHandler(const char* name) const {
    if (!name) return nullptr;
    auto it = m_Handlers.find(CRC32Hash::NameKey(name));
    return it == m_Handlers.end() ? nullptr : it->second.get();
}

// The fallback handler gets key 0 and is neither stored in m_Handlers nor counted in m_Share. The
// old one is retired, and that is deferred if a handler is running.
void CCommandHandlers::SetUnhandledHandler(std::unique_ptr<CCommandHandler> pHandler) {
    if (pHandler) {
        pHandler->m_pOwner = this;
        pHandler->m_Key = 0;
    }
    std::unique_ptr<CCommandHandler> pOld = std::move(m_pUnhandled);
    m_pUnhandled = std::move(pHandler);
    Retire(std::move(pOld));
}

Logger* CCommandHandlers::SetLogger(Logger* pLogger) {
    Logger* pPrevious = m_pLogger;
    // Null restores the built-in console logger, so this call never leaves m_pLogger null. The
    // previous logger is returned so that it can be restored later.
    m_pLogger = pLogger ? pLogger : &m_ConsoleLogger;
    return pPrevious;
}

void CCommandHandlers::Unlink(std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>>::iterator it) {
    std::unique_ptr<CCommandHandler> pOld = std::move(it->second);
    m_Handlers.erase(it);
    m_Share.Remove(pOld->GetResource());
    Retire(std::move(pOld));
}

void CCommandHandlers::Retire(std::unique_ptr<CCommandHandler> pHandler) {
    if (!pHandler) return;
    // At depth zero the handler is destroyed when pHandler goes out of scope at the end of this
    // function.
    if (m_Depth > 0) m_Retired.push_back(std::move(pHandler));
    // otherwise it is freed here
}

void CCommandHandlers::RunHandler(CCommandHandler& handler, const char* command, const char* parameters,
                                  CBaseObject* client) {
    // Depth counts nested runs. Example: A runs (depth 1) and triggers B (depth 2), and B removes
    // A. A then goes to m_Retired and is freed only after A returns at depth 0.
    ++m_Depth;
    handler.Execute(command, parameters, client);
    if (--m_Depth == 0) {
        // A handler's destructor may release a script function, which may run code: take the list first.
        std::vector<std::unique_ptr<CCommandHandler>> retired = std::move(m_Retired);
        // The member list is empty before the moved-out handlers are destroyed at the end of this
        // block. Any handler retired by those destructors is freed at once, because depth is 0.
        m_Retired.clear();
    }
}

bool CCommandHandlers::Trigger(const char* command, const char* parameters, CBaseObject* client, bool privileged) {
    CCommandHandler* pHandler = FindCommandHandler(command);
    if (!pHandler) return false;
    if (pHandler->IsRestricted() && !privileged) return false;
    // Parameters are cut to MAX_COMMAND_PARAMETERS_LENGTH bytes, and trailing CR/LF is stripped,
    // so "go\r\n" arrives as "go". The string is a local copy that lives only for this call.
    std::string text = parameters ? std::string(parameters, strnlen(parameters, MAX_COMMAND_PARAMETERS_LENGTH)) : "";
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    RunHandler(*pHandler, command, text.c_str(), client);
    return true;
}

bool CCommandHandlers::Execute(const char* command, const char* parameters, CBaseObject* client, bool privileged,
                               const char* unhandledParameters) {
    // A restricted command sent without privilege makes Trigger return false, so the fallback runs
    // for it too. The fallback gets unhandledParameters unstripped, and they may be null. The
    // result is true only when a named handler ran.
    if (Trigger(command, parameters, client, privileged)) return true;
    CCommandHandler* pUnhandled = m_pUnhandled.get();
    if (pUnhandled && (!pUnhandled->IsRestricted() || privileged))
        RunHandler(*pUnhandled, command, unhandledParameters, client);
    return false;
}

bool CCommandHandlers::ConsoleCommandOnly(const char* text, CBaseObject* client, bool privileged) {
    if (!text) return false;
    const std::string line(text, strnlen(text, MAX_CONSOLE_COMMAND_LENGTH));
    // The split is at the first space, CR or LF, so "kick bob now" gives the name "kick" and the
    // parameters "bob now". With no separator the parameters are empty and the fallback gets null.
    const size_t separator = line.find_first_of(" \r\n");
    if (separator == std::string::npos) return Execute(line.c_str(), "", client, privileged, nullptr);
    const std::string name = line.substr(0, separator);
    const std::string parameters = line.substr(separator + 1);
    return Execute(name.c_str(), parameters.c_str(), client, privileged, parameters.c_str());
}

bool CCommandHandlers::ConsoleCommand(const char* text, CBaseObject* client, bool privileged) {
    if (!text) return false;
    // The scan reads one byte past the limit, so a line longer than MAX_CONSOLE_COMMAND_LENGTH is
    // rejected whole, not cut.
    const size_t length = strnlen(text, MAX_CONSOLE_COMMAND_LENGTH + 1);
    if (length == 0 || length > MAX_CONSOLE_COMMAND_LENGTH) return false;
    // A leading slash marks a command, and a bare "/" is rejected. Any other text is passed whole
    // to the "say" handler.
    if (text[0] == '/') {
        if (text[1] == '\0') return false;
        return ConsoleCommandOnly(text + 1, client, privileged);
    }
    return Execute("say", text, client, privileged, text);
}

} // namespace Tessera3D
