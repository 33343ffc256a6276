#pragma once
// Editor typings generated from the reflected script API, written by "dumpdoc" beside the XML files:
// TypeScript declarations for the JavaScript scripts, Lua language-server annotations, luacheck
// globals and Squirrel stubs. Each reads the same live registries as the XML dump, module entries
// included.
#include <string>

namespace Tessera3D {

class CScripting;
namespace EventHandlers { class CEventHandlers; }

// What every generator reads; the event registry may be null (no events are written then).
struct tTypingsSource {
    const CScripting* m_pScripting = nullptr;
    const EventHandlers::CEventHandlers* m_pEvents = nullptr;
};

// Each writes one file at the path; false when it cannot be written.
bool WriteTypeScriptTypings(const tTypingsSource& source, const std::string& path); // corvid.d.ts
bool WriteLuaTypings(const tTypingsSource& source, const std::string& path);        // corvid.lua
bool WriteLuacheckGlobals(const tTypingsSource& source, const std::string& path);   // .luacheckrc
bool WriteSquirrelStubs(const tTypingsSource& source, const std::string& path);     // corvid.nut

} // namespace Tessera3D
