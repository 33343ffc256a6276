// The embedding interface as a native binding uses it.
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Squirrel;
using SquirrelTest::TestEngine;

namespace {

// Returns a placeholder instead of failing when the top value is not a string, so callers can
// compare it directly.
std::string topString(HVM vm) {
    const char* s = nullptr;
    if (failed(getString(vm, -1, &s))) return "<not a string>";
    return s;
}

// Calls the global function `name` with integer arguments and returns its result as text.
std::string callGlobal(HVM vm, const char* name, std::initializer_list<Integer> args) {
    // The saved top is restored on every path, so the stack is balanced whether or not the call
    // succeeds, as CallsReturnErrorsToTheCaller checks.
    Integer top = getTop(vm);
    pushRootTable(vm);
    pushString(vm, name);
    if (failed(get(vm, -2))) {
        setTop(vm, top);
        return "<missing>";
    }
    // The root table is pushed as the callee's `this`, which counts as a parameter, hence
    // args.size() + 1.
    pushRootTable(vm);
    for (Integer a : args) pushInteger(vm, a);
    std::string r;
    if (failed(call(vm, Integer(args.size()) + 1, true, false))) {
        // getLastError pushes the error value, which topString then reads.
        getLastError(vm);
        r = "error: " + topString(vm);
    } else if (succeeded(toString(vm, -1))) {
        r = topString(vm);
    }
    setTop(vm, top);
    return r;
}

// nparams 0 with a null mask means no parameter check at all. Otherwise nparams counts `this`, so
// add's 3 allows two arguments.
void setGlobalFunction(HVM vm, const char* name, NativeFunction fn, Integer nparams = 0, const char* mask = nullptr) {
    pushRootTable(vm);
    pushString(vm, name);
    newClosure(vm, fn, 0);
    if (nparams || mask) setParamsCheck(vm, nparams, mask);
    setNativeClosureName(vm, -1, name);
    // The slot is created in the root table at -3, taking the name and closure off the stack. The
    // pop then removes the root table.
    newSlot(vm, -3, false);
    pop(vm, 1);
}

// Stack indices are 1-based from the bottom and negative from the top. With six values, -3 is
// index 4, the float, and -1 is the user pointer.
TEST(SquirrelApi, ScalarsRoundTripThroughTheStack) {
    TestEngine e;
    HVM vm = e.vm;
    pushNull(vm);
    pushBool(vm, true);
    pushInteger(vm, -42);
    pushFloat(vm, 2.5f);
    // The explicit length 3 keeps the embedded NUL, which getStringAndSize returns with its
    // length.
    pushString(vm, "a\0b", 3);
    int marker = 0;
    pushUserPointer(vm, &marker);
    ASSERT_EQ(getTop(vm), 6);
    EXPECT_EQ(getType(vm, 1), ObjectType::Null);
    bool b = false;
    EXPECT_TRUE(succeeded(getBool(vm, 2, &b)));
    EXPECT_TRUE(b);
    Integer i = 0;
    EXPECT_TRUE(succeeded(getInteger(vm, 3, &i)));
    EXPECT_EQ(i, -42);
    Float f = 0;
    EXPECT_TRUE(succeeded(getFloat(vm, -3, &f)));
    EXPECT_EQ(f, 2.5f);
    const char* s = nullptr;
    Integer len = 0;
    EXPECT_TRUE(succeeded(getStringAndSize(vm, 5, &s, &len)));
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::memcmp(s, "a\0b", 3), 0);
    UserPointer p = nullptr;
    EXPECT_TRUE(succeeded(getUserPointer(vm, -1, &p)));
    EXPECT_EQ(p, &marker);
    // wrong kinds are refused
    EXPECT_TRUE(failed(getString(vm, 3, &s)));
    EXPECT_TRUE(failed(getBool(vm, 3, &b)));
    EXPECT_EQ(std::string(typeName(getType(vm, 4))), "float");
    pop(vm, 6);
    EXPECT_EQ(getTop(vm), 0);
}

