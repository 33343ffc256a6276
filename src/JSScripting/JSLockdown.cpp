// The main realm is shared by every environment: the reflected classes live in it, and through their
// prototype chains (and the values natives return, made in it) each environment reaches the main
// realm's own intrinsics. None of that may be changed by one environment for the others, and no code
// may be compiled in it. Everything reachable from the main global, from the intrinsics made on first
// use and from the class prototypes is frozen: no property can be added, deleted or redefined, and no
// prototype replaced.
#include "JSLockdown.h"

#include "JSRuntime.h"

#include <js/Principals.h>

namespace Tessera3D {

namespace {

// Defines harden(list, locked): freezes each object, its prototype and every value, getter and setter
// of its own properties, transitively; the first `locked` objects of the list (class prototypes) are
// locked instead of frozen. Objects already hardened are skipped, so later calls (classes
// registered after start) walk only what is new. Before the first walk it touches the intrinsics the
// engine makes on first use (iterator, generator and async prototypes), so that those are frozen
// too. The helpers are taken before anything is frozen; the walk itself needs nothing of the frozen
// objects but their methods.
const char s_Lockdown[] =
    "(function () {\n"
    "  'use strict';\n"
    "  var freeze = Object.freeze, getPrototypeOf = Object.getPrototypeOf, ownKeys = Reflect.ownKeys,\n"
    "      getOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor, defineProperty = Reflect.defineProperty,\n"
    "      done = new WeakSet();\n"
    "  var add = WeakSet.prototype.add, has = WeakSet.prototype.has, call = Function.prototype.call;\n"
    "  function isObject(value) { return (typeof value === 'object' && value !== null) || typeof value === 'function'; }\n"
    "  function children(object, todo) {\n"
    "    todo[todo.length] = getPrototypeOf(object);\n"
    "    var keys = ownKeys(object);\n"
    "    for (var k = 0; k < keys.length; ++k) {\n"
    "      var descriptor = getOwnPropertyDescriptor(object, keys[k]);\n"
    "      if (!descriptor) continue;\n"
    "      todo[todo.length] = descriptor.value;\n"
    "      todo[todo.length] = descriptor.get;\n"
    "      todo[todo.length] = descriptor.set;\n"
    "    }\n"
    "  }\n"
    "  // A class prototype keeps refusing new properties itself (with its own error); its existing ones\n"
    "  // become permanent and read-only.\n"
    "  function lock(object) {\n"
    "    var keys = ownKeys(object);\n"
    "    for (var k = 0; k < keys.length; ++k) {\n"
    "      var descriptor = getOwnPropertyDescriptor(object, keys[k]);\n"
    "      if (!descriptor) continue;\n"
    "      defineProperty(object, keys[k], 'value' in descriptor ? { configurable: false, writable: false }\n"
    "                                                           : { configurable: false });\n"
    "    }\n"
    "  }\n"
    "  function harden(list, locked) {\n"
    "    var todo = [];\n"
    "    for (var i = 0; i < list.length; ++i) {\n"
    "      var root = list[i];\n"
    "      if (!isObject(root) || call.call(has, done, root)) continue;\n"
    "      call.call(add, done, root);\n"
    "      if (i < locked) lock(root); else freeze(root);\n"
    "      children(root, todo);\n"
    "    }\n"
    "    while (todo.length > 0) {\n"
    "      var object = todo[todo.length - 1];\n"
    "      todo.length = todo.length - 1;\n"
    "      if (!isObject(object) || call.call(has, done, object)) continue;\n"
    "      call.call(add, done, object);\n"
    "      freeze(object);\n"
    "      children(object, todo);\n"
    "    }\n"
    "  }\n"
"  function* generator() {}\n"
    "  async function asyncFunction() {}\n"
    "  async function* asyncGenerator() {}\n"
    "  var intrinsics = [globalThis, generator, generator(), asyncFunction, asyncGenerator, asyncGenerator(),\n"
    "    [][Symbol.iterator](), new Map()[Symbol.iterator](), new Set()[Symbol.iterator](), ''[Symbol.iterator](),\n"
    "    /a/[Symbol.matchAll]('a'), getPrototypeOf(Int8Array), (function () { return arguments; })(),\n"
    "    getOwnPropertyDescriptor(Function.prototype, 'caller'), Promise.resolve(),\n"
    "    typeof WeakRef === 'function' ? new WeakRef({}) : null,\n"
    "    typeof FinalizationRegistry === 'function' ? new FinalizationRegistry(function () {}) : null];\n"
    "  harden(intrinsics, 0);\n"
    "  return harden;\n"
    "})()";

bool AllowCodeGeneration(JSContext* cx, JS::RuntimeCode, JS::HandleString) {
    // eval and the Function constructors of the main realm are reachable from every environment
    // (Thing.constructor is the main realm's Function): nothing may be compiled there.
    CJSRuntime* pRuntime = CJSRuntime::From(cx);
    JSObject* pMain = pRuntime ? pRuntime->GetMainGlobal() : nullptr;
    return !pMain || JS::GetCurrentRealmOrNull(cx) != JS::GetObjectRealmOrNull(pMain);
}

const JSSecurityCallbacks s_SecurityCallbacks = {AllowCodeGeneration, nullptr};

} // namespace

bool LockDownMainRealm(CJSRuntime* pRuntime, JS::MutableHandleObject harden) {
    JSContext* cx = pRuntime->GetContext();
    JS::RootedObject global(cx, pRuntime->GetMainGlobal());
    JSAutoRealm realm(cx, global);
    JS::CompileOptions options(cx);
    options.setFileAndLine("lockdown", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, s_Lockdown, sizeof(s_Lockdown) - 1, JS::SourceOwnership::Borrowed)) return false;
    JS::RootedValue result(cx);
    if (!JS::Evaluate(cx, options, source, &result) || !result.isObject()) return false;
    harden.set(&result.toObject());
    JS_SetSecurityCallbacks(cx, &s_SecurityCallbacks);
    return true;
}

bool HardenPrototypes(CJSRuntime* pRuntime, JS::HandleObject harden, const std::vector<JSObject*>& prototypes) {
    JSContext* cx = pRuntime->GetContext();
    JSAutoRealm realm(cx, pRuntime->GetMainGlobal());
    JS::RootedValueVector values(cx);
    for (JSObject* pObject : prototypes) {
        if (pObject && !values.append(JS::ObjectValue(*pObject))) return false;
    }
    // Their prototype chains are fixed; they stay extensible, so that adding a property reaches the
    // class's own refusal.
    for (size_t i = 0; i < values.length(); ++i) {
        JS::RootedObject prototype(cx, &values[i].toObject());
        bool bImmutable = false;
        if (!JS_SetImmutablePrototype(cx, prototype, &bImmutable)) return false;
    }
    JS::RootedObject list(cx, JS::NewArrayObject(cx, values));
    if (!list) return false;
    JS::RootedValueArray<2> args(cx);
    args[0].setObject(*list);
    args[1].setInt32(static_cast<int32_t>(values.length()));
    JS::RootedValue function(cx, JS::ObjectValue(*harden));
    JS::RootedValue ignored(cx);
    return JS::Call(cx, JS::UndefinedHandleValue, function, args, &ignored);
}

} // namespace Tessera3D
