#pragma once
// Pieces shared by the files of the Lua binding: registry keys, the object link and the entry points
// of the sandbox functions and the bootstrap snippet.
#include "Engine/ScriptFunction.h"
#include "Engine/UserData.h"

#include <lua.hpp>

#include <cstdint>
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
extern const char kReadOnly;       // weak-keyed set of the read-only views handed to scripts
extern const char kFinalizable;    // ephemeron table: table with a script finaliser -> its sentinel
extern const char kSentinelMeta;   // metatable of the sentinels (a native __gc that queues)
extern const char kFinalizerQueue; // sentinels of collected tables whose finaliser has yet to run
extern const char kBaseClass;      // key in a class table of its base's class table
} // namespace LuaRegistry

// The Lua data of one reflected class (kept in the class's per-VM user data).
struct tLuaClassRecord {
    std::shared_ptr<CLuaStateHandle> m_pHandle;
    int m_ClassRef = LUA_NOREF;      // the class table: metatable of the objects, never given to scripts
    int m_ViewRef = LUA_NOREF;       // its read-only view: what scripts see as the class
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

// Read-only views: an empty table whose reads go to the table at target, whose writes (assignment,
// the sandbox's rawset, setmetatable) are refused with "'name' is read-only", and whose pairs walk
// the target without handing it out. With call set, calling the view calls the value at that index.
// Pushes the view.
void PushReadOnlyView(lua_State* L, int target, const char* name, int call = 0);
bool IsReadOnlyView(lua_State* L, int index);
// Pushes a new table whose keys are weak.
void NewWeakKeyedTable(lua_State* L);
void CreateReadOnlyTables(lua_State* L);
// Gives the shared metatables a script can reach (strings, io handles) a read-only view as their
// __metatable, so getmetatable hands out nothing writable.
void ProtectSharedMetatables(lua_State* L);

// Script finalisers. Lua 5.3 runs __gc with hooks off, at any allocation: a script's finaliser could
// run for ever there. setmetatable (the sandbox's) hides __gc from Lua while it attaches a metatable,
// and leaves a sentinel that queues the table when it is collected; the VM runs queued finalisers
// later, each inside a bounded call of the environment that set the metatable.
void CreateFinalizerTables(lua_State* L);
// setmetatable(t, mt) with mt at index 2 holding a __gc (its value on top of the stack).
void AttachDeferredFinalizer(lua_State* L, uint64_t environmentId);
// Runs inside the environment's call: the sentinel is the only argument.
int RunDeferredFinalizer(lua_State* L);
// The environment id a sentinel stores, or 0 for any other value.
uint64_t SentinelEnvironment(lua_State* L, int index);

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