TEST(SquirrelApi, TablesArraysAndSlots) {
    TestEngine e;
    HVM vm = e.vm;
    newTable(vm);
    pushString(vm, "answer");
    pushInteger(vm, 42);
    // newSlot takes the key and value off the stack, leaving only the table.
    ASSERT_TRUE(succeeded(newSlot(vm, -3, false)));
    pushString(vm, "answer");
    // get replaces the key with its value, leaving the table at -2 for the next lookup.
    ASSERT_TRUE(succeeded(get(vm, -2)));
    Integer v = 0;
    getInteger(vm, -1, &v);
    EXPECT_EQ(v, 42);
    pop(vm, 1);
    pushString(vm, "missing");
    EXPECT_TRUE(failed(get(vm, -2)));
    // A failed lookup leaves the message to be fetched with getLastError.
    getLastError(vm);
    EXPECT_EQ(topString(vm), "the index 'missing' does not exist");
    pop(vm, 1);
    EXPECT_EQ(getSize(vm, -1), 1);

    newArray(vm, 0);
    for (Integer n = 0; n < 5; ++n) {
        pushInteger(vm, n * 10);
        // Each append takes the value off the stack, giving [0, 10, 20, 30, 40].
        arrayAppend(vm, -2);
    }
    EXPECT_EQ(getSize(vm, -1), 5);
    // The popped last element, 40, is pushed and then removed, leaving [0, 10, 20, 30], which
    // reverse turns into [30, 20, 10, 0].
    ASSERT_TRUE(succeeded(arrayPop(vm, -1, true)));
    getInteger(vm, -1, &v);
    EXPECT_EQ(v, 40);
    pop(vm, 1);
    ASSERT_TRUE(succeeded(arrayReverse(vm, -1)));
    // iteration yields index and value pairs
    pushNull(vm);
    std::vector<Integer> seen;
    // Each step pushes a key and a value, both popped before the next step. The null pushed first
    // is the iterator state, popped after the loop.
    while (succeeded(next(vm, -2))) {
        Integer item = 0;
        getInteger(vm, -1, &item);
        seen.push_back(item);
        pop(vm, 2);
    }
    pop(vm, 1);
    EXPECT_EQ(seen, (std::vector<Integer>{30, 20, 10, 0}));
    // Removes the array and the table.
    pop(vm, 2);
}

TEST(SquirrelApi, TableDelegatesAreConsulted) {
    TestEngine e;
    HVM vm = e.vm;
    newTable(vm);  // the object
    newTable(vm);  // its delegate
    pushString(vm, "inherited");
    pushString(vm, "from delegate");
    newSlot(vm, -3, false);
    // The delegate on top is set on the table below it and taken off the stack.
    ASSERT_TRUE(succeeded(setDelegate(vm, -2)));
    pushString(vm, "inherited");
    ASSERT_TRUE(succeeded(get(vm, -2)));
    EXPECT_EQ(topString(vm), "from delegate");
    pop(vm, 1);
    pushString(vm, "inherited");
    // rawIn ignores the delegate, so the inherited key is not found.
    EXPECT_FALSE(rawIn(vm, -2));
    ASSERT_TRUE(succeeded(getDelegate(vm, -1)));
    EXPECT_EQ(getType(vm, -1), ObjectType::Table);
    pop(vm, 2);
}

// Index 1 is `this`, and the arguments start at 2. Returning 1 tells the VM that one result is on
// the stack.
Integer nativeAdd(HVM vm) {
    Integer a = 0, b = 0;
    getInteger(vm, 2, &a);
    getInteger(vm, 3, &b);
    pushInteger(vm, a + b);
    return 1;
}

// Every call shares the one-element array, so its first element counts calls: 0, 1, 2 becomes 1,
// 2, 3.
Integer nativeCounter(HVM vm) {
    // free variable 1 is an array used as a counter cell
    getFreeVariable(vm, 0, 0);
    // An absolute index stays valid while keys and values are pushed above it, which the relative
    // -1 would not.
    Integer idx = getTop(vm);
    Integer n = 0;
    pushInteger(vm, 0);
    get(vm, idx);
    getInteger(vm, -1, &n);
    pop(vm, 1);
    pushInteger(vm, 0);
    pushInteger(vm, n + 1);
    set(vm, idx);
    pushInteger(vm, n + 1);
    return 1;
}

// The error becomes a catchable script exception carrying this message.
Integer nativeFails(HVM vm) { return throwError(vm, "native failure"); }

TEST(SquirrelApi, NativeFunctionsWithChecksAndFreeVariables) {
    TestEngine e;
    HVM vm = e.vm;
    setGlobalFunction(vm, "add", nativeAdd, 3, ".nn");
    setGlobalFunction(vm, "fails", nativeFails);
    pushRootTable(vm);
    pushString(vm, "counter");
    // A one-element array with element 0 set to 0, then captured as the closure's single free
    // variable.
    newArray(vm, 1);
    pushInteger(vm, 0);
    pushInteger(vm, 0);
    set(vm, -3);
    // The free variable is taken from the top of the stack, which must be the array.
    newClosure(vm, nativeCounter, 1);
    newSlot(vm, -3, false);
    pop(vm, 1);

    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"print(add(2, 3));", "5"},
        {"try { add(1); } catch (e) { print(e); }", "wrong number of parameters"},
        {"try { add(1, \"x\"); } catch (e) { print(e); }",
         "parameter 2 has an invalid type 'string' ; expected: 'integer|float'"},
        {"try { fails(); } catch (e) { print(e); }", "native failure"},
        {"counter(); counter(); print(counter());", "3"},
        {"print(add.getinfos().name + \" \" + add.getinfos().paramscheck);", "add 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(e.output(c.script), c.expected) << c.script;
}

