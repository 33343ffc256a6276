// The reflected API in Lua: class tables (inheritance by copy at definition time), namespace tables
// with their property metatables, and the closures that call reflected functions.
#include "Engine/Invoke.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "LuaInternal.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <cstring>

namespace Tessera3D {

// With bThisCall the first stack slot is the receiver: ToObject gives its native object, or null
// for a non-object, and the arguments start one slot later. For example, obj:Move(1, 2) arrives
// with first = 1 and count = 3, giving pThis from slot 1 and two arguments from slots 2 and 3. A
// failed invocation raises its error text through lua_error, which does not return.
int CallReflected(lua_State* L, int first, int count, const ScriptFunction* pFunction, void* pUser, bool bThisCall) {
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    CBaseObject* pThis = nullptr;
    if (bThisCall && count >= 1) {
        pThis = pVM->ToObject(L, first);
        ++first;
        --count;
    }
    CArgumentArray arguments(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) arguments.Append(pVM->CreateArgument(L, first + i));
    Reflection::tInvokeResult result;
    if (!Reflection::Invoke(pVM->GetScripting(), *pFunction, pUser, &arguments, pThis, result)) {
        lua_pushlstring(L, result.m_Error.data(), result.m_Error.size());
        return lua_error(L);
    }
    CArgument* pResult = result.GetResult();
    // A call without a result pushes nothing, so the script receives no values; with a result only
    // that one value is pushed.
    if (!pResult) return 0;
    return pVM->PushArgument(pResult, L, nullptr);
}

namespace {

// Upvalue 1 is the ScriptFunction pointer and upvalue 2 the user pointer, in the order
// RegisterLuaFunction and DefineClass push them.
const ScriptFunction* UpvalueFunction(lua_State* L) {
    return static_cast<const ScriptFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int StaticClosure(lua_State* L) {
    // Every value on the stack is passed on, starting at slot 1.
    return CallReflected(L, 1, lua_gettop(L), UpvalueFunction(L), lua_touserdata(L, lua_upvalueindex(2)), false);
}

int ThisCallClosure(lua_State* L) {
    return CallReflected(L, 1, lua_gettop(L), UpvalueFunction(L), lua_touserdata(L, lua_upvalueindex(2)), true);
}

// Namespace metamethods; upvalues: the properties table (name -> property), the table of the
// script's own globals (global namespace only), the namespace.
int NamespaceGet(lua_State* L) {
    // Only string keys can name a property; its getter runs with no object, as namespace
    // properties belong to no instance.
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        if (auto* pProperty = static_cast<const ReflectedProperty*>(lua_touserdata(L, -1))) {
            CLuaScripting* pVM = CLuaScripting::FromState(L);
            Reflection::tInvokeResult result;
            if (!Reflection::GetProperty(pVM->GetScripting(), *pProperty, nullptr, result)) {
                lua_pushlstring(L, result.m_Error.data(), result.m_Error.size());
                return lua_error(L);
            }
            CArgument* pValue = result.GetResult();
            if (!pValue) return 0;
            return pVM->PushArgument(pValue, L, nullptr);
        }
        // Drops the nil that the property lookup left when no property has this name.
        lua_pop(L, 1);
    }
    // Non-global namespaces have nil as upvalue 2, so an unknown name reads as nil; the global
    // namespace reads the script's own globals table raw.
    if (lua_type(L, lua_upvalueindex(2)) != LUA_TTABLE) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    return 1;
}

int NamespaceSet(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        if (auto* pProperty = static_cast<const ReflectedProperty*>(lua_touserdata(L, -1))) {
            CLuaScripting* pVM = CLuaScripting::FromState(L);
            Strong<CArgument> pValue = Strong<CArgument>::Adopt(pVM->CreateArgument(L, 3));
            Reflection::tInvokeResult result;
            if (!Reflection::SetProperty(pVM->GetScripting(), *pProperty, nullptr, pValue.Get(), result)) {
                // A refused write to a read-only property gets its own message naming the key
                // rather than the native error text.
                if (result.m_bReadOnly) return luaL_error(L, "property '%s' readonly", lua_tostring(L, 2));
                lua_pushlstring(L, result.m_Error.data(), result.m_Error.size());
                return lua_error(L);
            }
            return 0;
        }
        lua_pop(L, 1);
    }
    // The script's own globals live beside the namespace, never in the metatable itself, so that a
    // global named like a metamethod cannot break the environment.
    if (lua_type(L, lua_upvalueindex(2)) == LUA_TTABLE) {
        // Trims the stack to key and value so that rawset stores exactly that pair in the globals
        // table.
        lua_settop(L, 3);
        lua_rawset(L, lua_upvalueindex(2));
        return 0;
    }
    // Only the global namespace accepts new names; any other namespace refuses keys that are not
    // its properties.
    return luaL_error(L, "property '%s' not found", luaL_tolstring(L, 2, nullptr));
}

template <typename TProperties>
void PushPropertiesTable(lua_State* L, const TProperties& properties) {
    // Maps each property name to a light userdata pointing at its ReflectedProperty; NamespaceGet
    // and NamespaceSet read this table raw.
    lua_createtable(L, 0, static_cast<int>(properties.size()));
    for (const auto& pProperty : properties) {
        lua_pushlightuserdata(L, pProperty.get());
        lua_setfield(L, -2, pProperty->GetName());
    }
}

// Frees a class record dropped from the class's per-VM user data. The registry references are
// released only while the handle still has a state; otherwise only the memory is freed.
void ReleaseClassRecord(void* pData) {
    auto* pRecord = static_cast<tLuaClassRecord*>(pData);
    if (lua_State* L = pRecord->m_pHandle ? pRecord->m_pHandle->m_pState : nullptr) {
        luaL_unref(L, LUA_REGISTRYINDEX, pRecord->m_ClassRef);
        luaL_unref(L, LUA_REGISTRYINDEX, pRecord->m_ViewRef);
        luaL_unref(L, LUA_REGISTRYINDEX, pRecord->m_PropertiesRef);
    }
    delete pRecord;
}

} // namespace

