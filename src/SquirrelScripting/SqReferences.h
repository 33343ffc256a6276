#pragma once
// Squirrel objects held by native code: counted handles that outlive neither the VM nor their
// environment, the script-value kind for opaque Squirrel objects, and Squirrel closures as callables.
#include "Engine/Argument.h"
#include "Engine/Function.h"
#include "Squirrel/Squirrel.h"

#include <memory>

namespace Tessera3D {

class CSqScripting;
class CSqScriptEnvironment;

// Shared between the VM and everything that holds a handle into it; the VM empties it when it closes,
// so a handle released later (a value kept on an element, a class record cleared after the VM) does
// not touch a closed VM.
struct tSqVMLink {
    Squirrel::HVM m_pVM = nullptr;
    CSqScripting* m_pScripting = nullptr;
};

// The same for one environment: emptied when the environment is destroyed.
struct tSqEnvironmentLink {
    CSqScriptEnvironment* m_pEnvironment = nullptr;
};

// A counted reference to one Squirrel object held by native code.
class tSquirrelStrongReference {
public:
    tSquirrelStrongReference() = default;
    tSquirrelStrongReference(const std::shared_ptr<tSqVMLink>& pLink, Squirrel::HVM vm, Squirrel::Integer index) {
        Reset(pLink, vm, index);
    }
    ~tSquirrelStrongReference() { Clear(); }
    tSquirrelStrongReference(const tSquirrelStrongReference& other) { *this = other; }
    tSquirrelStrongReference& operator=(const tSquirrelStrongReference& other);

    // Takes a reference to the value at the stack index (of any thread of the VM).
    void Reset(const std::shared_ptr<tSqVMLink>& pLink, Squirrel::HVM vm, Squirrel::Integer index);
    void Clear();
    // Pushes the object (null once the VM is gone).
    void Push(Squirrel::HVM vm) const;
    bool IsAlive() const { return m_pLink && m_pLink->m_pVM; }
    const Squirrel::Object& GetObject() const { return m_Object; }
    // The VM's link; null for an empty reference.
    const tSqVMLink* GetLink() const { return m_pLink.get(); }

private:
    std::shared_ptr<tSqVMLink> m_pLink;
    Squirrel::Object m_Object;
};

// Any Squirrel object other than the kinds with a script-value form (tables, native closures,
// classes, generators, threads, weak references): opaque to native code.
class CArgumentSqRef : public CArgument {
public:
    CArgumentSqRef(const std::shared_ptr<tSqVMLink>& pLink, Squirrel::HVM vm, Squirrel::Integer index)
        : CArgument(ARGUMENT_SQREF), m_Object(pLink, vm, index) {}

    CArgumentSqRef* Clone() const override { return WithContext(new CArgumentSqRef(*this)); }
    // A table's slots as a map of plain data (keys as text); any other object is no data.
    CArgument* CopyAsData(unsigned depth, size_t& budget) const override;
    const tSquirrelStrongReference& GetReference() const { return m_Object; }

private:
    CArgumentSqRef(const CArgumentSqRef& other) : CArgument(ARGUMENT_SQREF), m_Object(other.m_Object) {}

    tSquirrelStrongReference m_Object;
};

// A Squirrel closure called from native code, in the environment it came from.
class CSqFunction : public CFunction {
public:
    CSqFunction(CSqScriptEnvironment* pEnvironment, Squirrel::HVM vm, Squirrel::Integer index);

    // Runs the closure with the environment's root table as 'this'; a value it returns other than null
    // becomes the result. False when the environment is gone or the call raised an error (which the
    // error handler has logged).
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;

private:
    std::shared_ptr<tSqEnvironmentLink> m_pEnvironment;
    tSquirrelStrongReference m_Closure;
};

} // namespace Tessera3D
