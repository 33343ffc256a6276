// One resource's global object: its built-in globals, the bootstrap script, and running script text.
#include "Engine/ArgumentArray.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Log.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"

#include "JSRuntime.h"
#include "JSReferenceable.h"
#include "JSScriptingClass.h"

namespace Tessera3D {

namespace {

// The thread helper: a generator yields a delay in milliseconds (a number, or thread.wait's one-element
// array) and is resumed by a timer after it.
const char s_Bootstrap[] =
    "\"use strict\";\r\n"
    "var thread = {};\r\n"
    "(function () {\r\n"
    "\tfunction Next(generator) {\r\n"
    "\t\tvar result = generator.next();\r\n"
    "\t\tif (!result.done) {\r\n"
    "\t\t\tvar delay = Array.isArray(result.value) ? result.value[0] : result.value;\r\n"
    "\t\t\tsetTimeout(Next, Number(delay) || 0, generator);\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "\tthread.create = function (generatorFunction) { Next(generatorFunction()); };\r\n"
    "\tthread.wait = function (durationMilliseconds) { return [durationMilliseconds]; };\r\n"
    "})();\r\n";

// The first argument as text; false when the conversion threw.
bool ArgumentText(JSContext* cx, const JS::CallArgs& args, unsigned index, std::string& text) {
    // ToString can run script (toString or Symbol.toPrimitive) and throw; a null string then
    // yields false.
    JS::RootedString string(cx, JS::ToString(cx, args.get(index)));
    return string && EncodeUTF8(cx, string, text);
}

bool ConsoleLine(JSContext* cx, unsigned argc, JS::Value* vp, int type) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return GuardNative(cx, [&]() -> bool {
        std::string text;
        if (!ArgumentText(cx, args, 0, text)) return false;
        // The text is passed through "%s" so that percent signs in script output are not read as
        // format directives.
        LogMessage(type, "%s", text.c_str());
        args.rval().setUndefined();
        return true;
    });
}

bool MethodConsoleLog(JSContext* cx, unsigned argc, JS::Value* vp) { return ConsoleLine(cx, argc, vp, LOGTYPE_INFO); }
bool MethodConsoleWarn(JSContext* cx, unsigned argc, JS::Value* vp) { return ConsoleLine(cx, argc, vp, LOGTYPE_WARN); }
bool MethodConsoleError(JSContext* cx, unsigned argc, JS::Value* vp) { return ConsoleLine(cx, argc, vp, LOGTYPE_ERROR); }

bool MethodConsoleAssert(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return GuardNative(cx, [&]() -> bool {
        // The message is converted even when the condition holds, so a message that throws fails
        // the call either way.
        const bool bCondition = JS::ToBoolean(args.get(0));
        std::string text;
        if (!ArgumentText(cx, args, 1, text)) return false;
        if (!bCondition) LogError("%s", text.c_str());
        args.rval().setUndefined();
        return true;
    });
}

bool MethodCollectGarbage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Runs a full collection on demand from script; the call always returns undefined.
    JS_GC(cx, JS::GCReason::API);
    args.rval().setUndefined();
    return true;
}

bool DefineConsole(JSContext* cx, JS::HandleObject global) {
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    if (!console) return false;
    // info shares log's level. The console property is defined without JSPROP_ENUMERATE, so it is
    // hidden from enumeration of the global.
    return JS_DefineFunction(cx, console, "assert", MethodConsoleAssert, 2, 0) &&
           JS_DefineFunction(cx, console, "log", MethodConsoleLog, 1, 0) &&
           JS_DefineFunction(cx, console, "info", MethodConsoleLog, 1, 0) &&
           JS_DefineFunction(cx, console, "warn", MethodConsoleWarn, 1, 0) &&
           JS_DefineFunction(cx, console, "error", MethodConsoleError, 1, 0) &&
           JS_DefineProperty(cx, global, "console", console, 0);
}

bool DefineConstants(JSContext* cx, JS::HandleObject global, const CDefineHandlers* pDefines) {
    if (!pDefines) return true;
    for (const CDefineHandlers::tDefine& define : *pDefines) {
        JS::RootedValue value(cx);
        // Unsigned constants are stored as doubles because they may exceed the int32 range; for
        // example 0xFFFFFFFF becomes 4294967295. Signed constants are stored as int32. Both kinds
        // are read-only and enumerable.
        if (define.m_bUnsigned) value.setNumber(define.GetUnsigned());
        else value.setInt32(define.GetSigned());
        if (!JS_DefineProperty(cx, global, define.m_Name.c_str(), value, JSPROP_READONLY | JSPROP_ENUMERATE))
            return false;
    }
    return true;
}

} // namespace