// Expects the target table on top of the stack; the closure is popped into it under the function's
// name, leaving the table on top.
void CLuaScripting::RegisterLuaFunction(lua_State* L, const ScriptFunction& function, void* pUser, bool bThisCall) {
    lua_pushlightuserdata(L, const_cast<ScriptFunction*>(&function));
    lua_pushlightuserdata(L, pUser);
    lua_pushcclosure(L, bThisCall ? ThisCallClosure : StaticClosure, 2);
    lua_setfield(L, -2, function.GetName());
}

bool CLuaScripting::DefineClass(lua_State* L, ReflectedClass* pClass) {
    // A class already defined for this VM is skipped, so a base shared by several classes is
    // defined only once.
    if (pClass->HasUserData(m_VMId)) return true;
    tLuaClassRecord* pBase = nullptr;
    if (ReflectedClass* pBaseClass = pClass->GetBaseClass()) {
        // A base registered in a later namespace is defined first.
        if (!DefineClass(L, pBaseClass)) return false;
        pBase = static_cast<tLuaClassRecord*>(pBaseClass->GetUserData(m_VMId));
        if (!pBase) return false;
    }
    luaL_checkstack(L, 10, "class definition");
    lua_newtable(L);
    const int table = lua_gettop(L);
    // Copies every raw entry of the base's class table, including methods and metamethods. Later
    // sets in this function overwrite copied entries, and changes made to the base afterwards are
    // not seen.
    if (pBase) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, pBase->m_ClassRef);
        lua_pushnil(L);
        // Stack: base, key, value. The key is duplicated beneath the value, rawset consumes key
        // and value, and the original key remains for the next lua_next.
        while (lua_next(L, -2)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, table);
        }
        // Scripts see the base's view; the binding follows the real base by a key scripts cannot make.
        lua_rawsetp(L, table, &LuaRegistry::kBaseClass);
        lua_rawgeti(L, LUA_REGISTRYINDEX, pBase->m_ViewRef);
        lua_setfield(L, table, "_base");
    }
    lua_pushstring(L, pClass->GetName());
    lua_setfield(L, table, "__name");
    // A provisional __index; it is replaced below by the GetField closure, which falls back to raw
    // reads of this table.
    lua_pushvalue(L, table);
    lua_setfield(L, table, "__index");

    // The class table is every object's metatable and is shared by all environments: scripts get a
    // read-only view of it, as the class and as what getmetatable returns for an object.
    int constructor = 0;
    // The constructor is wrapped as a this-call closure, and its stack slot is given to
    // PushReadOnlyView so that calling the class view calls it.
    if (pClass->m_Constructor.IsSet()) {
        lua_pushlightuserdata(L, &pClass->m_Constructor.m_Function);
        lua_pushlightuserdata(L, pClass->m_Constructor.m_pUser);
        lua_pushcclosure(L, ThisCallClosure, 2);
        constructor = lua_gettop(L);
    }
    PushReadOnlyView(L, table, pClass->GetName(), constructor);
    const int view = lua_gettop(L);
    // Makes getmetatable on an object return the view rather than the writable class table.
    lua_pushvalue(L, view);
    lua_setfield(L, table, "__metatable");

    // Properties: the base's, then this class's own (which hide the base's of the same name).
    lua_newtable(L);
    const int properties = lua_gettop(L);
    if (pBase) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, pBase->m_PropertiesRef);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, properties);
        }
        lua_pop(L, 1);
    }
    for (const auto& pProperty : pClass->m_Properties) {
        lua_pushlightuserdata(L, pProperty.get());
        lua_setfield(L, properties, pProperty->GetName());
    }

    auto* pRecord = new tLuaClassRecord;
    pRecord->m_pHandle = m_pHandle;
    snprintf(pRecord->m_Name, sizeof(pRecord->m_Name), "%s", pClass->GetName());
    // If the user data slot cannot be added, the record is freed and the stack is restored to its
    // height before the class table.
    void** ppData = pClass->AddUserData(m_VMId, ReleaseClassRecord);
    if (!ppData) {
        delete pRecord;
        lua_settop(L, table - 1);
        return false;
    }
    *ppData = pRecord;
    // The references are taken only after the record is attached, so ReleaseClassRecord can always
    // find and release them.
    lua_pushvalue(L, table);
    pRecord->m_ClassRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, view);
    pRecord->m_ViewRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, properties);
    pRecord->m_PropertiesRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Each call pops the upvalues pushed just before it, so the order of pushes must match what
    // each LuaObjects function expects.
    auto setClosure = [&](const char* name, lua_CFunction fn, int upvalues) {
        lua_pushcclosure(L, fn, upvalues);
        lua_setfield(L, table, name);
    };
    lua_pushstring(L, pRecord->m_Name);
    lua_pushvalue(L, table);
    setClosure("__gc", LuaObjects::Collect, 2);
    lua_pushstring(L, pRecord->m_Name);
    lua_pushvalue(L, table);
    setClosure("is_a", LuaObjects::IsA, 2);
    lua_pushvalue(L, table);
    lua_pushvalue(L, properties);
    lua_pushlightuserdata(L, pClass);
    // Replaces the provisional __index: properties are looked up first, and any other key is read
    // raw from the class table.
    setClosure("__index", LuaObjects::GetField, 3);
    lua_pushvalue(L, table);
    lua_pushvalue(L, properties);
    lua_pushlightuserdata(L, pClass);
    setClosure("__newindex", LuaObjects::SetField, 3);
    if (pClass->m_ToString.IsSet()) {
        lua_pushlightuserdata(L, pClass);
        setClosure("__tostring", LuaObjects::ToString, 1);
    }
    // Drops the view, the properties table and any constructor, so that RegisterLuaFunction finds
    // the class table on top.
    lua_settop(L, table);
    for (const auto& pMethod : pClass->m_Methods) RegisterLuaFunction(L, pMethod->m_Function, pMethod->m_pUser, true);
    // Leaves the stack as it was on entry.
    lua_settop(L, table - 1);
    return true;
}

