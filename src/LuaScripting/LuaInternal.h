#pragma once
// Pieces shared by the files of the Lua binding: registry keys, the object link and the entry points
// of the sandbox functions and the bootstrap snippet.
#include "Engine/ScriptFunction.h"
#include "Engine/UserData.h"

#include <lua.hpp>

#include <memory>
#include <string>

namespace Tessera3D {

class CBaseObject;
class CLuaScripting;
struct CLuaStateHandle;

namespace LuaRegistry {
// Light userdata keys of the binding's entries in the registry.
extern const char kObjectSet;      // weak-keyed set of every object userdata
extern const char kHolderMeta;     // metatable of the holder tables (weak keys)
extern const char kFunctionMeta;   // metatable of native function userdata
extern const char kSandbox;        // table of the binding's replacements (pcall, print, ...)
} // namespace LuaRegistry

// The Lua data of one reflected class (kept in the class's per-VM user data).
struct tLuaClassRecord {
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    int m_ClassRef = LUA_NOREF;
    int m_PropertiesRef = LUA_NOREF;
    char m_Name[64] = {};
};

// The link between one native object and its Lua userdata.
class CScriptReference : public IUserData {
public:
    CScriptReference(tLuaClassRecord* pType, std::shared_ptr<CLuaStateHandle> pHandle, CBaseObject* pObject);
    // An object destroyed while its userdata lives (destroyed outright rather than released) leaves
    // the userdata empty, so the script sees no object instead of freed memory.
    ~CScriptReference() override;

    tLuaClassRecord* m_pType;
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    lua_State* m_pState;
    int m_HolderRef = LUA_NOREF;
    CBaseObject* m_pObject;
};

// An error value as text for the log. It neither runs script code nor allocates in the Lua state, as
// it is used outside protected calls.
std::string DescribeLuaError(lua_State* L, int index);

// Builds the binding's replacements once per state (under LuaRegistry::kSandbox).
void CreateSandboxFunctions(lua_State* L);
// Fills the table on top of the stack with the library entries an environment gets.
void CopyLibraries(lua_State* L);

// The bootstrap snippet every environment runs (defines 'thread').
extern const char* const g_szLuaBootstrap;

} // namespace Tessera3D

namespace Tessera3D {
namespace LuaObjects {
// Metamethods and helpers of the class tables (upvalues as DefineClass sets them).
int Collect(lua_State* L);     // __gc: class name, class table
int IsA(lua_State* L);         // is_a: class name, class table
int GetField(lua_State* L);    // __index: class table, properties table, class
int SetField(lua_State* L);    // __newindex: class table, properties table, class
int ToString(lua_State* L);    // __tostring: class
} // namespace LuaObjects

// Calls a reflected function with the count stack slots from first; pushes its first result and
// returns the number of values pushed, or raises the native error text.
int CallReflected(lua_State* L, int first, int count, const ScriptFunction* pFunction, void* pUser, bool bThisCall);
} // namespace Tessera3D
