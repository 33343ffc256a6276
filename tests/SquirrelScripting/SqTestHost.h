#pragma once
// A scripting host set up the way the server sets it up (events, commands, timers, key binds, XML,
// constants), with the Squirrel VM registered, a small reflected class family for the tests, and the
// log captured.
#include "../Scripting/ScriptApiHost.h"

#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <memory>
#include <string>
#include <vector>

namespace SqTest {

using namespace Tessera3D;

// A resource standing in for the owner of an environment.
struct CResourceStub : CBaseObject {};

// The test class "Thing" (value property, read-only id, add method, to-string, clone) and its
// derived "SpecialThing" (no clone handler); counts live objects.
struct CThing : CBaseObject {
    explicit CThing(int value) : m_Value(value) { ++s_Live; }
    ~CThing() override { --s_Live; }
    int m_Value;
    static int s_Live;
};

class SqHost : public ScriptingTest::CScriptApiHost {
public:
    SqHost();
    ~SqHost();

    // A new environment owned by a new resource stub; the host keeps both.
    CScriptEnvironment* NewEnvironment(const char* name = "test");
    // Runs the text as a file of the environment (the first one when none is given).
    bool Run(const std::string& text, CScriptEnvironment* pEnvironment = nullptr, const char* name = "test.nut");
    // What scripts printed (info lines) and the error lines, since the last call of Take*.
    std::vector<std::string> TakePrinted();
    std::vector<std::string> TakeErrors();

    ReflectedClass* m_pThingClass = nullptr;
    ReflectedClass* m_pSpecialClass = nullptr;
    Strong<CThing> m_pTheThing;
    std::vector<std::string> m_Received; // what describe() saw
    std::string m_Setting = "initial";    // the "setting" properties

    CSqScripting* m_pVM = nullptr;
    std::vector<Strong<CResourceStub>> m_Resources;
    std::vector<CScriptEnvironment*> m_Environments;

private:
    size_t m_LinesTaken = 0;
    size_t m_ErrorsTaken = 0;
};

} // namespace SqTest
