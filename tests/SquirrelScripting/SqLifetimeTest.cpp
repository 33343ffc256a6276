// Values and environments native code keeps from Squirrel may outlive the VM (the host closes its VMs
// before everything else lets go): calling or releasing them afterwards must touch nothing.
#include "Engine/ArgumentArray.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Tessera3D;

namespace {

// Native callback for `keep`: appends every argument it receives, in order, to the CArgumentArray
// given as user data, so the test can read them back by position after the script has finished.
bool Keep(CNativeState* pState, int argumentCount, void* pUser) {
    auto* pKept = static_cast<CArgumentArray*>(pUser);
    for (int i = 0; i < argumentCount; ++i) pKept->Add(pState->GetArgument(i));
    return true;
}

// Keeps a closure, a table, a thread and a Vec3 instance from a script, checks that the closure
// can be called while the VM is open, then closes the VM and calls, clones and releases what is
// left.
TEST(SqLifetime, KeptFunctionsReferencesAndEnvironmentsOutliveTheVM) {
    Strong<CArgumentArray> pKept = MakeStrong<CArgumentArray>();
    auto pHost = std::make_unique<CScripting>();
    pHost->m_Global.RegisterFunction("keep", "*", Keep, pKept.Get());
    // The VM is handed to the host with AddVM, and `pHost.reset()` below is what closes it.
    auto* pVM = new CSqScripting(pHost.get());
    pHost->AddVM(SCRIPTING_VM_SQUIRREL, pVM);
    ASSERT_TRUE(pHost->DefineClasses());
    CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("kept");
    const std::string script = "keep(function() { ::called <- true; }, { a = 1 }, newthread(print), Vec3(1, 2, 3));";
    auto pStream = MakeStrong<CMemoryStream>(script.data(), script.size());
    ASSERT_TRUE(pEnvironment->DoFile(pStream.Get(), "kept.nut"));
    ASSERT_EQ(pKept->GetCount(), 4u);
    // The table and the thread come back as ARGUMENT_SQREF, references into the VM, which are the
    // values that must still be harmless once the VM is gone.
    EXPECT_EQ(pKept->Get(1)->GetType(), ARGUMENT_SQREF);
    EXPECT_EQ(pKept->Get(2)->GetType(), ARGUMENT_SQREF);

    CReturnValue result;
    // While the VM is open the kept closure runs; it only assigns `::called` and returns nothing,
    // so the result count is 0.
    ASSERT_TRUE(pKept->Get(0)->ToFunction()->Call(CArgumentArray(), &result));
    EXPECT_EQ(result.GetCount(), 0u);

    pHost.reset(); // closes the VM while the environment and the values are still held
    // After the VM is closed the same call must fail without touching the VM.
    EXPECT_FALSE(pKept->Get(0)->ToFunction()->Call(CArgumentArray(), nullptr));
    // Adopt takes the new reference that Clone returns, so setting pClone to null below releases
    // it.
    Strong<CArgument> pClone = Strong<CArgument>::Adopt(pKept->Get(1)->Clone());
    EXPECT_TRUE(pClone);
    // The stream that ran before is given to the environment again; with its VM closed DoFile must
    // fail.
    EXPECT_FALSE(pEnvironment->DoFile(pStream.Get(), "late.nut"));
    pEnvironment->Destroy();
    pClone = nullptr;
    pKept->Clear();
}

} // namespace

namespace {

// A class whose base lives in a namespace the definition walk reaches later.
TEST(SqClassDefinition, ABaseInALaterNamespaceIsDefinedFirst) {
    // Circle is registered in the global namespace with a base, Shape, that lives in the `shapes`
    // namespace.
    CScripting host;
    ReflectedNamespace* pShapes = host.m_Global.AddNamespace("shapes");
    ReflectedClass* pShape = pShapes->NewClass("Shape", nullptr);
    ReflectedClass* pCircle = host.m_Global.NewClass("Circle", pShape);
    auto* pVM = new CSqScripting(&host);
    host.AddVM(SCRIPTING_VM_SQUIRREL, pVM);
    ASSERT_TRUE(host.DefineClasses());
    // After DefineClasses both classes carry Squirrel user data, whichever namespace the walk
    // reached first.
    EXPECT_TRUE(pShape->HasUserData(SCRIPTING_VM_SQUIRREL));
    EXPECT_TRUE(pCircle->HasUserData(SCRIPTING_VM_SQUIRREL));
    bool bDerived = false;
    // `report` writes its one boolean argument into bDerived through the user pointer.
    host.m_Global.RegisterFunction("report", "b", [](CNativeState* pState, int, void* pUser) {
        return pState->CheckBoolean(0, *static_cast<bool*>(pUser));
    }, &bDerived);
    CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("shapes");
    // True only if Circle was defined with shapes.Shape as its base.
    const std::string script = "report(Circle.getbase() == shapes.Shape);";
    auto pStream = MakeStrong<CMemoryStream>(script.data(), script.size());
    EXPECT_TRUE(pEnvironment->DoFile(pStream.Get(), "shapes.nut"));
    EXPECT_TRUE(bDerived);
    pEnvironment->Destroy();
}

} // namespace