// released counts release-hook calls and is reset by each test that reads it.
struct Counter {
    int value = 0;
    static int released;
};
int Counter::released = 0;
// Only the address of kCounterTag is used, as the type tag checked in counterBump.
const int kCounterTag = 0;

Integer releaseCounter(UserPointer p, Integer) {
    delete static_cast<Counter*>(p);
    ++Counter::released;
    return 1;
}

// Index 1 is the new instance, and a start value is read only when an argument follows it. The
// release hook frees the Counter when the instance dies.
Integer counterConstructor(HVM vm) {
    Counter* c = new Counter();
    Integer start = 0;
    if (getTop(vm) > 1) getInteger(vm, 2, &start);
    c->value = int(start);
    setInstanceUp(vm, 1, c);
    setReleaseHook(vm, 1, releaseCounter);
    return 0;
}

// The tag check makes a call on anything but a Counter instance fail, which scripts see as "the
// object is not a class instance".
Integer counterBump(HVM vm) {
    UserPointer p = nullptr;
    if (failed(getInstanceUp(vm, 1, &p, &kCounterTag, true))) return Error;
    Counter* c = static_cast<Counter*>(p);
    pushInteger(vm, ++c->value);
    return 1;
}

// The methods are added as slots of the new class, then the class itself is stored under "Counter"
// in the root table.
void registerCounterClass(HVM vm) {
    pushRootTable(vm);
    pushString(vm, "Counter");
    newClass(vm, false);
    setTypeTag(vm, -1, &kCounterTag);
    struct {
        const char* name;
        NativeFunction fn;
    } methods[] = {{"constructor", counterConstructor}, {"bump", counterBump}};
    for (auto& m : methods) {
        pushString(vm, m.name);
        newClosure(vm, m.fn, 0);
        setNativeClosureName(vm, -1, m.name);
        newSlot(vm, -3, false);
    }
    newSlot(vm, -3, false);
    pop(vm, 1);
}

TEST(SquirrelApi, NativeClassesWithUserPointersAndReleaseHooks) {
    Counter::released = 0;
    {
        TestEngine e;
        registerCounterClass(e.vm);
        EXPECT_EQ(e.output("local c = Counter(5); c.bump(); print(c.bump());"), "7");
        // Counter(5) is bumped to 6, then 7. Its Counter is freed as soon as the local goes away,
        // before any garbage collection.
        EXPECT_EQ(Counter::released, 1);  // freed as soon as the script dropped it
        EXPECT_EQ(e.output("class Sub extends Counter { function twice() { bump(); return bump(); } }"
                           " print(Sub(1).twice() + \" \" + (Sub(0) instanceof Counter));"),
                  "3 true");
        EXPECT_EQ(e.output("local f = Counter.bump; try { f.call({}); } catch (e) { print(e); }"),
                  "the object is not a class instance");
        EXPECT_TRUE(e.run("keep <- Counter(1);"));
        // Sub(1) and Sub(0) were released too, making 3, while the global keep still holds the
        // fourth.
        EXPECT_EQ(Counter::released, 3);
    }
    EXPECT_EQ(Counter::released, 4);  // closing the VM releases what scripts still held
}

TEST(SquirrelApi, ClassMembersWithAttributes) {
    TestEngine e;
    HVM vm = e.vm;
    newClass(vm, false);
    pushString(vm, "speed");
    pushInteger(vm, 3);
    newTable(vm);
    pushString(vm, "unit");
    pushString(vm, "m/s");
    newSlot(vm, -3, false);
    // newMember on the class at -4 takes the key, the default value 3 and the attributes table.
    ASSERT_TRUE(succeeded(newMember(vm, -4, false)));
    pushString(vm, "speed");
    // The member's attributes table replaces the key.
    ASSERT_TRUE(succeeded(getAttributes(vm, -2)));
    pushString(vm, "unit");
    ASSERT_TRUE(succeeded(get(vm, -2)));
    EXPECT_EQ(topString(vm), "m/s");
    pop(vm, 2);
    Integer handle = 0;
    pushString(vm, "speed");
    // The key is consumed, and the handle can then read the member from any instance of the class.
    ASSERT_TRUE(succeeded(getMemberHandle(vm, -2, &handle)));
    ASSERT_TRUE(succeeded(createInstance(vm, -1)));
    // A fresh instance holds the default value, so the handle reads 3.
    ASSERT_TRUE(succeeded(getByHandle(vm, -1, handle)));
    Integer speed = 0;
    getInteger(vm, -1, &speed);
    EXPECT_EQ(speed, 3);
    pop(vm, 3);
}

TEST(SquirrelApi, CallsReturnErrorsToTheCaller) {
    TestEngine e;
    ASSERT_TRUE(e.run("function div(a, b) { return a / b; } function mod(a, b) { return a % b; }"));
    // Integer division gives 3.
    EXPECT_EQ(callGlobal(e.vm, "div", {7, 2}), "3");
    EXPECT_EQ(callGlobal(e.vm, "div", {1, 0}), "error: division by zero");
    EXPECT_EQ(callGlobal(e.vm, "mod", {1, 0}), "error: division by zero");
    // The counts include the implicit `this`: two passed against three required.
    EXPECT_EQ(callGlobal(e.vm, "div", {1}), "error: wrong number of parameters (2 passed, 3 required)");
    EXPECT_EQ(getTop(e.vm), 0);
}

