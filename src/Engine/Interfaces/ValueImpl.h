/*
 * Declares the argument, array and dictionary views. Each keeps its value alive through a Strong
 * pointer and unlists itself from that value when destroyed. Kind tests and type names forward
 * straight to the value. Conversions return a Result, and the numeric and vector conversions leave
 * their outputs untouched when the kind does not match.
 */
#pragma once
// Interfaces of script values: any value, arrays and maps. Each holds a strong reference to its value.
#include "Interfaces/InterfaceImpl.h"

namespace Tessera3D {
namespace Interfaces {

class CArgumentImpl final : public CUnknownImpl<CArgumentImpl, IArgument> {
public:
    explicit CArgumentImpl(CArgument* pValue) : m_pValue(pValue) {}
    // There is no Detach here, unlike the reflection views. The Strong pointer keeps the value
    // alive for the view's whole life, so the view is always unlisted.
    ~CArgumentImpl() { UnlistCArgumentImpl(m_pValue.Get(), this); }

    CArgument* GetValue() const { return m_pValue.Get(); }

    Result GetInterface(const tUUID& id, void** out) override;
    Result Clone(IArgument** out) override;
    uint8_t GetType() override { return m_pValue->GetType(); }
    const char* GetTypeName() override { return m_pValue->GetTypeName(); }
    bool IsNull() override { return m_pValue->IsNull(); }
    bool IsBoolean() override { return m_pValue->IsBoolean(); }
    bool IsString() override { return m_pValue->IsString(); }
    bool IsObject() override { return m_pValue->IsObject(); }
    bool IsVector2D() override { return m_pValue->IsVector2D(); }
    bool IsVector3D() override { return m_pValue->IsVector3D(); }
    bool IsVector4D() override { return m_pValue->IsVector4D(); }
    bool IsMatrix4x4() override { return m_pValue->IsMatrix4x4(); }
    bool IsNumber() override { return m_pValue->IsNumber(); }
    bool IsArray() override { return m_pValue->IsArray(); }
    // A dictionary is an engine map, so this asks IsMap.
    bool IsDictionary() override { return m_pValue->IsMap(); }
    bool IsFunction() override { return m_pValue->IsFunction(); }
    Result ToBoolean() override;
    Result ToString(const char** text, size_t* length) override;
    Result ToObject(IBaseObject** out, IReflectedClass* wanted) override;
    Result ToVector2D(float& x, float& y) override;
    Result ToVector3D(float& x, float& y, float& z) override;
    Result ToVector4D(float&, float&, float&, float&) override { return RESULT_NOT_SUPPORTED; }
    Result ToMatrix4x4(float* out) override;
    // All six numeric getters share ToNumber, and the target type chooses which conversion the
    // value performs.
    Result ToInt32(int32_t& value) override { return ToNumber(value); }
    Result ToUInt32(uint32_t& value) override { return ToNumber(value); }
    Result ToInt64(int64_t& value) override { return ToNumber(value); }
    Result ToUInt64(uint64_t& value) override { return ToNumber(value); }
    Result ToSingle(float& value) override { return ToNumber(value); }
    Result ToDouble(double& value) override { return ToNumber(value); }
    Result ToFunction(IFunction** out) override;
    Result ToStream(IStream** out) override;

private:
    // Once the value is a number, the call reports RESULT_OK. How the number is brought into T is
    // left to the value's ToNumber.
    template <typename T>
    Result ToNumber(T& value) {
        // A value of another kind is a broken contract: refused without reading anything.
        if (!m_pValue->IsNumber()) return RESULT_NOT_SUPPORTED;
        m_pValue->ToNumber(value);
        return RESULT_OK;
    }

    Strong<CArgument> m_pValue;
};

class CArrayImpl final : public CUnknownImpl<CArrayImpl, IArray> {
public:
    explicit CArrayImpl(CArgumentArray* pArray) : m_pArray(pArray) {}
    ~CArrayImpl() { UnlistCArrayImpl(m_pArray.Get(), this); }

    CArgumentArray* GetArray() const { return m_pArray.Get(); }

    Result GetInterface(const tUUID& id, void** out) override;
    size_t GetCount() override { return m_pArray->GetCount(); }
    Result GetAt(size_t index, IArgument** out) override;
    Result Clear() override;
    Result Resize(size_t count) override;
    Result Insert(IArgument* value) override;
    Result Move(IArray* target) override;

private:
    // Being Strong, this pointer keeps the array alive at least as long as the view.
    Strong<CArgumentArray> m_pArray;
};

class CDictionaryImpl final : public CUnknownImpl<CDictionaryImpl, IDictionary> {
public:
    explicit CDictionaryImpl(CArgumentMap* pMap) : m_pMap(pMap) {}
    ~CDictionaryImpl() { UnlistCDictionaryImpl(m_pMap.Get(), this); }

    Result GetInterface(const tUUID& id, void** out) override;
    Result Clear() override;
    Result Resize(size_t count) override;
    Result Remove(const char* key) override;
    Result Get(const char* key, IArgument** out) override;
    Result Set(const char* key, IArgument* value) override;

private:
    // Being Strong, this pointer keeps the map alive for the view's life, including after a Clear.
    Strong<CArgumentMap> m_pMap;
};

} // namespace Interfaces
} // namespace Tessera3D
