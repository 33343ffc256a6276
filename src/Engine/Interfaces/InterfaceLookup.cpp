// From an interface the server handed out back to its engine object. Modules only ever hold the
// server's own implementations, so the cast is exact.
#include "Interfaces/ObjectImpl.h"
#include "Interfaces/ReflectionImpl.h"
#include "Interfaces/ValueImpl.h"

namespace Tessera3D {
namespace Interfaces {

CArgument* ArgumentOf(IArgument* pInterface) {
    return pInterface ? static_cast<CArgumentImpl*>(pInterface)->GetValue() : nullptr;
}

CArgumentArray* ArrayOf(IArray* pInterface) {
    return pInterface ? static_cast<CArrayImpl*>(pInterface)->GetArray() : nullptr;
}

CBaseObject* ObjectOf(IBaseObject* pInterface) {
    return pInterface ? static_cast<CBaseObjectImpl*>(pInterface)->GetLivingObject() : nullptr;
}

Stream* StreamOf(IStream* pInterface) {
    return pInterface ? static_cast<CStreamImpl*>(pInterface)->GetStream() : nullptr;
}

CFunction* FunctionOf(IFunction* pInterface) {
    return pInterface ? static_cast<CFunctionImpl*>(pInterface)->GetFunction() : nullptr;
}

ReflectedClass* ClassOf(IReflectedClass* pInterface) {
    return pInterface ? static_cast<CReflectedClassImpl*>(pInterface)->GetClass() : nullptr;
}

CScripting* ScriptingOf(IScripting* pInterface) {
    return pInterface ? static_cast<CScriptingImpl*>(pInterface)->GetScripting() : nullptr;
}

} // namespace Interfaces
} // namespace Tessera3D
