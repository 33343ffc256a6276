// An example native module: a namespace function, a class with a constructor, a property and a
// method, and a constant. Scripts see it as module.example:
//
//   module.example.add(2, 3)                     -> 5
//   module.example.greet("Ann")                  -> "Hello, Ann!"
//   local c = module.example.Counter(10); c.increment(); c.value   -> 11
//   EXAMPLE_ANSWER                               -> 42
#include <Tessera3D/Interfaces.h>

#include <string>

using namespace Tessera3D::Interfaces;

namespace {

IModuleInterface* g_pModule = nullptr;
IReflectedClass* g_pCounterClass = nullptr;

bool Add(INativeState* state, int, void*) {
    int32_t a = 0, b = 0;
    if (!state->CheckInt32(0, a) || !state->CheckInt32(1, b)) return false;
    state->ReturnInt32(a + b);
    return true;
}

bool Greet(INativeState* state, int, void*) {
    const char* name = state->CheckString(0, nullptr);
    if (!name) return false;
    const std::string text = std::string("Hello, ") + name + "!";
    state->ReturnString(text.data(), text.size());
    return true;
}

// A counter keeps its number in the object's private pointer; the destruction hook frees it.
void FreeCounter(IBaseObject* object, void*) { delete static_cast<int32_t*>(object->GetPrivate()); }

bool NewCounter(INativeState* state, int argumentCount, void*) {
    int32_t start = 0;
    if (argumentCount > 0 && !state->CheckInt32(0, start)) return false;
    IBaseObject* object = nullptr;
    if (g_pModule->CreateInstance(IID_IBaseObject, reinterpret_cast<void**>(&object)) != RESULT_OK) {
        state->SetError("Cannot create a counter");
        return false;
    }
    object->AssignClass(g_pCounterClass);
    object->SetPrivate(new int32_t(start));
    object->AddDestructor(FreeCounter, nullptr);
    state->ReturnObject(object);
    // The script holds the object now; the module's reference goes.
    object->Release();
    return true;
}

// The counter behind 'this', or null with the error set.
int32_t* ThisCounter(INativeState* state) {
    IBaseObject* self = nullptr;
    if (!state->CheckThis(&self, g_pCounterClass)) return nullptr;
    auto* value = static_cast<int32_t*>(self->GetPrivate());
    self->Release();
    return value;
}

bool GetValue(INativeState* state, int, void*) {
    int32_t* value = ThisCounter(state);
    if (!value) return false;
    state->ReturnInt32(*value);
    return true;
}

bool Increment(INativeState* state, int, void*) {
    int32_t* value = ThisCounter(state);
    if (!value) return false;
    state->ReturnInt32(++*value);
    return true;
}

} // namespace

TESSERA_MODULE_NAME("example")

TESSERA_MODULE_EXPORT void* RegisterModule(void*, IModuleInterface* module) {
    // Kept for CreateInstance in the constructor; released in UnregisterModule.
    g_pModule = module;
    module->AddRef();
    module->SetInternalName("example");

    IReflectedNamespace* ns = nullptr;
    if (module->GetNamespace(&ns) != RESULT_OK) return nullptr;
    ns->RegisterFunction("add", "ii", Add, nullptr);
    ns->RegisterFunction("greet", "s", Greet, nullptr);
    ns->NewClass(&g_pCounterClass, "Counter", nullptr);
    g_pCounterClass->RegisterConstructor("|i", NewCounter, nullptr);
    g_pCounterClass->AddProperty(nullptr, "value", VALUE_INTEGER, GetValue, nullptr);
    g_pCounterClass->RegisterFunction("increment", "t", Increment, nullptr);
    ns->Release();

    IScripting* host = nullptr;
    IDefineHandlers* defines = nullptr;
    if (module->GetScripting(&host) == RESULT_OK) {
        if (host->GetDefineHandlers(&defines) == RESULT_OK) {
            defines->DefineSigned("EXAMPLE_ANSWER", 42);
            defines->Release();
        }
        host->Release();
    }
    module->Log(LOG_INFO, "Example module registered");
    return nullptr;
}

TESSERA_MODULE_EXPORT void UnregisterModule(void*) {
    if (g_pCounterClass) g_pCounterClass->Release();
    g_pCounterClass = nullptr;
    if (g_pModule) g_pModule->Release();
    g_pModule = nullptr;
}