// Depth first, classes before child namespaces; the first failure stops the walk.
bool CLuaScripting::DefineClassesOf(lua_State* L, ReflectedNamespace* pNamespace) {
    for (const auto& pClass : pNamespace->m_Classes) {
        if (!DefineClass(L, pClass.get())) return false;
    }
    for (const auto& pChild : pNamespace->m_Namespaces) {
        if (!DefineClassesOf(L, pChild.get())) return false;
    }
    return true;
}

// Runs under Protect with this as the only argument; the outcome travels through m_bDefineResult
// because a protected C function cannot return it.
int CLuaScripting::DefineClassesProtected(lua_State* L) {
    auto* pThis = static_cast<CLuaScripting*>(lua_touserdata(L, 1));
    pThis->m_bDefineResult = pThis->DefineClassesOf(L, &pThis->m_pScripting->m_Global);
    return 0;
}

bool CLuaScripting::DefineClasses() {
    // Reset first, so a stale true from an earlier run never survives an error raised inside the
    // protected call.
    m_bDefineResult = false;
    if (!Protect(DefineClassesProtected, this)) return false;
    return m_bDefineResult;
}

// Fills the table on top of the stack. Namespace functions are static calls, and classes appear as
// their views; a class without a record for this VM is skipped.
void CLuaScripting::RegisterNamespace(lua_State* L, ReflectedNamespace* pNamespace, CLuaScriptEnvironment* pEnvironment) {
    luaL_checkstack(L, 8, "namespace definition");
    const int table = lua_gettop(L);
    for (const auto& pFunction : pNamespace->m_Functions)
        RegisterLuaFunction(L, pFunction->m_Function, pFunction->m_pUser, false);
    for (const auto& pClass : pNamespace->m_Classes) {
        auto* pRecord = static_cast<tLuaClassRecord*>(pClass->GetUserData(m_VMId));
        if (!pRecord) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, pRecord->m_ViewRef);
        lua_setfield(L, table, pClass->GetName());
    }
    for (const auto& pChild : pNamespace->m_Namespaces) {
        // The child's table is filled recursively, then stored under its alias, if any, and under
        // its name.
        lua_newtable(L);
        RegisterNamespace(L, pChild.get(), pEnvironment);
        if (const char* alias = pChild->GetAlias()) {
            lua_pushvalue(L, -1);
            lua_setfield(L, table, alias);
        }
        lua_setfield(L, table, pChild->GetName());
    }
    const bool bGlobal = pNamespace == &m_pScripting->m_Global;
    lua_createtable(L, 0, 2);
    PushPropertiesTable(L, pNamespace->m_Properties);
    if (bGlobal) lua_newtable(L);
    else lua_pushnil(L);
    lua_pushlightuserdata(L, pNamespace);
    // Stack: table, metatable, properties, globals or nil, namespace. The three copies become
    // NamespaceSet's upvalues; the originals then become NamespaceGet's, so both metamethods share
    // the same tables.
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, NamespaceSet, 3);
    lua_setfield(L, -5, "__newindex");
    lua_pushcclosure(L, NamespaceGet, 3);
    lua_setfield(L, -2, "__index");
    // The metatable holds the script's own globals table: it is not handed out or replaced.
    lua_pushboolean(L, 0);
    // getmetatable on a namespace returns false, and setmetatable is refused.
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, table);
    // Leaves only the namespace table on top, as it was on entry.
    lua_settop(L, table);
}

} // namespace Tessera3D
