// Values native code keeps from Lua may outlive the VM (the host closes its VMs before everything
// else lets go): calling or releasing them afterwards must touch nothing.
#include "Engine/ArgumentArray.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Tessera3D;

namespace {

bool Keep(CNativeState* pState, int argumentCount, void* pUser) {
    auto* pKept = static_cast<CArgumentArray*>(pUser);
    for (int i = 0; i < argumentCount; ++i) pKept->Add(pState->GetArgument(i));
    return true;
}

TEST(LuaLifetime, KeptFunctionsAndReferencesOutliveTheVM) {
    Strong<CArgumentArray> pKept = MakeStrong<CArgumentArray>();
    auto pHost = std::make_unique<CScripting>();
    pHost->m_Global.RegisterFunction("keep", "*", Keep, pKept.Get());
    auto* pVM = new CLuaScripting(pHost.get());
    pHost->AddVM(SCRIPTING_VM_LUA, pVM);
    ASSERT_TRUE(pHost->DefineClasses());
    CScriptEnvironment* pEnvironment = pVM->CreateEnvironment("kept");
    const std::string script = "keep(function() return 1 end, coroutine.create(print), io.stdout)";
    auto pStream = MakeStrong<CMemoryStream>(script.data(), script.size());
    ASSERT_TRUE(pEnvironment->DoFile(pStream.Get(), "kept.lua"));
    ASSERT_EQ(pKept->GetCount(), 3u);

    CReturnValue result;
    ASSERT_TRUE(pKept->Get(0)->ToFunction()->Call(CArgumentArray(), &result));
    EXPECT_EQ(result.GetCount(), 1u);

    pHost.reset(); // closes the Lua state while the environment and the values are still held
    EXPECT_FALSE(pKept->Get(0)->ToFunction()->Call(CArgumentArray(), nullptr));
    Strong<CArgument> pClone = Strong<CArgument>::Adopt(pKept->Get(1)->Clone());
    EXPECT_TRUE(pClone);
    EXPECT_FALSE(pEnvironment->DoFile(pStream.Get(), "late.lua"));
    pEnvironment->Destroy();
    pKept->Clear();
}

} // namespace