struct HandlerLog {
    std::string message;
    std::vector<std::string> frames;
    std::vector<std::string> locals;
};
// A native handler has no user data, so the log is reached through this global. Each test sets it
// and clears it.
HandlerLog* gHandlerLog = nullptr;

// Index 2 holds the error value. Levels are walked from 1 until stackInfos fails, innermost first.
Integer recordingHandler(HVM vm) {
    const char* msg = nullptr;
    if (succeeded(getString(vm, 2, &msg))) gHandlerLog->message = msg;
    StackInfo si;
    for (Integer level = 1; succeeded(stackInfos(vm, level, &si)); ++level)
        gHandlerLog->frames.push_back(std::string(si.function) + "@" + si.source + ":" + std::to_string(si.line));
    const char* name;
    // getLocal pushes the local's value and toString its text, hence the pop of 2.
    for (Integer seq = 0; (name = getLocal(vm, 1, seq)) != nullptr; ++seq) {
        toString(vm, -1);
        gHandlerLog->locals.push_back(std::string(name) + "=" + topString(vm));
        pop(vm, 2);
    }
    return 0;
}

TEST(SquirrelApi, RuntimeErrorHandlerSeesTheStack) {
    TestEngine e;
    HandlerLog log;
    gHandlerLog = &log;
    newClosure(e.vm, recordingHandler, 0);
    setErrorHandler(e.vm);
    EXPECT_FALSE(e.run("function inner(a) {\n local b = a * 2;\n throw \"bad \" + b;\n}\n"
                       "function outer() { return inner(4) + 1; }\nouter();",
                       "script.nut"));
    gHandlerLog = nullptr;
    EXPECT_EQ(log.message, "bad 8");
    EXPECT_EQ(log.frames,
              (std::vector<std::string>{"inner@script.nut:3", "outer@script.nut:5", "main@script.nut:6"}));
    ASSERT_EQ(log.locals.size(), 3u);
    // Locals come newest first: b = 4 * 2, then the parameter a, then `this`.
    EXPECT_EQ(log.locals[0], "b=8");
    EXPECT_EQ(log.locals[1], "a=4");
    EXPECT_EQ(log.locals[2].substr(0, 12), "this=(table ");
}

struct CompileLog {
    std::string message, source;
    Integer line = 0, column = 0;
};
CompileLog* gCompileLog = nullptr;

// Copies the position into the global log for the test to check after the run.
void recordCompileError(HVM, const char* msg, const char* src, Integer line, Integer col) {
    gCompileLog->message = msg;
    gCompileLog->source = src;
    gCompileLog->line = line;
    gCompileLog->column = col;
}

TEST(SquirrelApi, CompileErrorHandlerGetsThePosition) {
    TestEngine e;
    CompileLog log;
    gCompileLog = &log;
    setCompilerErrorHandler(e.vm, recordCompileError);
    EXPECT_FALSE(e.run("local ok = 1;\nlocal broken = (1 + ;\n", "bad.nut"));
    gCompileLog = nullptr;
    EXPECT_EQ(log.message, "expression expected");
    EXPECT_EQ(log.source, "bad.nut");
    // The error lies in the buffer's second line, reported against the name passed to run.
    EXPECT_EQ(log.line, 2);
    EXPECT_EQ(log.column, 22);
    EXPECT_EQ(e.lastError, "expression expected");
}

TEST(SquirrelApi, CountedAndWeakReferences) {
    TestEngine e;
    HVM vm = e.vm;
    Object held;
    newTable(vm);
    getStackObject(vm, -1, &held);
    // A host reference keeps the table alive after it leaves the stack.
    addRef(vm, &held);
    // A weak reference to the table is pushed, then held by the host in the same way.
    weakRef(vm, -1);
    Object weak;
    getStackObject(vm, -1, &weak);
    addRef(vm, &weak);
    pop(vm, 2);
    // Only the host's reference remains once the stack is popped.
    EXPECT_EQ(getRefCount(vm, &held), 1);
    pushObject(vm, weak);
    ASSERT_TRUE(succeeded(getWeakRefValue(vm, -1)));
    EXPECT_EQ(getType(vm, -1), ObjectType::Table);
    pop(vm, 2);
    // Releasing the last strong reference frees the table, so the weak reference then yields null.
    EXPECT_TRUE(release(vm, &held));  // the last strong reference
    pushObject(vm, weak);
    ASSERT_TRUE(succeeded(getWeakRefValue(vm, -1)));
    EXPECT_EQ(getType(vm, -1), ObjectType::Null);
    pop(vm, 2);
    release(vm, &weak);

    // the RAII helper
    Ref r;
    pushString(vm, "kept");
    r.reset(vm, -1);
    pop(vm, 1);
    // The copy keeps the string alive after r is reset.
    Ref copy = r;
    r.reset();
    copy.push(vm);
    EXPECT_EQ(topString(vm), "kept");
    pop(vm, 1);
}

