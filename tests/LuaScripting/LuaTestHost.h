#pragma once
// A scripting host with the script API registered as the server registers it (events, commands,
// timers, key binds, XML, constants), a Lua VM, and a few test natives: describe() renders the
// script value a native receives, make() returns a value of each kind, and two classes with
// properties for the object mapping.
#include "ScriptApiHost.h"

#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace LuaTest {

using namespace Tessera3D;

// The owner of an environment, standing in for a resource.
struct CTestResource : CBaseObject {
    explicit CTestResource(std::string name) : m_Name(std::move(name)) {}
    std::string m_Name;
};

// Objects of the classes Base and Thing (Thing derives from Base).
struct CTestObject : CBaseObject {
    int32_t m_Value = 0;
    std::string m_Name = "thing";
};

std::string Describe(const CArgument* pValue);

class LuaHost : public ::testing::Test, public ScriptingTest::CScriptApiHost {
public:
    LuaHost();
    ~LuaHost() override;

    // A new environment owned by a new resource of that name.
    CLuaScriptEnvironment* NewEnvironment(const char* name);
    // Runs the text as a file of the environment (the first one when none is given).
    bool Run(const std::string& text, CLuaScriptEnvironment* pEnvironment = nullptr, const char* name = "test.lua");

    std::vector<std::string> Infos() const { return m_Log.Lines("[INFO]    "); }
    std::vector<std::string> Errors() const { return m_Log.Lines("[ERROR]   "); }

    CLuaScripting* m_pVM = nullptr;
    ReflectedClass* m_pBaseClass = nullptr;
    ReflectedClass* m_pThingClass = nullptr;
    Strong<CTestObject> m_pShared;
    CBaseObject* m_pDoomed = nullptr;
    int32_t m_Setting = 7;
    std::vector<CLuaScriptEnvironment*> m_Environments;
    std::vector<Strong<CTestResource>> m_Resources;
};

} // namespace LuaTest
