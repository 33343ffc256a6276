// Script values to Squirrel values and back.
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/BaseObject.h"
#include "Engine/ReflectedClass.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "SqNatives.h"
#include "SqObjects.h"
#include "SqReferences.h"
#include "SqScriptEnvironment.h"
#include "Squirrel/StdLib.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <cstring>

namespace Tessera3D {

using namespace Squirrel;

namespace {

// Containers nested deeper than this (or containing themselves) convert to an empty value instead of
// running the native stack out.
constexpr int kMaxDepth = static_cast<int>(MAX_ARGUMENT_NESTING);

} // namespace

// Returns an object's existing instance when it has one, so each object keeps a single Squirrel
// instance. Otherwise it makes and binds a new instance of the nearest class in the object's chain
// that has a Squirrel class. Null objects, objects without such a class, and failed instantiation
// all push null.
void CSqScripting::PushObject(HVM vm, CBaseObject* pObject) {
    if (!pObject) {
        pushNull(vm);
        return;
    }
    auto* pReference = static_cast<CSqScriptReference*>(pObject->GetSqScriptReference());
    if (pReference && pReference->GetInstance()) {
        pushObject(vm, pReference->GetInstance()->m_Instance);
        return;
    }
    // The nearest class of the object's chain that has a Squirrel class.
    const tSqClassRecord* pRecord = nullptr;
    for (ReflectedClass* pClass = pObject->GetReflectedClass(); pClass && !pRecord; pClass = pClass->GetBaseClass())
        pRecord = static_cast<const tSqClassRecord*>(pClass->GetUserData(SCRIPTING_VM_SQUIRREL));
    if (!pRecord) {
        pushNull(vm);
        return;
    }
    pRecord->m_Class.Push(vm);
    if (failed(createInstance(vm, -1))) {
        pop(vm, 1);
        pushNull(vm);
        return;
    }
    // Drops the class under the new instance, leaving only the instance to bind.
    remove(vm, -2);
    CSqScriptReference::Bind(vm, -1, pObject, this);
}

namespace {

// Pushes exactly one value on every path. A null argument, or nesting past kMaxDepth, pushes null.
void PushValue(CSqScripting* pVM, const CArgument* pArgument, HVM vm, int depth) {
    if (!pArgument || depth > kMaxDepth) {
        pushNull(vm);
        return;
    }
    switch (pArgument->GetType()) {
    case ARGUMENT_BOOLEAN: pushBool(vm, pArgument->ToBoolean()); return;
    case ARGUMENT_STRING: {
        size_t length = 0;
        const char* text = pArgument->ToString(&length);
        pushString(vm, text, static_cast<Integer>(length));
        return;
    }
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER: {
        int64_t value = 0;
        pArgument->ToNumber(value);
        pushInteger(vm, value);
        return;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE: {
        float value = 0;
        pArgument->ToNumber(value);
        pushFloat(vm, value);
        return;
    }
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT: pVM->PushObject(vm, pArgument->ToObject()); return;
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4: {
        // Vectors and matrices are wrapped in a value object and pushed like any object. Adopt
        // takes over the reference CreateValueObject returns.
        Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(Reflection::CreateValueObject(pVM->GetScripting(), pArgument));
        pVM->PushObject(vm, pObject.Get());
        return;
    }
    case ARGUMENT_ARRAY: {
        const auto* pArray = static_cast<const CArgumentArray*>(pArgument);
        // Each element is pushed recursively one level deeper, then appended to the array at -2,
        // which takes it off the stack.
        newArray(vm, 0);
        for (size_t i = 0; i < pArray->GetCount(); ++i) {
            PushValue(pVM, pArray->Get(i), vm, depth + 1);
            arrayAppend(vm, -2);
        }
        return;
    }
    case ARGUMENT_MAP: {
        const auto* pMap = static_cast<const CArgumentMap*>(pArgument);
        // The table is presized to the entry count; each key/value pair is stored into it at -3.
        newTableEx(vm, static_cast<Integer>(pMap->GetCount()));
        for (const CArgumentMap::Entry& entry : pMap->GetEntries()) {
            pushString(vm, entry.first.data(), static_cast<Integer>(entry.first.size()));
            PushValue(pVM, entry.second.Get(), vm, depth + 1);
            newSlot(vm, -3, false);
        }
        return;
    }
    case ARGUMENT_FUNCTION: {
        // Callable, so that functions other resources export can be called from Squirrel.
        CFunction* pFunction = pArgument->ToFunction();
        // ToValue's NativeClosure case hands such a value back as this same CFunction.
        if (pFunction) SqNatives::PushFunctionValue(vm, pFunction);
        else pushNull(vm);
        return;
    }
    case ARGUMENT_BYTES: {
        const auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
        // Zero-length data creates an empty blob and skips the copy.
        UserPointer pData = createBlob(vm, static_cast<Integer>(pBytes->GetLength()));
        if (!pData) {
            pushNull(vm);
            return;
        }
        if (pBytes->GetLength()) std::memcpy(pData, pBytes->GetData(), pBytes->GetLength());
        return;
    }
    default: pushNull(vm); return;
    }
}

// The index is made absolute first, because the array case pushes keys and values while it still
// reads the container.
CArgument* ToValue(CSqScripting* pVM, HVM vm, Integer index, int depth) {
    index = toAbsoluteIndex(vm, index);
    switch (getType(vm, index)) {
    case ObjectType::Null: return new CArgument();
    case ObjectType::Bool: {
        bool value = false;
        getBool(vm, index, &value);
        return new CArgumentBoolean(value);
    }
    case ObjectType::Integer: {
        Integer value = 0;
        getInteger(vm, index, &value);
        // Values from -2147483648 through 2147483646 become a 32-bit CArgumentInteger, others a
        // long integer. For example, 5 gives CArgumentInteger(5), while 2147483647 and 3000000000
        // give CArgumentLongInteger.
        if (value >= -2147483648LL && value <= 2147483646LL) return new CArgumentInteger(static_cast<int32_t>(value));
        return new CArgumentLongInteger(value);
    }
    case ObjectType::Float: {
        Float value = 0;
        getFloat(vm, index, &value);
        return new CArgumentFloat(value);
    }
    case ObjectType::String: {
        const char* text = nullptr;
        Integer length = 0;
        getStringAndSize(vm, index, &text, &length);
        return new CArgumentString(text, static_cast<size_t>(length));
    }
    case ObjectType::Array: {
        // Every index up to getSize gets one entry, so the result keeps the script array's length.
        // An element whose rawGet fails, or one past kMaxDepth, becomes ARGUMENT_UNDEFINED.
        const Integer count = getSize(vm, index);
        auto* pArray = new CArgumentArray(static_cast<size_t>(count));
        for (Integer i = 0; i < count; ++i) {
            pushInteger(vm, i);
            CArgument* pElement = nullptr;
            if (succeeded(rawGet(vm, index))) {
                if (depth < kMaxDepth) pElement = ToValue(pVM, vm, -1, depth + 1);
                pop(vm, 1);
            }
            if (!pElement) {
                pElement = CArgument::Create(ARGUMENT_UNDEFINED);
            }
            pArray->Append(pElement);
        }
        return pArray;
    }
    case ObjectType::Closure: {
        // A script closure is wrapped in a CSqFunction tied to the running environment. With none
        // running it converts to null.
        CSqScriptEnvironment* pEnvironment = pVM->GetRunningEnvironment();
        if (!pEnvironment) return new CArgument();
        return new CArgumentFunction(Strong<CFunction>::Adopt(new CSqFunction(pEnvironment, vm, index)).Get());
    }
    case ObjectType::Instance: {
        // A non-negative blob size marks a blob instance; its bytes become a bytes argument.
        if (getBlobSize(vm, index) >= 0) {
            UserPointer pData = nullptr;
            getBlob(vm, index, &pData);
            return new CArgumentBytes(static_cast<const uint8_t*>(pData), static_cast<size_t>(getBlobSize(vm, index)));
        }
        // A bound instance gives its object's value; a script class's instance, or one whose object is
        // gone, gives null.
        CBaseObject* pObject = CSqScriptReference::GetObject(vm, index, pVM);
        if (!pObject) return new CArgument();
        return Reflection::ToArgument(pObject, pVM->GetScripting());
    }
    // Any native closure not made by PushFunctionValue, and any other type, is kept as a reference
    // to the Squirrel value itself.
    case ObjectType::NativeClosure:
        // A function value that came from native code goes back as itself.
        if (CFunction* pFunction = SqNatives::GetFunctionValue(vm, index)) return new CArgumentFunction(pFunction);
        return new CArgumentSqRef(pVM->GetLink(), vm, index);
    default: return new CArgumentSqRef(pVM->GetLink(), vm, index);
    }
}

} // namespace

// Both entry points start at depth 0, so kMaxDepth counts nesting from the outermost value.
void CSqScripting::PushArgument(const CArgument* pArgument, HVM vm) { PushValue(this, pArgument, vm, 0); }

CArgument* CSqScripting::CreateArgument(HVM vm, Integer index) { return ToValue(this, vm, index, 0); }

} // namespace Tessera3D
