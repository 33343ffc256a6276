// The argument factory and the callable it wraps module callbacks in.
#include "Interfaces/InterfaceImpl.h"

#include "Engine/Log.h"
#include "Engine/Scripting.h"

#include <cstring>
#include <unordered_set>

namespace Tessera3D {
namespace Interfaces {

// CInlineFunction

static std::unordered_set<CInlineFunction*>& LiveInlineFunctions() {
    // Never destroyed, so inline functions that are destroyed late in program exit can still erase
    // themselves.
    static auto* pSet = new std::unordered_set<CInlineFunction*>();
    return *pSet;
}

CInlineFunction::CInlineFunction(CScripting* pScripting, NativeCallback pfnCallback, void* pUser)
    : m_pScripting(pScripting), m_pfnCallback(pfnCallback), m_pUser(pUser) {
    if (pScripting) SetReflectedClass(pScripting->GetFunctionClass());
    // Each live inline function stays in the set until its destructor removes it, which lets
    // ForEachInlineFunction reach all of them.
    LiveInlineFunctions().insert(this);
}

CInlineFunction::~CInlineFunction() { LiveInlineFunctions().erase(this); }

void ForEachInlineFunction(void (*pfnVisit)(CInlineFunction*, void*), void* pUser) {
    // Visits in no fixed order. The visitor must not create or destroy inline functions, because
    // that changes the set while it is being iterated.
    for (CInlineFunction* pFunction : LiveInlineFunctions()) pfnVisit(pFunction, pUser);
}

// Clears the last error and passes the arguments to the module callback, as a copy where possible.
// The callback's return value is moved into pResult only on success.
bool CInlineFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult) {
    ClearError();
    // Clone gives null when some value cannot be copied.
    Strong<CArgumentArray> pCopy = Strong<CArgumentArray>::Adopt(arguments.Clone());
    // Values that cannot be copied (script references) are passed as they are.
    if (!pCopy) {
        pCopy = Strong<CArgumentArray>::Adopt(new CArgumentArray(arguments.GetCount()));
        for (const auto& pValue : arguments) {
            // Append adopts one reference, so each shared value gets its own first.
            if (pValue) pValue->AddRef();
            pCopy->Append(pValue.Get());
        }
    }
    CNativeState state(m_pScripting, nullptr, pCopy.Get(), nullptr);
    // A null callback reports an error through the state instead of being called.
    if (!m_pfnCallback) return state.Error("Cannot call function: its module is unloaded");
    const bool bResult = CallModuleCallback(&state, m_pfnCallback, state.GetArgumentCount(), m_pUser);
    if (bResult && pResult) state.m_RVal.Move(pResult);
    return bResult;
}

// IArgumentFactory

namespace {

class CArgumentFactoryImpl final : public CUnknownImpl<CArgumentFactoryImpl, IArgumentFactory> {
public:
    CArgumentFactoryImpl() = default;

    Result GetInterface(const tUUID& id, void** out) override { return AnswerOwn(id, IID_IArgumentFactory, out); }
    Result CreateNull(IArgument** out) override { return Make(out, new CArgument()); }
    Result CreateBoolean(IArgument** out, bool value) override { return Make(out, new CArgumentBoolean(value)); }
    Result CreateString(IArgument** out, const char* text, size_t length) override {
        if (!text) return RESULT_INVALID_ARGUMENT;
        return Make(out, new CArgumentString(text, length));
    }
    Result CreateStringZ(IArgument** out, const char* text) override {
        if (!text) return RESULT_INVALID_ARGUMENT;
        return Make(out, new CArgumentString(text, strlen(text)));
    }
    Result CreateObject(IArgument** out, IBaseObject* object) override {
        if (!out || !object) return RESULT_INVALID_ARGUMENT;
        CBaseObject* pObject = ObjectOf(object);
        // An object that yields no script value gives RESULT_NO_VALUE with *out cleared.
        CArgument* pValue = pObject ? pObject->CreateArgument() : nullptr;
        if (!pValue) {
            *out = nullptr;
            return RESULT_NO_VALUE;
        }
        return Make(out, pValue);
    }
    Result CreateVector2D(IArgument** out, float x, float y) override { return Make(out, new CArgumentVector2D(CVector2D(x, y))); }
    Result CreateVector3D(IArgument** out, float x, float y, float z) override {
        return Make(out, new CArgumentVector3D(CVector3D(x, y, z)));
    }
    // Four-component vectors have no argument kind; *out is cleared and the call is refused.
    Result CreateVector4D(IArgument** out, float, float, float, float) override {
        if (!out) return RESULT_INVALID_ARGUMENT;
        *out = nullptr;
        return RESULT_NOT_SUPPORTED;
    }
    Result CreateMatrix4x4(IArgument** out, const float* m) override {
        if (!m) return RESULT_INVALID_ARGUMENT;
        CMatrix4x4 value;
        memcpy(value.m, m, sizeof(value.m));
        return Make(out, new CArgumentMatrix4x4(value));
    }
    Result CreateInt32(IArgument** out, int32_t value) override { return Make(out, new CArgumentInteger(value)); }
    Result CreateUInt32(IArgument** out, uint32_t value) override {
        // The bits are reinterpreted, so 4294967295 is stored as -1. CreateUInt64 does the same
        // for 64-bit values.
        return Make(out, new CArgumentInteger(static_cast<int32_t>(value)));
    }
    Result CreateInt64(IArgument** out, int64_t value) override { return Make(out, new CArgumentLongInteger(value)); }
    Result CreateUInt64(IArgument** out, uint64_t value) override {
        return Make(out, new CArgumentLongInteger(static_cast<int64_t>(value)));
    }
    Result CreateSingle(IArgument** out, float value) override { return Make(out, new CArgumentFloat(value)); }
    Result CreateDouble(IArgument** out, double value) override { return Make(out, new CArgumentDouble(value)); }
    Result CreateArray(IArgument** out) override { return Make(out, new CArgumentArray()); }
    Result CreateDictionary(IArgument** out) override { return Make(out, new CArgumentMap()); }
    Result CreateUndefined(IArgument** out) override { return Make(out, CArgument::Create(ARGUMENT_UNDEFINED)); }
    Result CreateFunction(IArgument** out, IScripting* host, NativeCallback callback, void* user) override {
        if (!out || !host || !callback) return RESULT_INVALID_ARGUMENT;
        // pFunction drops its reference when the method returns, leaving the function to the
        // reference held by the new argument.
        auto pFunction = Strong<CFunction>::Adopt(new CInlineFunction(ScriptingOf(host), callback, user));
        return Make(out, new CArgumentFunction(pFunction.Get()));
    }

private:
    // Hands the new value (its one reference) to its interface, which the caller receives.
    static Result Make(IArgument** out, CArgument* pValue) {
        // Adopted before out is checked, so a null out releases the new value rather than leaking
        // it.
        Strong<CArgument> pOwned = Strong<CArgument>::Adopt(pValue);
        if (!out) return RESULT_INVALID_ARGUMENT;
        *out = GetArgumentInterface(pOwned.Get());
        return RESULT_OK;
    }
};

} // namespace

// The caller owns the returned factory.
IArgumentFactory* NewArgumentFactory() { return new CArgumentFactoryImpl(); }

} // namespace Interfaces
} // namespace Tessera3D
