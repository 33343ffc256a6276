#pragma once
// Lua patterns matched by our own matcher: string.find, match, gmatch and gsub with the library's
// results, but a match is cut into steps and a stop check runs every few thousand of them, so a
// pathological pattern cannot hold the server inside one C call.
#include <lua.hpp>

namespace Tessera3D {

struct tPatternLimits {
    // Asked every kPatternStepsPerCheck steps of one call. Returning true stops the call: the function
    // has pushed the error value, which the call raises.
    bool (*m_pfnStop)(lua_State* L) = nullptr;
};

constexpr unsigned kPatternStepsPerCheck = 4096;

// Sets find, match, gmatch and gsub in the table at the index. The limits must outlive the state.
void RegisterPatternFunctions(lua_State* L, int table, const tPatternLimits* pLimits);

} // namespace Tessera3D
