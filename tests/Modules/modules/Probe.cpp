// A test module that exercises every interface from the module's side, built from the module kit's
// header alone. Its entries live in module.probe; the tests call them through the reflected API.
#include <Tessera3D/Interfaces.h>

#include <cstdio>
#include <stdexcept>
#include <string>

using namespace Tessera3D::Interfaces;

namespace {

// Set by RegisterModule, which takes its own reference; UnregisterModule releases it last, after
// its final Log call.
IModuleInterface* g_pModule = nullptr;
// Obtained in RegisterModule through CreateInstance. UnregisterModule sets it back to null so that
// ThingDied skips its factory check for objects that die after unregistering.
IArgumentFactory* g_pFactory = nullptr;
IScripting* g_pHost = nullptr;
// Created in RegisterModule before CheckValues runs, because CheckValues tests IsA and ToObject
// against it.
IReflectedClass* g_pThing = nullptr;
IReflectedClass* g_pSubThing = nullptr;
// Raised by ThingDied. The address of this counter is also the user pointer given to the first
// destructor, which is how ThingDied tells that registration apart from any other.
int g_Destroyed = 0;
std::string g_Failures; // checks made during registration that did not hold

// Records a failed check as "name(got)" in the text the tests read back.
void Expect(bool condition, const char* name, long long got = 0) {
    // A condition that holds records nothing, so failures() returns an empty string when every
    // check passed.
    if (condition) return;
    char text[160];
    // The entry is cut to fit the 160-byte buffer. Each entry ends with a space, so entries sit
    // one after another in a single line.
    snprintf(text, sizeof(text), "%s(%lld) ", name, got);
    g_Failures += text;
}

// Releases an interface at the end of the scope.
template <typename T>
struct Held {
    T* p = nullptr;
    // Releases only a pointer that was filled, so a failed Get or Create call that left it null
    // costs nothing.
    ~Held() { if (p) p->Release(); }
    T* operator->() const { return p; }
    // Overloading & makes &value yield the inner pointer slot, so calls such as GetArgument(0,
    // &value) write straight into the holder.
    T** operator&() { return &p; }
    // GetInterface takes a void** out parameter; this casts the same slot so the result lands in
    // p.
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// Returns true so callbacks can finish with `return ReturnText(...)` as their success value.
bool ReturnText(INativeState* state, const std::string& text) {
    state->ReturnString(text.data(), text.size());
    return true;
}

// Without std::to_string: its digit table is a unique symbol, which would keep the library from
// ever being unloaded.
std::string Number(long long value) {
    char text[32];
    snprintf(text, sizeof(text), "%lld", value);
    return text;
}

// echo(value): the value itself (a copy).
bool Echo(INativeState* state, int, void*) {
    // Held releases this call's reference to the argument when Echo returns.
    Held<IArgument> value;
    if (state->GetArgument(0, &value) != RESULT_OK) {
        state->SetError("no argument");
        return false;
    }
    state->Return(value.p);
    return true;
}

// describe(value): "type typename" followed by the kind tests that hold.
bool Describe(INativeState* state, int, void*) {
    Held<IArgument> value;
    // With no argument the call still succeeds, giving the text none rather than an error.
    if (state->GetArgument(0, &value) != RESULT_OK) return ReturnText(state, "none");
    // The numeric type code comes first, then the type name, then each kind test that answered
    // true. With no kind true, only the code and the name remain.
    std::string text = Number(value->GetType()) + " " + value->GetTypeName();
    const struct { bool b; const char* name; } kinds[] = {
        {value->IsNull(), "null"},           {value->IsBoolean(), "boolean"}, {value->IsString(), "string"},
        {value->IsObject(), "object"},       {value->IsVector2D(), "vec2"},   {value->IsVector3D(), "vec3"},
        {value->IsVector4D(), "vec4"},       {value->IsMatrix4x4(), "matrix"}, {value->IsNumber(), "number"},
        {value->IsArray(), "array"},         {value->IsDictionary(), "dictionary"}, {value->IsFunction(), "function"},
    };
    for (const auto& kind : kinds) {
        if (kind.b) text += std::string(" ") + kind.name;
    }
    return ReturnText(state, text);
}

// numbers(value): the number converted to every C type, as "i32 u32 i64 u64 f d".
bool Numbers(INativeState* state, int, void*) {
    Held<IArgument> value;
    // The return code is not checked here; the null test on the next line covers both a missing
    // argument and a failed fetch.
    state->GetArgument(0, &value);
    if (!value.p || !value->IsNumber()) {
        state->SetError("number expected");
        return false;
    }
    int32_t i32 = 0; uint32_t u32 = 0; int64_t i64 = 0; uint64_t u64 = 0; float f = 0; double d = 0;
    // The comma operator runs all six conversions in order, and their codes are ignored. A refused
    // conversion leaves its variable at 0.
    value->ToInt32(i32), value->ToUInt32(u32), value->ToInt64(i64), value->ToUInt64(u64), value->ToSingle(f), value->ToDouble(d);
    char text[256];
    snprintf(text, sizeof(text), "%d %u %lld %llu %g %g", i32, u32, static_cast<long long>(i64),
             static_cast<unsigned long long>(u64), f, d);
    return ReturnText(state, text);
}

// unpack(value): the content of a value as text, through the To methods of its kind.
bool Unpack(INativeState* state, int, void*) {
    Held<IArgument> value;
    state->GetArgument(0, &value);
    if (!value.p) return ReturnText(state, "none");
    // Starts empty, so a kind not matched below returns an empty string unless the vec4 test on
    // the next lines fires.
    char text[512] = "";
    if (value->IsBoolean()) {
        snprintf(text, sizeof(text), "boolean %d", value->ToBoolean());
    } else if (value->IsString()) {
        const char* s = nullptr;
        size_t length = 0;
        value->ToString(&s, &length);
        // %s stops at the first NUL while length counts every byte. For the value from
        // make("string") this prints "string 3 a".
        snprintf(text, sizeof(text), "string %zu %s", length, s);
    } else if (value->IsVector2D()) {
        float x = 0, y = 0;
        value->ToVector2D(x, y);
        snprintf(text, sizeof(text), "vec2 %g %g", x, y);
    } else if (value->IsVector3D()) {
        float x = 0, y = 0, z = 0;
        value->ToVector3D(x, y, z);
        snprintf(text, sizeof(text), "vec3 %g %g %g", x, y, z);
    } else if (value->IsMatrix4x4()) {
        float m[16];
        value->ToMatrix4x4(m);
        // Only three of the sixteen entries are printed. For make("matrix") they are 1 2 16.
        snprintf(text, sizeof(text), "matrix %g %g %g", m[0], m[1], m[15]);
    } else if (value->IsArray()) {
        Held<IArray> array;
        // The IArray interface comes from the argument itself. Its count shows how many elements
        // the script array holds.
        value->GetInterface(IID_IArray, array.Out());
        snprintf(text, sizeof(text), "array %zu", array->GetCount());
    }
    float x, y, z, w;
    // Each kind is asked for a 4D vector. Any answer other than RESULT_NOT_SUPPORTED replaces the
    // whole result with "vec4 converted", which the tests can see.
    if (value->ToVector4D(x, y, z, w) != RESULT_NOT_SUPPORTED) return ReturnText(state, "vec4 converted");
    return ReturnText(state, text);
}

// checks(b, i, f, s, z, v): the Check methods in a row; the first refusal fails the call with its text.
bool Checks(INativeState* state, int, void*) {
    bool b = false; int32_t i = 0; double f = 0; size_t length = 0;
    float x2 = 0, y2 = 0, x3 = 0, y3 = 0, z3 = 0;
    // The || chain stops at the first refusal. The failing Check has already set the error, so
    // returning false reports it.
    if (!state->CheckBoolean(0, b) || !state->CheckInt32(1, i) || !state->CheckDouble(2, f)) return false;
    // A null result means the Check refused and set the error. The length is kept but not printed.
    const char* s = state->CheckString(3, &length);
    if (!s || !state->CheckVector2D(4, x2, y2) || !state->CheckVector3D(5, x3, y3, z3)) return false;
    float w = 0;
    // Argument 5 has just passed as a 3D vector. If it is also accepted as a 4D vector, the call
    // returns "vec4 checked" instead of the normal text.
    if (state->CheckVector4D(5, x3, y3, z3, w)) return ReturnText(state, "vec4 checked");
    Held<IStream> stream;
    // Argument 3 is a string. The stream check must refuse it and leave the holder empty; either
    // breach gives "stream checked".
    if (state->CheckStream(3, &stream) || stream.p) return ReturnText(state, "stream checked");
    char text[256];
    snprintf(text, sizeof(text), "%d %d %g %s %g %g %g %g %g", b, i, f, s, x2, y2, x3, y3, z3);
    return ReturnText(state, text);
}

// returnTwice(): the second result is refused; the caller sees the first.
bool ReturnTwice(INativeState* state, int, void*) {
    Expect(state->ReturnInt32(1) == RESULT_OK, "first return");
    // Once a result is set, every later Return is expected to give RESULT_NO_VALUE, so the caller
    // still sees 1.
    const Result second = state->ReturnInt32(2);
    Expect(second == RESULT_NO_VALUE, "second return", second);
    Expect(state->ReturnVector4D(0, 0, 0, 0) == RESULT_NO_VALUE, "vec4 after result");
    return true;
}

// make(kind): a value from the factory.
bool Make(INativeState* state, int, void*) {
    // Passing nullptr for the length is allowed here, so kind is read as NUL-terminated text.
    const char* kind = state->CheckString(0, nullptr);
    if (!kind) return false;
    const std::string k = kind;
    Held<IArgument> value;
    // Starts as RESULT_NOT_FOUND, so an unknown kind reaches the error branch below with that
    // code.
    Result result = RESULT_NOT_FOUND;
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (k == "null") result = g_pFactory->CreateNull(&value);
    else if (k == "undefined") result = g_pFactory->CreateUndefined(&value);
    else if (k == "true") result = g_pFactory->CreateBoolean(&value, true);
    else if (k == "string") result = g_pFactory->CreateString(&value, "a\0b", 3);
    else if (k == "stringz") result = g_pFactory->CreateStringZ(&value, "zed");
    else if (k == "vec2") result = g_pFactory->CreateVector2D(&value, 1, 2);
    else if (k == "vec3") result = g_pFactory->CreateVector3D(&value, 1, 2, 3);
    else if (k == "matrix") result = g_pFactory->CreateMatrix4x4(&value, matrix);
    else if (k == "int32") result = g_pFactory->CreateInt32(&value, -7);
    else if (k == "uint32") result = g_pFactory->CreateUInt32(&value, 4294967295u);
    else if (k == "int64") result = g_pFactory->CreateInt64(&value, -5000000000LL);
    else if (k == "uint64") result = g_pFactory->CreateUInt64(&value, 18446744073709551615ull);
    else if (k == "single") result = g_pFactory->CreateSingle(&value, 1.5f);
    else if (k == "double") result = g_pFactory->CreateDouble(&value, 2.25);
    else if (k == "array") {
        result = g_pFactory->CreateArray(&value);
        Held<IArray> array;
        // The new value is filled through its IArray interface. The inserted elements belong to
        // the array value returned below.
        value->GetInterface(IID_IArray, array.Out());
        Held<IArgument> one, two;
        g_pFactory->CreateInt32(&one, 1);
        g_pFactory->CreateStringZ(&two, "two");
        array->Insert(one.p);
        array->Insert(two.p);
    } else if (k == "dictionary") {
        result = g_pFactory->CreateDictionary(&value);
        Held<IDictionary> map;
        value->GetInterface(IID_IDictionary, map.Out());
        Held<IArgument> one, two;
        g_pFactory->CreateInt32(&one, 1);
        g_pFactory->CreateInt32(&two, 2);
        map->Set("a", one.p);
        map->Set("b", two.p);
        // Setting an existing key replaces it. After this and the removal of b, the dictionary
        // returned holds only a = 2.
        map->Set("a", two.p); // replaces
        Expect(map->Remove("missing") == RESULT_NOT_FOUND, "remove missing");
        Expect(map->Remove("b") == RESULT_OK, "remove b");
        Held<IArgument> got;
        Expect(map->Get("b", &got) == RESULT_NOT_FOUND && !got.p, "get removed");
    } else if (k == "vec4") {
        // A non-null marker lets the test see whether a refused create clears the out pointer. If
        // it stays set, 99 is returned; otherwise the create's own code is returned.
        IArgument* none = reinterpret_cast<IArgument*>(1);
        const Result code = g_pFactory->CreateVector4D(&none, 1, 2, 3, 4);
        state->ReturnInt32(none ? 99 : code);
        return true;
    }
    if (result != RESULT_OK || !value.p) {
        state->SetError("make %s gave %d", kind, result);
        return false;
    }
    state->Return(value.p);
    return true;
}

// thisState(): what GetThis and CheckThis say in a call without 'this'.
bool ThisState(INativeState* state, int, void*) {
    Held<IBaseObject> self;
    const Result code = state->GetThis(&self, nullptr);
    // Outside a method, GetThis is expected to give RESULT_NOT_FOUND and no object. Anything else
    // is reported as "GetThis" followed by the code.
    if (code != RESULT_NOT_FOUND || self.p) return ReturnText(state, "GetThis " + Number(code));
    if (state->CheckThis(&self, nullptr)) return ReturnText(state, "CheckThis passed");
    return false; // CheckThis set the error
}

// call(f, ...): calls the function with the other arguments; returns its first result (or the code).
bool CallFunction(INativeState* state, int argumentCount, void*) {
    Held<IFunction> function;
    if (!state->CheckFunction(0, &function)) return false;
    Held<IArgument> arguments, results;
    g_pFactory->CreateArray(&arguments);
    g_pFactory->CreateArray(&results);
    Held<IArray> argumentList, resultList;
    arguments->GetInterface(IID_IArray, argumentList.Out());
    results->GetInterface(IID_IArray, resultList.Out());
    // The loop starts at 1 because argument 0 is the function itself, matching the mask "c*".
    for (int i = 1; i < argumentCount; ++i) {
        Held<IArgument> value;
        state->GetArgument(static_cast<size_t>(i), &value);
        argumentList->Insert(value.p);
    }
    const Result code = function->Call(argumentList.p, resultList.p);
    if (code != RESULT_OK) {
        state->SetError("call failed: %d", code);
        return false;
    }
    Held<IArgument> first;
    // If the function produced no results, GetAt fails, nothing is returned, and the call still
    // succeeds.
    if (resultList->GetAt(0, &first) == RESULT_OK) state->Return(first.p);
    return true;
}

// callBare(f): IFunction::Call without arrays; the code.
bool CallBare(INativeState* state, int, void*) {
    Held<IFunction> function;
    if (!state->CheckFunction(0, &function)) return false;
    // Passing no arrays at all tests how Call handles null lists. Its code comes back as the
    // result.
    state->ReturnInt32(function->Call(nullptr, nullptr));
    return true;
}

bool Adder(INativeState* state, int, void* user) {
    int32_t value = 0;
    if (!state->CheckInt32(0, value)) return false;
    // The user pointer carries n as an integer. After makeAdder(3), calling the result with 4
    // returns 7.
    state->ReturnInt32(value + static_cast<int32_t>(reinterpret_cast<intptr_t>(user)));
    return true;
}

// makeAdder(n): a function made by the module that adds n.
bool MakeAdder(INativeState* state, int, void*) {
    int32_t n = 0;
    if (!state->CheckInt32(0, n)) return false;
    Held<IArgument> function;
    // The adder's n travels in the user pointer through intptr_t, so no allocation has to outlive
    // the function value.
    const Result code = g_pFactory->CreateFunction(&function, g_pHost, Adder, reinterpret_cast<void*>(static_cast<intptr_t>(n)));
    if (code != RESULT_OK) {
        state->SetError("CreateFunction gave %d", code);
        return false;
    }
    state->Return(function.p);
    return true;
}

// passStream(stream): the same stream back, in a new stream object.
bool PassStream(INativeState* state, int, void*) {
    Held<IArgument> value;
    Held<IStream> stream;
    state->GetArgument(0, &value);
    if (!value.p || value->ToStream(&stream) != RESULT_OK) {
        state->SetError("stream expected");
        return false;
    }
    // The stream is a native object of its own; the script's stream object answers for its stream.
    Held<IBaseObject> streamObject, scriptObject;
    // The stream reached through ToStream also answers as a base object.
    Expect(stream->GetInterface(IID_IBaseObject, streamObject.Out()) == RESULT_OK && streamObject.p, "stream as object");
    Held<IStream> again, none;
    // That base object does not answer IStream back.
    Expect(streamObject->GetInterface(IID_IStream, none.Out()) == RESULT_NOT_FOUND, "a bare stream is no stream object");
    Expect(value->ToObject(&scriptObject, nullptr) == RESULT_OK, "stream object");
    // The script's stream object does answer IStream, and gives the very same stream pointer.
    Expect(scriptObject->GetInterface(IID_IStream, again.Out()) == RESULT_OK && again.p == stream.p, "object as stream");
    // The checks above expect CheckStream to refuse argument 0 here and leave the holder empty.
    Expect(state->CheckStream(0, &none) == false && !none.p, "CheckStream refuses");
    // The stream goes back through ReturnStream, so the script gets a new stream object wrapping
    // the same stream.
    state->ReturnStream(stream.p);
    return true;
}

// clearLater(): clearing once scripts may have seen the entries is refused.
bool ClearLater(INativeState* state, int, void*) {
    Held<IReflectedNamespace> ns;
    g_pModule->GetNamespace(&ns);
    // Both Clear codes are packed into one integer as namespace × 10 + class; for codes 2 and 1
    // that gives 21. If the namespace cannot be fetched, the result is 99.
    state->ReturnInt32(ns.p ? ns->Clear() * 10 + g_pThing->Clear() : 99);
    return true;
}

// throwing(): an exception escapes the callback.
bool Throwing(INativeState*, int, void*) { throw std::runtime_error("thrown"); }

// failures(): the checks that did not hold so far.
bool Failures(INativeState* state, int, void*) { return ReturnText(state, g_Failures); }
bool Destroyed(INativeState* state, int, void*) {
    // This is the ThingDied tally. With no stray destructor calls, it equals the number of Things
    // and SubThings that have died.
    state->ReturnInt32(g_Destroyed);
    return true;
}

// The class Thing: made by the module, carrying a private number, counted when it dies.
struct ThingData {
    int32_t tag = 0;
};

void ThingDied(IBaseObject* object, void* user) {
    // The dying object cannot become a value again.
    if (g_pFactory) {
        // The same non-null marker trick as in make("vec4"): a correct refusal both returns
        // RESULT_NO_VALUE and nulls the pointer.
        IArgument* value = reinterpret_cast<IArgument*>(1);
        Expect(g_pFactory->CreateObject(&value, object) == RESULT_NO_VALUE && !value, "dying object as a value");
    }
    delete static_cast<ThingData*>(object->GetPrivate());
    // The registered destructor adds 1. A call with any other user pointer adds 100, which shows
    // up in destroyed().
    g_Destroyed += user == &g_Destroyed ? 1 : 100;
}

bool NewThing(INativeState* state, int argumentCount, void* user) {
    int32_t tag = 0;
    // The tag is optional (mask "|i"). Without arguments the Thing gets tag 0.
    if (argumentCount > 0 && !state->CheckInt32(0, tag)) return false;
    Held<IBaseObject> object;
    if (g_pModule->CreateInstance(IID_IBaseObject, object.Out()) != RESULT_OK) {
        state->SetError("CreateInstance failed");
        return false;
    }
    // The user pointer is the class given to RegisterConstructor, so one callback builds both
    // Thing and SubThing.
    object->AssignClass(static_cast<IReflectedClass*>(user));
    // The ThingData allocated here is freed only in ThingDied, which the destructor below
    // attaches.
    object->SetPrivate(new ThingData{tag});
    Expect(object->AddDestructor(ThingDied, &g_Destroyed) == RESULT_OK, "first destructor");
    // Only one destructor may be attached, so the second attempt must be refused.
    Expect(object->AddDestructor(ThingDied, nullptr) == RESULT_NOT_SUPPORTED, "second destructor");
    Expect(object->AddDestructor(nullptr, nullptr) == RESULT_INVALID_ARGUMENT, "null destructor");
    state->ReturnObject(object.p);
    return true;
}

ThingData* ThisThing(INativeState* state) {
    Held<IBaseObject> self;
    // A wrong or missing this makes CheckThis set the error. The null return lets each caller
    // simply return false.
    if (!state->CheckThis(&self, g_pThing)) return nullptr;
    return static_cast<ThingData*>(self->GetPrivate());
}

bool GetTag(INativeState* state, int, void*) {
    ThingData* thing = ThisThing(state);
    if (!thing) return false;
    state->ReturnInt32(thing->tag);
    return true;
}

bool SetTag(INativeState* state, int, void*) {
    ThingData* thing = ThisThing(state);
    // CheckInt32 writes straight into the stored tag, so a successful set needs no further step.
    if (!thing || !state->CheckInt32(0, thing->tag)) return false;
    return true;
}

bool ThingToString(INativeState* state, int, void*) {
    ThingData* thing = ThisThing(state);
    if (!thing) return false;
    return ReturnText(state, "Thing " + Number(thing->tag));
}

// kind(object): where the object stands towards the module's classes.
bool Kind(INativeState* state, int, void*) {
    Held<IBaseObject> object;
    // The call fails when the argument is not of class Thing. A null argument passes with an empty
    // holder, which the next line reports as null.
    if (!state->CheckClass(g_pThing, 0, true, &object)) return false;
    if (!object.p) return ReturnText(state, "null");
    Held<IReflectedClass> cls;
    object->GetReflectedClass(&cls);
    std::string text = cls.p ? cls->GetName() : "none";
    // IsA against SubThing adds " sub" or " plain" after the class name.
    text += object->IsA(g_pSubThing) == RESULT_OK ? " sub" : " plain";
    return ReturnText(state, text);
}

bool NamespaceValue(INativeState* state, int, void* user) {
    // Returns its user pointer as an int32. The answer property is registered with 42 in its first
    // argument.
    state->ReturnInt32(static_cast<int32_t>(reinterpret_cast<intptr_t>(user)));
    return true;
}

// Checks of the interfaces' identities, counts and refusals, made while registering.
void CheckValues() {
    Held<IArgument> number, array, map, vec;
    g_pFactory->CreateInt32(&number, 5);
    g_pFactory->CreateArray(&array);
    g_pFactory->CreateDictionary(&map);

    // A non-null marker shows that a failed GetInterface leaves the out pointer untouched.
    void* out = reinterpret_cast<void*>(1);
    Expect(number->GetInterface(IID_IArray, &out) == RESULT_NOT_FOUND && out == reinterpret_cast<void*>(1), "number as array");
    Expect(number->GetInterface(IID_IArgument, nullptr) == RESULT_INVALID_ARGUMENT, "null out");
    Held<IArray> list;
    Expect(array->GetInterface(IID_IArray, list.Out()) == RESULT_OK && list.p, "array as array");
    Held<IArgument> back;
    // Going from the array interface back to IArgument must give the same pointer as the value it
    // came from.
    Expect(list->GetInterface(IID_IArgument, back.Out()) == RESULT_OK && back.p == array.p, "array back to the same value");
    // The value's one interface: asked again it is the same object with one more reference.
    Expect(array->AddRef() == 3, "count after two holders", 0);
    array->Release();
    Held<IDictionary> dictionary;
    Expect(map->GetInterface(IID_IDictionary, dictionary.Out()) == RESULT_OK, "map as dictionary");
    Held<IArgument> mapBack;
    Expect(dictionary->GetInterface(IID_IArgument, mapBack.Out()) == RESULT_OK && mapBack.p == map.p, "map back");

    // Resize empties; Move hands everything over.
    for (int i = 0; i < 3; ++i) list->Insert(number.p);
    // The same number value was inserted three times, so the count is 3.
    Expect(list->GetCount() == 3, "three inserted", static_cast<long long>(list->GetCount()));
    Held<IArgument> other;
    g_pFactory->CreateArray(&other);
    Held<IArray> otherList;
    other->GetInterface(IID_IArray, otherList.Out());
    Expect(list->Move(otherList.p) == RESULT_OK && list->GetCount() == 0 && otherList->GetCount() == 3, "move");
    // Resize must leave the list empty, whatever count is asked for; here 8 gives 0.
    Expect(otherList->Resize(8) == RESULT_OK && otherList->GetCount() == 0, "resize empties", static_cast<long long>(otherList->GetCount()));
    Held<IArgument> none;
    Expect(otherList->GetAt(0, &none) == RESULT_OUT_OF_RANGE && !none.p, "index out of range");
    Expect(list->Insert(nullptr) == RESULT_INVALID_ARGUMENT, "insert null");

    // ToBoolean reports through its code: RESULT_OK for true, RESULT_FALSE for false, and any
    // other code for a value that is not a boolean.
    Expect(number->ToBoolean() != RESULT_OK, "ToBoolean of a number refused");
    Held<IArgument> yes, no;
    g_pFactory->CreateBoolean(&yes, true);
    g_pFactory->CreateBoolean(&no, false);
    Expect(yes->ToBoolean() == RESULT_OK && no->ToBoolean() == RESULT_FALSE, "ToBoolean");
    Held<IArgument> copy;
    Expect(number->Clone(&copy) == RESULT_OK && copy.p != number.p, "clone is a new value");
    Held<IFunction> noFunction;
    Expect(number->ToFunction(&noFunction) == RESULT_NO_VALUE && !noFunction.p, "no function");

    // The same engine value gives the same interface until every reference is gone.
    Held<IArgument> element;
    Expect(list->Insert(number.p) == RESULT_OK, "insert");
    // These are plain pointers rather than Held holders, so they are released by hand after the
    // comparison.
    IArgument* first = nullptr;
    IArgument* second = nullptr;
    list->GetAt(0, &first);
    list->GetAt(0, &second);
    // Two GetAt calls for one stored element give the same interface. It is a different interface
    // from the value that was inserted.
    Expect(first == second && first != number.p, "one interface per stored value");
    first->Release();
    second->Release();

    // Plain objects and their classes.
    Held<IBaseObject> plain;
    Expect(g_pModule->CreateInstance(IID_IBaseObject, plain.Out()) == RESULT_OK, "plain object");
    Held<IReflectedClass> noClass;
    Expect(plain->GetReflectedClass(&noClass) == RESULT_OK && !noClass.p, "plain object has no class");
    Expect(plain->GetPrivate() == nullptr, "no private data at first");
    // IsA answers with a code, so "no" is RESULT_FALSE rather than an error.
    Expect(plain->IsA(g_pThing) == RESULT_FALSE, "plain object is no Thing");
    void* unknown = nullptr;
    // CreateInstance is expected to refuse identifiers other than those it serves, such as
    // IID_IArray.
    Expect(g_pModule->CreateInstance(IID_IArray, &unknown) == RESULT_NOT_FOUND, "CreateInstance of another id");
    Held<IArgument> objectValue;
    Expect(g_pFactory->CreateObject(&objectValue, plain.p) == RESULT_OK && objectValue->IsObject(), "object value");
    Held<IBaseObject> sameObject;
    Expect(objectValue->ToObject(&sameObject, nullptr) == RESULT_OK && sameObject.p == plain.p, "value back to the object");
    Held<IBaseObject> noThing;
    // ToObject with a class filter refuses an object of another class and leaves the out pointer
    // null.
    Expect(objectValue->ToObject(&noThing, g_pThing) == RESULT_NOT_FOUND && !noThing.p, "not a Thing");
}

void CheckHost(IReflectedNamespace* ns) {
    uint32_t major = 0, minor = 0;
    // GetAPIVersion is expected to return RESULT_FALSE rather than RESULT_OK, with version 1.1.
    Expect(g_pModule->GetAPIVersion(major, minor) == RESULT_FALSE && major == 1 && minor == 1, "API version 1.1");
    Expect(g_pModule->Log(7, "never") == RESULT_OUT_OF_RANGE, "log level 7");
    Expect(g_pModule->Log(LOG_INFO, nullptr) == RESULT_INVALID_ARGUMENT, "log null");
    // The message holds % sequences but no arguments. The log output shows whether it is kept as
    // written.
    g_pModule->Log(LOG_INFO, "Probe: 100% of %s and %d stay as written");

    // A namespace miss sets the error text but does not fail the registration.
    Held<IReflectedNamespace> missing;
    Expect(ns->GetNamespace("nowhere", &missing) == RESULT_NOT_FOUND && !missing.p, "missing namespace");
    // The failed lookup leaves this exact text in GetError, even though registration carries on.
    Expect(std::string(g_pModule->GetError()) == "Namespace nowhere not found.", "miss error text");

    Held<IReflectedNamespace> global, modules, self;
    Expect(g_pHost->GetGlobal(&global) == RESULT_OK, "global");
    Expect(global->GetNamespace("module", &modules) == RESULT_OK, "module namespace");
    // Reaching module.probe from the global namespace must give the same namespace object the
    // module was handed.
    Expect(modules->GetNamespace("probe", &self) == RESULT_OK && self.p == ns, "probe namespace is ours");
    Expect(global->Clear() == RESULT_NOT_SUPPORTED, "the global namespace is not ours to clear");
    Expect(g_pHost->CollectGarbage() == RESULT_OK, "collect");

    Held<IDefineHandlers> defines;
    Expect(g_pHost->GetDefineHandlers(&defines) == RESULT_OK, "defines");
    if (defines.p) {
        defines->DefineSigned("PROBE_SIGNED", -5);
        // This value lies above the int32 range, so it exercises the unsigned define path.
        defines->DefineUnsigned("PROBE_UNSIGNED", 0xFFFFFFF0u);
        Expect(defines->DefineSigned(nullptr, 1) == RESULT_INVALID_ARGUMENT, "define null");
    }
}

} // namespace

TESSERA_MODULE_EXPORT void* RegisterModule(void* handle, IModuleInterface* module) {
    // Stored for the module's whole life, so a reference is taken here and released in
    // UnregisterModule.
    g_pModule = module;
    module->AddRef();
    Expect(handle == nullptr, "no handle without MODULE_NAME");
    Expect(module->SetInternalName(nullptr) == RESULT_INVALID_ARGUMENT, "null internal name");
    module->SetInternalName("probe");
    // The factory and host must be set before CheckValues and the callbacks use them.
    module->CreateInstance(IID_IArgumentFactory, reinterpret_cast<void**>(&g_pFactory));
    module->GetScripting(&g_pHost);

    IReflectedNamespace* ns = nullptr;
    // This reference is released once the checks are done, at the end of registration.
    module->GetNamespace(&ns);
    // A mask has one letter per argument, and "|" marks where the optional arguments begin, which
    // is why NewThing checks argumentCount for "|i".
    const struct { const char* name; const char* mask; NativeCallback callback; } functions[] = {
        {"echo", ".", Echo},          {"describe", "|.", Describe},   {"numbers", ".", Numbers},
        {"unpack", ".", Unpack},      {"checks", "bifszv", Checks},   {"returnTwice", "", ReturnTwice},
        {"make", "s", Make},          {"thisState", "", ThisState},   {"call", "c*", CallFunction},
        {"callBare", "c", CallBare},  {"makeAdder", "i", MakeAdder},  {"passStream", ".", PassStream},
        {"failures", "", Failures},   {"destroyed", "", Destroyed},   {"kind", "|x", Kind},
        {"clearLater", "", ClearLater}, {"throwing", "", Throwing},
    };
    for (const auto& function : functions) ns->RegisterFunction(function.name, function.mask, function.callback, nullptr);
    Expect(ns->RegisterFunction(nullptr, "", Echo, nullptr) == RESULT_INVALID_ARGUMENT, "function without name");
    Expect(ns->AddProperty(nullptr, "answer", VALUE_INTEGER, nullptr, nullptr) == RESULT_INVALID_ARGUMENT, "property without getter");
    // Registration succeeds only with a getter, as the check above shows. There is no setter, so
    // answer is read-only.
    ns->AddProperty(reinterpret_cast<void*>(42), "answer", VALUE_INTEGER, NamespaceValue, nullptr);

    ns->NewClass(&g_pThing, "Thing", nullptr);
    // The class itself is the user pointer, so NewThing assigns the right class.
    g_pThing->RegisterConstructor("|i", NewThing, g_pThing);
    g_pThing->AddProperty(nullptr, "tag", VALUE_INTEGER, GetTag, SetTag);
    g_pThing->RegisterToString(ThingToString, nullptr);
    // describe and mix reuse ThingToString; only their masks differ.
    g_pThing->RegisterFunction("describe", "t", ThingToString, nullptr);
    g_pThing->RegisterFunction("mix", "tii|b", ThingToString, nullptr);
    // SubThing takes Thing as its base, which the IsA checks below rely on.
    ns->NewClass(&g_pSubThing, "SubThing", g_pThing);
    g_pSubThing->RegisterConstructor("|i", NewThing, g_pSubThing);
    Expect(g_pSubThing->IsA(g_pThing) == RESULT_OK && g_pThing->IsA(g_pSubThing) == RESULT_FALSE, "class IsA");
    Expect(std::string(g_pSubThing->GetName()) == "SubThing", "class name");
    Expect(std::string(ns->GetName()) == "probe", "namespace name");

    // A namespace of its own may be cleared while registering.
    Held<IReflectedNamespace> scratch;
    ns->AddNamespace("scratch", &scratch);
    scratch->RegisterFunction("gone", "", Echo, nullptr);
    Held<IReflectedClass> scratchClass;
    scratch->NewClass(&scratchClass, "Gone", nullptr);
    scratchClass->RegisterFunction("gone", "t", Echo, nullptr);
    // Clearing is allowed during registration, unlike clearLater() at run time.
    Expect(scratchClass->Clear() == RESULT_OK, "clear a class while registering");
    Expect(scratch->Clear() == RESULT_OK, "clear a namespace while registering");
    Held<IReflectedNamespace> noScratch;
    // After Clear the scratch namespace can still be found by name.
    Expect(ns->GetNamespace("scratch", &noScratch) == RESULT_OK, "the cleared namespace stays");

    // Must run after Thing exists, because it tests IsA and ToObject against g_pThing.
    CheckValues();
    CheckHost(ns);
    ns->Release();
    // The value returned here comes back as the argument of UnregisterModule, which compares it
    // with the same constant.
    return reinterpret_cast<void*>(0x5eed);
}

TESSERA_MODULE_EXPORT void UnregisterModule(void* value) {
    // The log comes first, while the module reference is still held.
    g_pModule->Log(LOG_INFO, value == reinterpret_cast<void*>(0x5eed) ? "Probe unregistered with its value" : "Probe unregistered with another value");
    g_pThing->Release();
    g_pSubThing->Release();
    g_pFactory->Release();
    // Nulled after release so that ThingDied, running for any object that dies later, does not
    // touch the factory.
    g_pFactory = nullptr;
    g_pHost->Release();
    // Released last, because the Log call above needs it.
    g_pModule->Release();
}
