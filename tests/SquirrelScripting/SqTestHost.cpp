/*
 * Builds a test host around one CScripting that reflects the classes Thing, SpecialThing (derived
 * from Thing) and Broken, a set of global functions and properties, and a `settings` namespace
 * aliased `prefs`, and then adds a single Squirrel VM. Every native callback gets the SqHost as
 * its user data and writes its result into the native state's return value. Tests create
 * environments, each owned by its own stub resource, run scripts from memory streams, and read
 * printed and error lines back from the log through separate cursors. On destruction the host
 * removes its timers and then destroys the environments still listed.
 */
#include "SqTestHost.h"

#include "Engine/ArgumentMap.h"

#include <algorithm>

namespace SqTest {

// Count of live CThing objects, which `liveThings()` reports to scripts.
int CThing::s_Live = 0;

namespace {

SqHost* HostOf(void* pUser) { return static_cast<SqHost*>(pUser); }

// Tags the new object with its reflected class so that GetThis can later check the script's `this`
// against that class; the caller receives the reference created by `new`.
CThing* NewThing(SqHost* pHost, ReflectedClass* pClass, int value) {
    auto* pThing = new CThing(value);
    pThing->SetReflectedClass(pClass);
    return pThing;
}

// Puts the object in the return value and then drops the reference from `new`, so the script value
// is left to keep the object alive.
bool ReturnNew(CNativeState* pState, CThing* pThing) {
    pState->m_RVal.AddObject(pThing);
    pThing->Release();
    return true;
}

// Reads one integer argument; a non-number fails the call before any object is made.
bool ThingConstructor(CNativeState* pState, int, void* pUser) {
    int32_t value = 0;
    if (!pState->CheckNumber(0, value)) return false;
    return ReturnNew(pState, NewThing(HostOf(pUser), HostOf(pUser)->m_pThingClass, value));
}

// The same as the Thing constructor, but the object is tagged with SpecialThing, which SpecialOnly
// requires.
bool SpecialConstructor(CNativeState* pState, int, void* pUser) {
    int32_t value = 0;
    if (!pState->CheckNumber(0, value)) return false;
    return ReturnNew(pState, NewThing(HostOf(pUser), HostOf(pUser)->m_pSpecialClass, value));
}

// The clone copies only m_Value into a fresh Thing; it fails when `this` is not a Thing.
bool ThingClone(CNativeState* pState, int, void* pUser) {
    CThing* pThis = nullptr;
    if (!pState->GetThis(HostOf(pUser)->m_pThingClass, &pThis)) return false;
    return ReturnNew(pState, NewThing(HostOf(pUser), HostOf(pUser)->m_pThingClass, pThis->m_Value));
}

bool ThingToString(CNativeState* pState, int, void* pUser) {
    CThing* pThis = nullptr;
    if (!pState->GetThis(HostOf(pUser)->m_pThingClass, &pThis)) return false;
    // Value 99 gives "Thing(99)".
    pState->m_RVal.AddString(("Thing(" + std::to_string(pThis->m_Value) + ")").c_str());
    return true;
}

bool ThingGetValue(CNativeState* pState, int, void* pUser) {
    CThing* pThis = nullptr;
    if (!pState->GetThis(HostOf(pUser)->m_pThingClass, &pThis)) return false;
    pState->m_RVal.AddNumber(pThis->m_Value);
    return true;
}

bool ThingSetValue(CNativeState* pState, int, void* pUser) {
    CThing* pThis = nullptr;
    int32_t value = 0;
    if (!pState->GetThis(HostOf(pUser)->m_pThingClass, &pThis) || !pState->CheckNumber(0, value)) return false;
    pThis->m_Value = value;
    return true;
}

// Ignores the instance and always returns 7.
bool ThingGetId(CNativeState* pState, int, void*) {
    pState->m_RVal.AddNumber(7);
    return true;
}

// Adds the argument to the stored value and returns the sum, so the change persists: on the shared
// instance at 99, `add(0)` gives 99 and `add(1)` leaves 100 for every environment.
bool ThingAdd(CNativeState* pState, int, void* pUser) {
    CThing* pThis = nullptr;
    int32_t value = 0;
    if (!pState->GetThis(HostOf(pUser)->m_pThingClass, &pThis) || !pState->CheckNumber(0, value)) return false;
    pThis->m_Value += value;
    pState->m_RVal.AddNumber(pThis->m_Value);
    return true;
}

bool SpecialOnly(CNativeState* pState, int, void* pUser) {
    CThing* pThis = nullptr;
    // `this` is checked against SpecialThing, so a plain Thing fails here.
    if (!pState->GetThis(HostOf(pUser)->m_pSpecialClass, &pThis)) return false;
    pState->m_RVal.AddString("special");
    return true;
}

// A constructor handing out an object that no reflected class describes.
bool BrokenConstructor(CNativeState* pState, int, void*) {
    auto* pObject = new CBaseObject();
    pState->m_RVal.AddObject(pObject);
    pObject->Release();
    return true;
}

bool TheThing(CNativeState* pState, int, void* pUser) {
    // Every call hands out the one instance held by m_pTheThing, so all environments share it;
    // there is no Release because the host keeps its own reference.
    pState->m_RVal.AddObject(HostOf(pUser)->m_pTheThing.Get());
    return true;
}

bool LiveThings(CNativeState* pState, int, void*) {
    pState->m_RVal.AddNumber(CThing::s_Live);
    return true;
}

// describe(value): records "<type name>" plus the value's text for the kinds that have one.
bool Describe(CNativeState* pState, int, void* pUser) {
    // With no argument GetArgument yields null and the text is "none".
    CArgument* pValue = pState->GetArgument(0);
    std::string text = pValue ? GetArgumentTypeEnumName(pValue->GetType()) : "none";
    if (pValue && pValue->IsString()) {
        size_t length = 0;
        // Strings record their byte length rather than their content, so make's "a\0b" gives 3.
        pValue->ToString(&length);
        text += " " + std::to_string(length);
    } else if (pValue && (pValue->IsNumber())) {
        double number = 0;
        pValue->ToNumber(number);
        char buffer[64];
        // %.17g prints enough digits to tell doubles apart, so 0.1 shows as 0.10000000000000001
        // and any rounding of a large integer is visible.
        snprintf(buffer, sizeof buffer, " %.17g", number);
        text += buffer;
    } else if (pValue && pValue->IsArray()) {
        const auto* pArray = static_cast<const CArgumentArray*>(pValue);
        // For an array, the type name of each element is listed in order.
        for (size_t i = 0; i < pArray->GetCount(); ++i) text += std::string(" ") + pArray->Get(i)->GetTypeName();
    } else if (pValue && pValue->IsBytes()) {
        text += " " + std::to_string(static_cast<const CArgumentBytes*>(pValue)->GetLength());
    } else if (pValue && pValue->IsVector3D()) {
        CVector3D v;
        pValue->ToVector3D(v);
        char buffer[64];
        snprintf(buffer, sizeof buffer, " %g,%g,%g", v.x, v.y, v.z);
        text += buffer;
    } else if (pValue && pValue->IsObject()) {
        // Objects are told apart by identity with the shared instance.
        text += pValue->ToObject() == HostOf(pUser)->m_pTheThing.Get() ? " the thing" : " object";
    }
    HostOf(pUser)->m_Received.push_back(text);
    return true;
}

// make(kind): a value of each kind native code can hand to scripts.
bool Make(CNativeState* pState, int, void* pUser) {
    // A non-string argument gives null and fails the call.
    const char* kind = pState->CheckString(0);
    if (!kind) return false;
    const std::string k = kind;
    CReturnValue& r = pState->m_RVal;
    if (k == "double") r.AddNumber(0.1);
    else if (k == "long") r.AddNumber(int64_t(9007199254740993LL));
    else if (k == "int") r.AddNumber(int32_t(-42));
    else if (k == "string") r.AddString("a\0b", 3);
    else if (k == "bytes") {
        const uint8_t bytes[] = {1, 2, 255};
        r.AddBytes(bytes, sizeof bytes);
    } else if (k == "vec3") r.AddVector3D(CVector3D(1, 2, 3));
    else if (k == "array") {
        auto* pArray = new CArgumentArray();
        pArray->AddNumber(1);
        pArray->AddString("two");
        r.Append(pArray);
    } else if (k == "map") {
        auto* pMap = new CArgumentMap();
        pMap->Set("answer", new CArgumentInteger(42));
        r.Append(pMap);
    } else if (k == "function") {
        r.Append(new CArgumentFunction(ScriptingTest::Recorder().Get()));
    } else if (k == "none") {
    } else return pState->Error("unknown kind %s", kind);
    (void)pUser;
    return true;
}

// echo(value): gives the value back (a copy where it can be copied, else the value itself).
bool Echo(CNativeState* pState, int, void*) {
    CArgument* pValue = pState->GetArgument(0);
    // When Clone gives null, the original value is returned instead of a copy.
    CArgument* pCopy = pValue ? pValue->Clone() : nullptr;
    if (pCopy) pState->m_RVal.Append(pCopy);
    else pState->m_RVal.Add(pValue);
    return true;
}

// callBack(function, values...): calls the function at once with the values; gives its first result,
// "none" when it gave none, or "failed".
bool CallBack(CNativeState* pState, int count, void*) {
    CFunction* pFunction = pState->CheckFunction(0);
    if (!pFunction) return false;
    CArgumentArray arguments;
    // Arguments 1 to count-1 are forwarded in order.
    for (int i = 1; i < count; ++i) arguments.Add(pState->GetArgument(i));
    CReturnValue result;
    // A failed call is reported to the script as the string "failed", not as an error, so the
    // script goes on.
    if (!pFunction->Call(arguments, &result)) pState->m_RVal.AddString("failed");
    else if (result.GetCount() == 0) pState->m_RVal.AddString("none");
    else pState->m_RVal.Add(result.Get(0));
    return true;
}

// destroyCaller(): the running environment is destroyed, as when a script stops its own resource.
bool DestroyCaller(CNativeState* pState, int, void* pUser) {
    SqHost* pHost = HostOf(pUser);
    CScriptEnvironment* pEnvironment = pHost->m_Host.GetCurrentEnvironment();
    auto& all = pHost->m_Environments;
    // The environment is removed from m_Environments before it is destroyed, so the destructor
    // does not destroy it a second time.
    all.erase(std::remove(all.begin(), all.end(), pEnvironment), all.end());
    pEnvironment->Destroy();
    return true;
}

bool GetAnswer(CNativeState* pState, int, void*) {
    pState->m_RVal.AddNumber(42);
    return true;
}

bool GetSetting(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddString(HostOf(pUser)->m_Setting.c_str());
    return true;
}

// `setting`, `settings.setting` and `prefs.setting` all read and write this one string.
bool SetSetting(CNativeState* pState, int, void* pUser) {
    const char* text = pState->CheckString(0);
    if (!text) return false;
    HostOf(pUser)->m_Setting = text;
    return true;
}

} // namespace

// Registers all classes, functions and properties, then adds the VM, and only then calls
// DefineClasses, whose result is not checked.
SqHost::SqHost() {
    ReflectedNamespace& global = m_Host.m_Global;
    m_pThingClass = global.NewClass("Thing", nullptr);
    m_pThingClass->RegisterConstructor("i", ThingConstructor, this);
    m_pThingClass->RegisterClone(ThingClone, this);
    m_pThingClass->RegisterToString(ThingToString, this);
    m_pThingClass->AddProperty(this, "value", ARGUMENT_INTEGER, ThingGetValue, ThingSetValue);
    m_pThingClass->AddProperty(this, "id", ARGUMENT_INTEGER, ThingGetId, nullptr);
    m_pThingClass->RegisterFunction("add", "ti", ThingAdd, this);
    // SpecialThing is created with Thing as its base.
    m_pSpecialClass = global.NewClass("SpecialThing", m_pThingClass);
    m_pSpecialClass->RegisterConstructor("i", SpecialConstructor, this);
    m_pSpecialClass->RegisterFunction("special", "t", SpecialOnly, this);
    global.NewClass("Broken", nullptr)->RegisterConstructor("", BrokenConstructor, this);
    global.RegisterFunction("theThing", "", TheThing, this);
    global.RegisterFunction("liveThings", "", LiveThings, this);
    global.RegisterFunction("describe", ".", Describe, this);
    global.RegisterFunction("make", "s", Make, this);
    global.RegisterFunction("echo", ".", Echo, this);
    global.RegisterFunction("callBack", "c*", CallBack, this);
    global.RegisterFunction("destroyCaller", "", DestroyCaller, this);
    global.AddProperty(this, "answer", ARGUMENT_INTEGER, GetAnswer, nullptr);
    global.AddProperty(this, "setting", ARGUMENT_STRING, GetSetting, SetSetting);
    ReflectedNamespace* pSettings = global.AddNamespace("settings");
    // `prefs` is registered as an alias of the `settings` namespace.
    pSettings->SetAlias("prefs");
    pSettings->AddProperty(this, "setting", ARGUMENT_STRING, GetSetting, SetSetting);
    pSettings->RegisterFunction("answerTwice", "", GetAnswer, this);
    // Adopt takes over NewThing's reference; 99 is the value the containment tests expect to read.
    m_pTheThing = Strong<CThing>::Adopt(NewThing(this, m_pThingClass, 99));

    m_Defines.Define("GAME_TEST_SIGNED", int32_t(-5));
    m_Defines.Define("GAME_TEST_UNSIGNED", uint32_t(0xFFFFFFFFu));

    m_pVM = new CSqScripting(&m_Host);
    m_Host.AddVM(SCRIPTING_VM_SQUIRREL, m_pVM);
    m_Host.DefineClasses();
}

SqHost::~SqHost() {
    m_Timers.RemoveTimers();
    // Only environments still listed are destroyed; those taken out by destroyCaller are skipped.
    for (CScriptEnvironment* pEnvironment : m_Environments) pEnvironment->Destroy();
}

CScriptEnvironment* SqHost::NewEnvironment(const char* name) {
    CScriptEnvironment* pEnvironment = m_pVM->CreateEnvironment(name);
    // Each environment gets its own stub resource as owner, kept alive in m_Resources.
    auto pResource = MakeStrong<CResourceStub>();
    pEnvironment->SetOwner(pResource.Get());
    m_Resources.push_back(pResource);
    m_Environments.push_back(pEnvironment);
    return pEnvironment;
}

bool SqHost::Run(const std::string& text, CScriptEnvironment* pEnvironment, const char* name) {
    // A null environment means the first one created, or a new one when none exists.
    if (!pEnvironment) pEnvironment = m_Environments.empty() ? NewEnvironment() : m_Environments.front();
    auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
    return pEnvironment->DoFile(pStream.Get(), name);
}

std::vector<std::string> SqHost::TakePrinted() {
    std::vector<std::string> all = m_Log.Lines("[INFO]    ");
    // Returns only the lines logged since the last call; min keeps the start in range if the log
    // holds fewer lines than the cursor.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(m_LinesTaken, all.size())), all.end());
    m_LinesTaken = all.size();
    return fresh;
}

std::vector<std::string> SqHost::TakeErrors() {
    std::vector<std::string> all = m_Log.Lines("[ERROR]   ");
    // The same as TakePrinted but for error lines, with its own cursor, so taking one kind never
    // skips the other.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(m_ErrorsTaken, all.size())), all.end());
    m_ErrorsTaken = all.size();
    return fresh;
}

} // namespace SqTest