TEST(SquirrelApi, RootAndConstTablesCanBeSwitched) {
    TestEngine e;
    HVM vm = e.vm;
    ASSERT_TRUE(e.run("marker <- \"original\"; function readMarker() { return ::marker; }"));
    pushRootTable(vm);
    pushString(vm, "readMarker");
    ASSERT_TRUE(succeeded(get(vm, -2)));
    // The closure is captured while the original root is current, so it keeps seeing the original
    // marker.
    Ref oldReader(vm, -1);
    pop(vm, 2);
    Ref oldRoot;
    pushRootTable(vm);
    oldRoot.reset(vm, -1);
    pop(vm, 1);

    newTable(vm);
    pushString(vm, "marker");
    pushString(vm, "swapped");
    newSlot(vm, -3, false);
    // The new root takes the place of the old one and is taken off the stack.
    ASSERT_TRUE(succeeded(setRootTable(vm)));
    // code compiled now sees the new root; the old closure keeps its own
    ASSERT_TRUE(succeeded(compileBuffer(vm, "return ::marker;", -1, "probe", true)));
    pushRootTable(vm);
    // The freshly compiled probe resolves ::marker in the new root.
    ASSERT_TRUE(succeeded(call(vm, 1, true, true)));
    EXPECT_EQ(topString(vm), "swapped");
    pop(vm, 2);
    oldReader.push(vm);
    pushRootTable(vm);
    ASSERT_TRUE(succeeded(call(vm, 1, true, true)));
    EXPECT_EQ(topString(vm), "original");
    pop(vm, 2);

    oldRoot.push(vm);
    ASSERT_TRUE(succeeded(setRootTable(vm)));
    newTable(vm);
    pushString(vm, "LIMIT");
    pushInteger(vm, 7);
    newSlot(vm, -3, false);
    // Constants are resolved when code is compiled, so a later script sees LIMIT as 7.
    ASSERT_TRUE(succeeded(setConstTable(vm)));
    EXPECT_EQ(e.output("print(LIMIT * 2);"), "14");
}

TEST(SquirrelApi, ThreadsSuspendAndWakeUp) {
    TestEngine e;
    HVM vm = e.vm;
    // The thread is pushed on the main VM's stack, which the final pop removes.
    HVM th = newThread(vm, 256);
    ASSERT_TRUE(e.run("function worker(x) { local got = suspend(x * 2); return got + 1; }"));
    pushRootTable(th);
    pushString(th, "worker");
    ASSERT_TRUE(succeeded(get(th, -2)));
    pushRootTable(th);
    pushInteger(th, 21);
    // The worker suspends with 21 * 2, which becomes the value on top of the thread's stack.
    ASSERT_TRUE(succeeded(call(th, 2, true, true)));
    EXPECT_EQ(getVMState(th), VMState::Suspended);
    Integer v = 0;
    getInteger(th, -1, &v);
    EXPECT_EQ(v, 42);
    pop(th, 1);
    // 99 becomes the result of suspend, and the worker returns 99 + 1.
    pushInteger(th, 99);
    ASSERT_TRUE(succeeded(wakeupVM(th, true, true, true)));
    getInteger(th, -1, &v);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(getVMState(th), VMState::Idle);
    pop(vm, 1);
}

TEST(SquirrelApi, GarbageCollectionFreesCycles) {
    Counter::released = 0;
    TestEngine e;
    registerCounterClass(e.vm);
    // The two tables refer to each other, so counting alone never frees them or the Counter they
    // hold.
    ASSERT_TRUE(e.run("local a = { c = Counter(0) }; local b = { a = a }; a.b <- b;"));
    EXPECT_EQ(Counter::released, 0);
    // The cycle takes at least the two tables with it. A second pass finds nothing.
    EXPECT_GE(collectGarbage(e.vm), 2);
    EXPECT_EQ(Counter::released, 1);
    EXPECT_EQ(collectGarbage(e.vm), 0);
}

// Shared by both step hooks and reset before each run that installs one.
int gSteps = 0;
// Returns nonzero from the 1001st call on, which aborts the script.
int stopAfterSomeSteps(HVM, void*) { return ++gSteps > 1000; }
// Like stopAfterSomeSteps, but it first sets the message the aborted run reports.
int stopWithOwnMessage(HVM vm, void*) {
    if (++gSteps <= 1000) return 0;
    setStepAbortMessage(vm, "took too long");
    return 1;
}

