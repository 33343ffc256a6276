// Script values to Lua values and back.
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Invoke.h"
#include "Engine/Reflection.h"
#include "LuaInternal.h"
#include "LuaReferences.h"
#include "LuaScripting/LuaScripting.h"

namespace Tessera3D {

namespace {

// Deeper containers are cut (native to Lua) or refused (Lua to native): a table that contains itself
// must not exhaust the native stack.
constexpr int kMaxNesting = MAX_ARGUMENT_NESTING;

// A native function value called from Lua: through the trampoline with every argument.
int CallNativeFunction(lua_State* L) {
    // Upvalue 1 is the userdata box made in PushValue. If the box or its pointer is null, the
    // trampoline is given a null function.
    auto** ppFunction = static_cast<CFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    CLuaScripting* pVM = CLuaScripting::FromState(L);
    // Every argument from 1 to the stack top is passed on; the reflected call's result count is
    // returned to Lua.
    return CallReflected(L, 1, lua_gettop(L), &pVM->GetTrampoline(), ppFunction ? *ppFunction : nullptr, false);
}

// Declared ahead because PushValue and the container cases recurse into each other.
void PushValue(CLuaScripting* pVM, const CArgument* pArgument, lua_State* L, int depth);

void PushValueObject(CLuaScripting* pVM, const CArgument* pArgument, lua_State* L) {
    // Adopt takes over the reference CreateValueObject returns, so pObject releases it after
    // PushObject.
    Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(Reflection::CreateValueObject(pVM->GetScripting(), pArgument));
    pVM->PushObject(L, pObject.Get());
}

void PushValue(CLuaScripting* pVM, const CArgument* pArgument, lua_State* L, int depth) {
    // Three slots cover the deepest use: the map case holds the table, a key and a value at once.
    luaL_checkstack(L, 3, "too many nested values");
    // A null argument and a value past the nesting limit both push nil. Deep containers are cut
    // off here rather than refused.
    if (!pArgument || depth > kMaxNesting) {
        lua_pushnil(L);
        return;
    }
    switch (pArgument->GetType()) {
    case ARGUMENT_BOOLEAN: lua_pushboolean(L, pArgument->ToBoolean()); return;
    case ARGUMENT_STRING: {
        size_t length = 0;
        const char* text = pArgument->ToString(&length);
        lua_pushlstring(L, text, length);
        return;
    }
    case ARGUMENT_INTEGER:
    // Both integer widths are read as int64_t and pushed as a Lua integer.
    case ARGUMENT_LONGINTEGER: {
        int64_t value = 0;
        pArgument->ToNumber(value);
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        return;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE: {
        double value = 0;
        pArgument->ToNumber(value);
        lua_pushnumber(L, value);
        return;
    }
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT: pVM->PushObject(L, pArgument->ToObject()); return;
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    // Vectors and matrices have no Lua form of their own, so each becomes a new engine object.
    case ARGUMENT_MATRIX4X4: PushValueObject(pVM, pArgument, L); return;
    case ARGUMENT_LUAREF: static_cast<const CArgumentLuaRef*>(pArgument)->GetReference().Push(L); return;
    case ARGUMENT_ARRAY: {
        const auto* pArray = static_cast<const CArgumentArray*>(pArgument);
        lua_createtable(L, static_cast<int>(pArray->GetCount()), 0);
        lua_Integer index = 1;
        for (const Strong<CArgument>& pValue : *pArray) {
            PushValue(pVM, pValue.Get(), L, depth + 1);
            // Elements land at 1..n in array order. A null element pushes nil, so its slot stays
            // empty.
            lua_rawseti(L, -2, index++);
        }
        return;
    }
    case ARGUMENT_MAP: {
        const auto* pMap = static_cast<const CArgumentMap*>(pArgument);
        // Map keys are always pushed as Lua strings, with their exact length, so embedded zero
        // bytes are kept.
        lua_createtable(L, 0, static_cast<int>(pMap->GetCount()));
        for (const CArgumentMap::Entry& entry : *pMap) {
            lua_pushlstring(L, entry.first.data(), entry.first.size());
            PushValue(pVM, entry.second.Get(), L, depth + 1);
            lua_rawset(L, -3);
        }
        return;
    }
    case ARGUMENT_FUNCTION: {
        CFunction* pFunction = pArgument->ToFunction();
        if (!pFunction) {
            lua_pushnil(L);
            return;
        }
        // The box starts null and gets the kFunctionMeta metatable before the pointer is stored
        // and AddRef is called. The closure then keeps the box as upvalue 1.
        auto** ppFunction = static_cast<CFunction**>(lua_newuserdata(L, sizeof(CFunction*)));
        *ppFunction = nullptr;
        lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaRegistry::kFunctionMeta);
        lua_setmetatable(L, -2);
        *ppFunction = pFunction;
        pFunction->AddRef();
        lua_pushcclosure(L, CallNativeFunction, 1);
        return;
    }
    case ARGUMENT_BYTES: {
        const auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
        lua_pushlstring(L, reinterpret_cast<const char*>(pBytes->GetData()), pBytes->GetLength());
        return;
    }
    default: lua_pushnil(L); return;
    }
}

// Declared ahead for the mutual recursion with CreateTable.
CArgument* CreateValue(CLuaScripting* pVM, lua_State* L, int index, int depth);

// A table with a raw border above zero becomes an array of raw elements 1..n, and its other keys
// are dropped: {1, 2, x = 3} gives [1, 2]. A table with no border becomes a map. No metamethods
// are run.
CArgument* CreateTable(CLuaScripting* pVM, lua_State* L, int index, int depth) {
    // The nesting depth is checked before anything is read, so a table that contains itself raises
    // a Lua error instead of recursing without end.
    if (depth >= kMaxNesting) luaL_error(L, "table nested too deeply to pass to a native function");
    luaL_checkstack(L, 4, "too many nested values");
    const lua_Unsigned length = lua_rawlen(L, index);
    if (length > 0) {
        Strong<CArgumentArray> pArray = MakeStrong<CArgumentArray>(static_cast<size_t>(length));
        for (lua_Unsigned i = 1; i <= length; ++i) {
            // Nil holes below the border become undefined entries, so positions are kept.
            if (lua_rawgeti(L, index, static_cast<lua_Integer>(i)) == LUA_TNIL) pArray->AddUndefined();
            else pArray->Append(CreateValue(pVM, L, -1, depth + 1));
            lua_pop(L, 1);
        }
        // AddRef before the Strong goes out of scope leaves the caller with one reference on the
        // returned pointer.
        pArray->AddRef();
        return pArray.Get();
    }
    Strong<CArgumentMap> pMap = MakeStrong<CArgumentMap>();
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // Keys other than strings and numbers have no text form: they are left out.
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // The key is copied before lua_tolstring, because converting a number key in place
            // would alter it and break lua_next.
            lua_pushvalue(L, -2);
            size_t length = 0;
            const char* key = lua_tolstring(L, -1, &length);
            // The text is copied into a std::string, since the pointer is valid only while the
            // copied key is on the stack.
            std::string name(key, length);
            lua_pop(L, 1);
            // Number keys become their text form, so the key 1.5 is stored as "1.5".
            pMap->Set(std::string_view(name), CreateValue(pVM, L, -1, depth + 1));
        }
        lua_pop(L, 1);
    }
    pMap->AddRef();
    return pMap.Get();
}