CJSScriptEnvironment* CJSRuntime::CreateEnvironment(const char* name) {
    // Classes registered since the last definition are made known first, so this environment sees them.
    if (!DefineClasses()) return nullptr;
    Strong<CJSScriptEnvironment> pEnvironment = Strong<CJSScriptEnvironment>::Adopt(new CJSScriptEnvironment(this, name));
    JS::RealmOptions options;
    // The new-global hook is suppressed here and fired only after every global has been defined
    // successfully.
    JS::RootedObject global(m_cx, JS_NewGlobalObject(m_cx, &g_JSGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
    if (!global) {
        HandleError();
        return nullptr;
    }
    // The realm holds a reference to its environment until the engine destroys the realm.
    pEnvironment->AddRef();
    JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global), pEnvironment.Get());
    // m_pGlobal keeps the global rooted for as long as the environment is alive.
    pEnvironment->m_pGlobal = std::make_unique<CJSRoot>(this, global);
    AddEnvironment(pEnvironment.Get());

    bool bDefined = false;
    {
        JSAutoRealm realm(m_cx, global);
        // The root class prototype lives in another realm, so it is wrapped into this one before
        // its constructor is read and exposed as Referenceable.
        JS::RootedObject rootConstructor(m_cx, m_pRootClass->GetPrototype()->GetObject());
        JS::RootedValue constructor(m_cx);
        // The && chain stops at the first failing step, and HandleError then reports that step's
        // pending error.
        bDefined = JS_DefineProperty(m_cx, global, "global", global, 0) && JS::InitRealmStandardClasses(m_cx) &&
                   JS_InitReflectParse(m_cx, global) &&
                   JS_DefineFunction(m_cx, global, "collectGarbage", MethodCollectGarbage, 0, 0) &&
                   DefineConsole(m_cx, global) && DefineConstants(m_cx, global, m_pScripting->GetDefineHandlers()) &&
                   JS_WrapObject(m_cx, &rootConstructor) &&
                   JS_GetProperty(m_cx, rootConstructor, "constructor", &constructor) &&
                   JS_DefineProperty(m_cx, global, "Referenceable", constructor, 0) &&
                   Tessera3D::DefineNamespace(this, &m_pScripting->m_Global, global);
        if (!bDefined) HandleError();
        else JS_FireOnNewGlobalObject(m_cx, global);
    }
    // The bootstrap runs only after all globals exist, because it relies on setTimeout. sizeof
    // minus one leaves out the terminating NUL.
    if (!bDefined || !pEnvironment->DoText(s_Bootstrap, sizeof(s_Bootstrap) - 1, "builtin")) {
        // On failure both the global root and the creator's reference are dropped; the realm's
        // reference remains until the engine destroys the realm.
        pEnvironment->Destroy();
        return nullptr;
    }
    // The creator's reference.
    return pEnvironment.Detach();
}

CJSScriptEnvironment::CJSScriptEnvironment(CJSRuntime* pRuntime, const char* name)
    : m_pRuntime(pRuntime), m_Name(name ? name : "") {}

CJSScriptEnvironment::~CJSScriptEnvironment() {
    if (m_pRuntime) m_pRuntime->RemoveEnvironment(this);
}

void CJSScriptEnvironment::Destroy() {
    // The runtime keeps knowing the environment until it is deleted (script functions may hold it).
    m_pGlobal.reset();
    Release();
}

bool CJSScriptEnvironment::DoFile(Stream* pStream, const char* name) {
    if (!pStream) return false;
    // The whole stream is read into text and then run as one script under the given name.
    CTextReader reader(pStream);
    const std::string& text = reader.GetText();
    return DoText(text.data(), text.size(), name);
}

bool CJSScriptEnvironment::CheckSyntax(Stream* pStream, const char* name) {
    if (!pStream || !IsAlive() || !m_pGlobal->Get()) return false;
    CTextReader reader(pStream);
    const std::string& text = reader.GetText();
    CJSRuntime* pRuntime = m_pRuntime;
    JSContext* cx = pRuntime->GetContext();
    JS::RootedObject global(cx, m_pGlobal->Get());
    JSAutoRealm realm(cx, global);
    JS::CompileOptions options(cx);
    options.setFileAndLine(name ? name : "", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    // The source borrows text, so the reader must stay in scope until compilation ends, as it does
    // here.
    if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) {
        pRuntime->HandleError();
        return false;
    }
    // Compiled only: the script is dropped unrun.
    JS::RootedScript script(cx, JS::Compile(cx, options, source));
    if (!script) {
        pRuntime->HandleError();
        return false;
    }
    return true;
}

bool CJSScriptEnvironment::DoText(const char* pText, size_t length, const char* name, CArgumentArray* pResult) {
    if (!IsAlive() || !m_pGlobal->Get()) return false;
    CJSRuntime* pRuntime = m_pRuntime;
    JSContext* cx = pRuntime->GetContext();
    JS::RootedObject global(cx, m_pGlobal->Get());
    JSAutoRealm realm(cx, global);

    JS::CompileOptions options(cx);
    options.setFileAndLine(name ? name : "", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    // A null text is compiled as empty source of length 0.
    if (!source.init(cx, pText ? pText : "", pText ? length : 0, JS::SourceOwnership::Borrowed)) {
        pRuntime->HandleError();
        return false;
    }
    // The run scope is held across both the evaluation and the conversion of its result.
    CJSRunScope run(pRuntime, this);
    JS::RootedValue result(cx);
    if (!JS::Evaluate(cx, options, source, &result)) {
        pRuntime->HandleError();
        return false;
    }
    // The completion value is converted only when pResult is given, and it is appended to the
    // array rather than replacing its contents.
    if (pResult && !pRuntime->AddJSValue(*pResult, this, result)) {
        pRuntime->HandleError();
        return false;
    }
    return true;
}

} // namespace Tessera3D