// Returns its two free variables joined: "<string>:<integer>".
Integer nativeFreeVariables(HVM vm) {
    const char* text = nullptr;
    Integer n = 0;
    // Each free variable is pushed and read. A third one must not exist, so the closure was made
    // with exactly two.
    if (failed(getNativeFreeVariable(vm, 0)) || failed(getString(vm, -1, &text))) return throwError(vm, "no 0");
    std::string joined = text;
    if (failed(getNativeFreeVariable(vm, 1)) || failed(getInteger(vm, -1, &n))) return throwError(vm, "no 1");
    if (succeeded(getNativeFreeVariable(vm, 2))) return throwError(vm, "only two");
    joined += ":" + std::to_string(n);
    pushString(vm, joined.c_str());
    return 1;
}

TEST(SquirrelApi, NativesReadTheirOwnFreeVariables) {
    TestEngine e;
    pushRootTable(e.vm);
    pushString(e.vm, "joined");
    pushString(e.vm, "abc");
    pushInteger(e.vm, 42);
    // The two values on top, "abc" and 42, become the closure's free variables.
    newClosure(e.vm, nativeFreeVariables, 2);
    newSlot(e.vm, -3, false);
    pop(e.vm, 1);
    EXPECT_EQ(e.output("print(joined());"), "abc:42");
    // also when called through a metamethod and from a nested script call
    EXPECT_EQ(e.output("local d = { _get = @(k) ::joined() }; print(({}).setdelegate(d).anything);"),
              "abc:42");
    // Free variables are only reachable while a native is running.
    EXPECT_FALSE(succeeded(getNativeFreeVariable(e.vm, 0))) << "no native is running";
}

int gHostHeldReleased = 0;
Integer countHostHeldRelease(UserPointer, Integer) {
    ++gHostHeldReleased;
    return 1;
}

// A bare VM from open, with no TestEngine, so close is called by hand.
TEST(SquirrelApi, CloseFreesObjectsTheHostStillHolds) {
    gHostHeldReleased = 0;
    HVM vm = open(1024);
    newUserData(vm, 8);
    setReleaseHook(vm, -1, countHostHeldRelease);
    Object held;
    getStackObject(vm, -1, &held);
    addRef(vm, &held);
    // Host reference counts keep both the userdata and its table alive through collectGarbage.
    newTable(vm);  // a table holding the userdata, also held by the host
    pushString(vm, "u");
    push(vm, -3);
    newSlot(vm, -3, false);
    Object table;
    getStackObject(vm, -1, &table);
    addRef(vm, &table);
    pop(vm, 2);
    collectGarbage(vm);
    EXPECT_EQ(gHostHeldReleased, 0);
    close(vm);
    EXPECT_EQ(gHostHeldReleased, 1) << "closing frees what the host still references";
}

TEST(SquirrelApi, StepHookAbortsWithTheHostsMessage) {
    TestEngine e;
    gSteps = 0;
    setStepHook(e.vm, stopWithOwnMessage, nullptr, 1);
    e.out.clear();
    // Every step, a catch inside the loop included, calls the hook, and the abort cannot be
    // caught.
    EXPECT_FALSE(e.run("function f() { while (true) { try { local x = 1; } catch (e) {} } }"
                       " try { f(); } catch (e) { print(\"caught\"); }"));
    EXPECT_EQ(e.lastError, "took too long");
    EXPECT_EQ(e.out, "") << "scripts cannot catch the abort";
    // A null hook turns step counting off for later runs.
    setStepHook(e.vm, nullptr, nullptr, 0);
    EXPECT_EQ(e.output("print(\"alive\");"), "alive") << "the next run is not stopped";
}

TEST(SquirrelApi, LimitsStopHostileScripts) {
    {
        TestEngine e;
        // 500 nested calls is far fewer than the endless recursion needs, so the run stops with a
        // stack overflow.
        setMaxCallDepth(e.vm, 500);
        EXPECT_FALSE(e.run("function f(n) { return f(n + 1) + 1; } f(0);"));
        EXPECT_EQ(e.lastError, "stack overflow");
        // the VM stays usable
        EXPECT_EQ(e.output("print(\"alive\");"), "alive");
    }
    {
        TestEngine e;
        gSteps = 0;
        setStepHook(e.vm, stopAfterSomeSteps, nullptr, 1);
        EXPECT_FALSE(e.run("while (true) { try { local x = 1; } catch (e) {} }"));
        EXPECT_EQ(e.lastError, "execution aborted");
    }
    {
        TestEngine e;
        // The limit is the current usage plus 8 MiB (8 << 20 = 8,388,608 bytes). The caught
        // allocations keep growing until the limit ends the run.
        setMemoryLimit(e.vm, getMemoryUsage(e.vm) + (8u << 20));
        EXPECT_FALSE(e.run("local a = []; while (true) { try { a.append(array(1000)); } catch (e) {} }"));
        EXPECT_EQ(e.lastError, "out of memory");
        // Doubling a string reaches the same limit with no catch at all.
        EXPECT_FALSE(e.run("local s = \"x\"; while (true) s += s;"));
    }
}

}  // namespace