CArgument* CreateLuaRef(CLuaScripting* pVM, lua_State* L, int index) {
    // The value is held by a Lua reference tied to the VM's state handle.
    auto* pReference = new CArgumentLuaRef(pVM->GetStateHandle());
    pReference->GetReference().Set(L, index);
    return pReference;
}

CArgument* CreateValue(CLuaScripting* pVM, lua_State* L, int index, int depth) {
    // Made absolute so the pushes in CreateTable and elsewhere do not shift it.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE: return new CArgument();
    case LUA_TBOOLEAN: return new CArgumentBoolean(lua_toboolean(L, index) != 0);
    case LUA_TLIGHTUSERDATA: return CArgument::Create(ARGUMENT_UNDEFINED);
    case LUA_TNUMBER:
        if (lua_isinteger(L, index)) {
            const lua_Integer value = lua_tointeger(L, index);
            // Only INT32_MIN to INT32_MAX - 1 give a 32-bit integer argument. 2147483647 itself
            // becomes a long integer.
            if (value >= INT32_MIN && value <= INT32_MAX - 1) return new CArgumentInteger(static_cast<int32_t>(value));
            return new CArgumentLongInteger(static_cast<int64_t>(value));
        }
        return new CArgumentDouble(lua_tonumber(L, index));
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return new CArgumentString(text, length);
    }
    case LUA_TTABLE: return CreateTable(pVM, L, index, depth);
    case LUA_TFUNCTION: {
        // The new function wrapper records the environment current at conversion time.
        Strong<CLuaFunction> pFunction = MakeStrong<CLuaFunction>(pVM, pVM->GetCurrentEnvironment());
        pFunction->GetReference().Set(L, index);
        return new CArgumentFunction(pFunction.Get());
    }
    case LUA_TUSERDATA:
        // Userdata that are engine objects convert through reflection; everything else is kept as
        // a reference.
        if (pVM->IsObject(L, index)) return Reflection::ToArgument(pVM->ToObject(L, index), pVM->GetScripting());
        // Any other userdata (an io handle) is only held for the script.
        return CreateLuaRef(pVM, L, index);
    default: return CreateLuaRef(pVM, L, index);
    }
}

} // namespace

// Pushes exactly one Lua value for any argument, including null, and reports 1.
int CLuaScripting::PushArgument(const CArgument* pArgument, lua_State* L, CLuaScriptEnvironment*) {
    PushValue(this, pArgument, L, 0);
    return 1;
}

// Conversion starts at depth 0 for the nesting limit.
CArgument* CLuaScripting::CreateArgument(lua_State* L, int index) { return CreateValue(this, L, index, 0); }

} // namespace Tessera3D
