#pragma once
// The Squirrel language binding: one Squirrel VM serving every resource, each resource in its own
// Squirrel thread with its own root table (a chosen part of the standard library plus the reflected
// API) and its own constant table holding the game constants.
#include "Engine/ScriptFunction.h"
#include "Engine/ScriptingVM.h"
#include "Squirrel/Squirrel.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace Tessera3D {

class CArgument;
class CBaseObject;
class CScripting;
class ReflectedClass;
class ReflectedNamespace;
class CSqScriptEnvironment;
struct tSqVMLink;

class CSqScripting : public CScriptingVM {
public:
    // Creates the VM with the standard libraries; CScripting::AddVM owns it from then on.
    explicit CSqScripting(CScripting* pScripting);
    // Detaches every environment still alive (its owner destroys it), then closes the VM.
    ~CSqScripting() override;
    CSqScripting(const CSqScripting&) = delete;
    CSqScripting& operator=(const CSqScripting&) = delete;

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* name) override;

    // Defines a Squirrel class for every class of the namespace (and its children) that has none yet.
    bool DefineClasses(ReflectedNamespace* pNamespace);
    // Pushes the Squirrel form of a script value: always exactly one value.
    void PushArgument(const CArgument* pArgument, Squirrel::HVM vm);
    // The script value of a stack slot (one reference, owned by the caller).
    CArgument* CreateArgument(Squirrel::HVM vm, Squirrel::Integer index);
    // Fills the table on top of the stack with the namespace's functions, classes and children, and
    // gives it a delegate that reads and writes the namespace's properties.
    void RegisterFunctions(Squirrel::HVM vm, ReflectedNamespace* pNamespace);
    // Pushes the script object of a native object: its one instance, made on first use (null for no
    // object or an object whose class has no Squirrel class).
    void PushObject(Squirrel::HVM vm, CBaseObject* pObject);

    CScripting* GetScripting() const { return m_pScripting; }
    Squirrel::HVM GetVM() const { return m_pVM; }
    const std::shared_ptr<tSqVMLink>& GetLink() const { return m_pLink; }
    // The Squirrel environment whose code runs now (the host's innermost environment when it is one of
    // ours), or null.
    CSqScriptEnvironment* GetRunningEnvironment() const;
    // True when the class tag belongs to a class this VM defined for a reflected class.
    bool IsReflectedClassTag(Squirrel::TypeTag tag) const { return m_ClassTags.count(tag) != 0; }

    // Bookkeeping of the environments (called by the environment itself).
    void AddEnvironment(CSqScriptEnvironment* pEnvironment);
    void RemoveEnvironment(CSqScriptEnvironment* pEnvironment);

    // Calls a function value (the user value) with the arguments and passes its first result on.
    const ScriptFunction& GetFunctionTrampoline() const { return m_FunctionTrampoline; }

private:
    bool DefineClass(ReflectedClass* pClass);
    static int StepHook(Squirrel::HVM vm, void* pUser);

    CScripting* m_pScripting;
    Squirrel::HVM m_pVM = nullptr;
    std::shared_ptr<tSqVMLink> m_pLink;
    std::vector<CSqScriptEnvironment*> m_Environments;
    std::unordered_set<Squirrel::TypeTag> m_ClassTags;
    Squirrel::Ref m_ErrorHandler;
    ScriptFunction m_FunctionTrampoline;
};

} // namespace Tessera3D