namespace {

std::vector<std::string>* gHookEvents = nullptr;

void recordHook(HVM, Integer event, const char*, Integer line, const char* fn) {
    gHookEvents->push_back(std::string(1, char(event)) + (fn ? fn : "?") + std::to_string(line));
}

// Logs each error the handler sees, for comparison with the event list.
Integer countingHandler(HVM vm) {
    const char* msg = nullptr;
    if (succeeded(getString(vm, 2, &msg))) gHookEvents->push_back(std::string("error ") + msg);
    return 0;
}

TEST(SquirrelApi, NativeDebugHookSeesCallsLinesAndReturns) {
    TestEngine e;
    std::vector<std::string> events;
    gHookEvents = &events;
    enableDebugInfo(e.vm, true);
    setNativeDebugHook(e.vm, recordHook);
    ASSERT_TRUE(e.run("function f() {\n return 1;\n}\nf();"));
    setNativeDebugHook(e.vm, nullptr);
    gHookEvents = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"cmain1", "lmain1", "lmain4", "cf1", "lf1", "lf2", "rf2", "rmain4"}));
}

TEST(SquirrelApi, NotifyAllExceptionsReportsCaughtErrors) {
    TestEngine e;
    std::vector<std::string> events;
    gHookEvents = &events;
    newClosure(e.vm, countingHandler, 0);
    setErrorHandler(e.vm);
    // A caught throw does not reach the handler until notifyAllExceptions is on.
    ASSERT_TRUE(e.run("try { throw \"first\"; } catch (x) {}"));
    EXPECT_TRUE(events.empty());
    notifyAllExceptions(e.vm, true);
    ASSERT_TRUE(e.run("try { throw \"second\"; } catch (x) {}"));
    gHookEvents = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"error second"}));
}

}  // namespace

namespace {

TEST(SquirrelApi, GeneratorsResumeFromTheHost) {
    TestEngine e;
    HVM vm = e.vm;
    ASSERT_TRUE(e.run("function counter() { for (local i = 1; i <= 3; i++) yield i * 10; return \"end\"; }"));
    pushRootTable(vm);
    pushString(vm, "counter");
    ASSERT_TRUE(succeeded(get(vm, -2)));
    pushRootTable(vm);
    // Calling a function that contains yield returns a generator instead of running its body.
    ASSERT_TRUE(succeeded(call(vm, 1, true, true)));  // makes the generator
    ASSERT_EQ(getType(vm, -1), ObjectType::Generator);
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) {
        // Each resume pushes the next value: 10, 20, 30 from the yields, then the return value
        // "end". toString adds its text, so both are popped.
        ASSERT_TRUE(succeeded(resumeGenerator(vm, true, true)));
        toString(vm, -1);
        got.push_back(topString(vm));
        pop(vm, 2);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"10", "20", "30", "end"}));
    // A fifth resume fails, since the generator finished on the fourth.
    EXPECT_TRUE(failed(resumeGenerator(vm, true, false)));
    getLastError(vm);
    EXPECT_EQ(topString(vm), "resuming dead generator");
    pop(vm, 4);
}

TEST(SquirrelApi, ClosuresFromTheHost) {
    TestEngine e;
    HVM vm = e.vm;
    ASSERT_TRUE(e.run("function adder(v) { return v + this.k; } function bump() { return ++n; } n <- 0;"));
    // bindEnv: `this` of the bound closure is the environment
    pushRootTable(vm);
    pushString(vm, "adder");
    ASSERT_TRUE(succeeded(get(vm, -2)));
    newTable(vm);
    pushString(vm, "k");
    pushInteger(vm, 100);
    newSlot(vm, -3, false);
    Ref env(vm, -1);
    // The table becomes the closure's environment, so `this.k` is read from it.
    ASSERT_TRUE(succeeded(bindEnv(vm, -2)));
    // The bound environment takes the place of this `this`, so the result is 1 + 100.
    pushNull(vm);  // ignored `this`
    pushInteger(vm, 1);
    ASSERT_TRUE(succeeded(call(vm, 2, true, true)));
    Integer r = 0;
    getInteger(vm, -1, &r);
    EXPECT_EQ(r, 101);
    Integer nparams = 0, nfree = 0;
    pop(vm, 1);
    ASSERT_TRUE(succeeded(getClosureInfo(vm, -1, &nparams, &nfree)));
    // nparams counts the implicit `this` as well as v.
    EXPECT_EQ(nparams, 2);
    ASSERT_TRUE(succeeded(getClosureName(vm, -1)));
    EXPECT_EQ(topString(vm), "adder");
    pop(vm, 4);
    // a closure with another root table
    pushRootTable(vm);
    pushString(vm, "bump");
    ASSERT_TRUE(succeeded(get(vm, -2)));
    newTable(vm);
    pushString(vm, "n");
    pushInteger(vm, 41);
    newSlot(vm, -3, false);
    // The closure gets the table with n = 41 as its root, taken off the stack.
    ASSERT_TRUE(succeeded(setClosureRoot(vm, -2)));
    // A `this` without n makes the lookup fall back to the closure's root, so ++n yields 42.
    newTable(vm);  // a `this` without n: the lookup falls back to the closure's root
    ASSERT_TRUE(succeeded(call(vm, 1, true, true)));
    getInteger(vm, -1, &r);
    EXPECT_EQ(r, 42);
    pop(vm, 3);
    // The global n is untouched, since bump changed only its own root's n.
    EXPECT_EQ(e.output("print(n);"), "0");
}

