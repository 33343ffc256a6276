/*
 * Declares the INativeState implementation that a module callback sees for one call. It is a thin
 * wrapper over the engine's CNativeState that translates size_t indexes and interface objects into
 * engine types. Built on the caller's stack with m_bOnStack set, its AddRef and Release only count
 * and never delete it, so a module must not keep it after its callback returns. All numeric checks
 * share one template that forwards to the engine overload for the target type. The result methods
 * consult HasResult so that only the first one takes effect.
 */
#pragma once
// The module's view of one native call. It lives on the stack of the call and is never deleted.
#include "Interfaces/InterfaceImpl.h"

namespace Tessera3D {
namespace Interfaces {

class CNativeStateImpl final : public CUnknownImpl<CNativeStateImpl, INativeState> {
public:
    // Setting m_bOnStack here is what keeps CUnknownImpl::Release from deleting a stack object
    // when the module releases it.
    explicit CNativeStateImpl(CNativeState* pState) : m_pState(pState) { m_bOnStack = true; }

    // Only IID_INativeState is answered; any other identifier gives RESULT_NOT_FOUND.
    Result GetInterface(const tUUID& id, void** out) override { return AnswerOwn(id, IID_INativeState, out); }
    Result SetError(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    Result GetArgument(size_t index, IArgument** out) override;
    bool CheckBoolean(size_t index, bool& value) override;
    bool CheckInt32(size_t index, int32_t& value) override { return CheckNumber(index, value); }
    bool CheckUInt32(size_t index, uint32_t& value) override { return CheckNumber(index, value); }
    bool CheckInt64(size_t index, int64_t& value) override { return CheckNumber(index, value); }
    bool CheckUInt64(size_t index, uint64_t& value) override { return CheckNumber(index, value); }
    bool CheckSingle(size_t index, float& value) override { return CheckNumber(index, value); }
    bool CheckDouble(size_t index, double& value) override { return CheckNumber(index, value); }
    const char* CheckString(size_t index, size_t* length) override;
    bool CheckVector2D(size_t index, float& x, float& y) override;
    bool CheckVector3D(size_t index, float& x, float& y, float& z) override;
    // Four-component vectors are never accepted as arguments; out values are left untouched.
    bool CheckVector4D(size_t, float&, float&, float&, float&) override { return false; }
    bool CheckMatrix4x4(size_t index, float* out) override;
    bool CheckClass(IReflectedClass* wanted, size_t index, bool allowNull, IBaseObject** out) override;
    bool CheckObject(size_t index, IBaseObject** out) override;
    bool CheckFunction(size_t index, IFunction** out) override;
    bool CheckStream(size_t, IStream** out) override;
    bool CheckThis(IBaseObject** out, IReflectedClass* wanted) override;
    Result GetThis(IBaseObject** out, IReflectedClass* wanted) override;
    Result Return(IArgument* value) override;
    Result ReturnNull() override;
    Result ReturnUndefined() override;
    Result ReturnBoolean(bool value) override;
    Result ReturnString(const char* text, size_t length) override;
    Result ReturnStringZ(const char* text) override;
    Result ReturnInt32(int32_t value) override;
    Result ReturnUInt32(uint32_t value) override;
    Result ReturnInt64(int64_t value) override;
    Result ReturnUInt64(uint64_t value) override;
    Result ReturnSingle(float value) override;
    Result ReturnDouble(double value) override;
    Result ReturnVector2D(float x, float y) override;
    Result ReturnVector3D(float x, float y, float z) override;
    Result ReturnVector4D(float, float, float, float) override;
    Result ReturnMatrix4x4(const float* m) override;
    Result ReturnObject(IBaseObject* object) override;
    Result ReturnStream(IStream* stream) override;

private:
    // Indexes beyond an int refer to no argument.
    static int ToIndex(size_t index) { return index > 0x7fffffff ? 0x7fffffff : static_cast<int>(index); }
    // T picks the engine's CheckNumber overload, so CheckUInt32 forwards a uint32_t&. Range and
    // conversion rules are whatever that overload applies. An index of 2^32 narrows to 2147483647
    // first.
    template <typename T>
    bool CheckNumber(size_t index, T& value) { return m_pState->CheckNumber(ToIndex(index), value); }
    // Counts values already placed in the result list, so any successful Return makes later ones
    // report RESULT_NO_VALUE.
    bool HasResult() const { return m_pState->m_RVal.GetCount() > 0; }

    // Not owned: the engine state belongs to the caller and outlives this wrapper, which ends with
    // the call.
    CNativeState* m_pState;
};

} // namespace Interfaces
} // namespace Tessera3D
