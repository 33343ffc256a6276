#pragma once
// The table library's loops under a stop check (see LuaTableFunctions.cpp).
#include <lua.hpp>

namespace Tessera3D {

// Replaces concat, insert, remove, move and sort in the table at the index. pfnStop is asked every
// few hundred elements; returning true stops the call with the error value it pushed.
void RegisterTableFunctions(lua_State* L, int table, bool (*pfnStop)(lua_State*));

} // namespace Tessera3D