TEST(SquirrelApi, TableIterationAndClassIteration) {
    TestEngine e;
    HVM vm = e.vm;
    ASSERT_TRUE(e.run("tbl <- { a = 1, b = 2, c = 3 }; class K { x = 1; y = 2; function f() {} }"));
    for (const char* name : {"tbl", "K"}) {
        pushRootTable(vm);
        pushString(vm, name);
        ASSERT_TRUE(succeeded(get(vm, -2)));
        pushNull(vm);
        int n = 0;
        while (succeeded(next(vm, -2))) {
            ++n;
            pop(vm, 2);
        }
        pop(vm, 3);
        // The table has three slots, and the class has x, y and f.
        EXPECT_EQ(n, 3) << name;
    }
}

TEST(SquirrelApi, BlobsFormatAndFiles) {
    TestEngine e;
    HVM vm = e.vm;
    // The blob is pushed on the stack, and its data pointer is returned for filling.
    UserPointer data = createBlob(vm, 4);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(getBlobSize(vm, -1), 4);
    pushRootTable(vm);
    pushString(vm, "b");
    push(vm, -3);
    newSlot(vm, -3, false);
    pop(vm, 2);
    // b[0] + b[3] = 1 + 4 = 5.
    EXPECT_EQ(e.output("print(b[0] + b[3] + \" \" + typeof b);"), "5 blob");

    pushString(vm, "%s=%04d");
    pushString(vm, "id");
    pushInteger(vm, 42);
    Integer len = 0;
    char* text = nullptr;
    // The format at -3 is applied to the two values above it, and %04d pads 42 to "0042".
    ASSERT_TRUE(succeeded(formatString(vm, -3, &len, &text)));
    EXPECT_EQ(std::string(text, size_t(len)), "id=0042");
    pop(vm, 3);

    const char* path = "squirrel_api_test_script.nut";
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("return 6 * 7;", f);
    std::fclose(f);
    pushRootTable(vm);
    ASSERT_TRUE(succeeded(doFile(vm, path, true, true)));
    Integer r = 0;
    getInteger(vm, -1, &r);
    EXPECT_EQ(r, 42);
    pop(vm, 2);
    std::remove(path);
    // The file was removed, so loading it fails.
    EXPECT_TRUE(failed(loadFile(vm, path, false)));
}

}  // namespace

namespace {

int gUserDataReleased = 0;
// Only a four-byte block holding 1234 is counted, which also checks that the hook receives the
// data and its size.
Integer releaseUserData(UserPointer p, Integer size) {
    if (size == int(sizeof(int)) && *static_cast<int*>(p) == 1234) ++gUserDataReleased;
    return 1;
}

// Called through the delegate, index 1 is the userdata itself.
Integer userDataValue(HVM vm) {
    UserPointer p = nullptr;
    TypeTag tag = nullptr;
    if (failed(getUserData(vm, 1, &p, &tag))) return throwError(vm, "not userdata");
    pushInteger(vm, *static_cast<int*>(p));
    return 1;
}

TEST(SquirrelApi, UserDataWithDelegateAndReleaseHook) {
    gUserDataReleased = 0;
    {
        TestEngine e;
        HVM vm = e.vm;
        pushRootTable(vm);
        pushString(vm, "ud");
        UserPointer p = newUserData(vm, sizeof(int));
        *static_cast<int*>(p) = 1234;
        setReleaseHook(vm, -1, releaseUserData);
        newTable(vm);
        pushString(vm, "value");
        newClosure(vm, userDataValue, 0);
        newSlot(vm, -3, false);
        // The delegate gives ud a value method and is taken off the stack, leaving the userdata on
        // top.
        ASSERT_TRUE(succeeded(setDelegate(vm, -2)));
        EXPECT_EQ(getSize(vm, -1), Integer(sizeof(int)));
        // Stores the userdata as the global ud, so the global is its only reference.
        newSlot(vm, -3, false);
        pop(vm, 1);
        EXPECT_EQ(e.output("print(typeof ud + \" \" + ud.value());"), "userdata 1234");
        EXPECT_EQ(gUserDataReleased, 0);
        // Deleting that reference frees the userdata at once, and its release hook runs.
        EXPECT_TRUE(e.run("delete ::ud;"));
        EXPECT_EQ(gUserDataReleased, 1);
    }
}

}  // namespace
