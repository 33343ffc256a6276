// Embedding interface: the stack based API declared in include/Squirrel/Squirrel.h.
#include "BaseLib.h"
#include "VM.h"

#include <cstdarg>
#include <cstdio>

namespace Squirrel {

// The entry at index i is interned into metaNames[i] by open, so the order of this table must
// follow the metamethod index order; the array is sized to MM_COUNT.
static const char* const kMetaNames[MM_COUNT] = {
    "_add", "_sub",    "_mul",    "_div",    "_unm",      "_modulo",    "_set",       "_get",      "_typeof",
    "_nexti", "_cmp",  "_call",   "_cloned", "_newslot",  "_delslot",   "_tostring",  "_newmember", "_inherited",
};

// The default handlers write the bytes unchanged to stdout or stderr and add no newline.
static void defaultPrint(HVM, const char* text, size_t len) { std::fwrite(text, 1, len, stdout); }
static void defaultError(HVM, const char* text, size_t len) { std::fwrite(text, 1, len, stderr); }

// A non-positive stack size falls back to 1024 slots. Shared names and tables are created before
// the main thread, and the thread already has its root table when default delegates and the base
// library are set up.
HVM open(Integer initialStackSize) {
    SharedState* ss = new SharedState();
    // gcHead is the sentinel of a circular list of collectable objects; the list is empty when the
    // sentinel points to itself. close and setNativeDebugHook walk this list.
    ss->gcHead.gcNext = ss->gcHead.gcPrev = &ss->gcHead;
    ss->gcHead.otype = ObjectType::Null;
    ss->printFn = defaultPrint;
    ss->errorFn = defaultError;
    for (int i = 0; i < MM_COUNT; ++i) ss->metaNames[i] = makeString(ss, kMetaNames[i]);
    ss->strConstructor = makeString(ss, "constructor");
    ss->strThis = makeString(ss, "this");
    ss->strVargv = makeString(ss, "vargv");
    ss->registry = Value(ss->newTable());
    ss->consts = Value(ss->newTable());
    VM* vm = ss->newThread(nullptr, uint32_t(initialStackSize > 0 ? initialStackSize : 1024));
    // This extra reference belongs to the returned handle and is the one close drops with
    // decref(main).
    addref(vm);  // held by the handle
    ss->mainVM = vm;
    vm->root = Value(ss->newTable());
    initDefaultDelegates(vm);
    registerBaseLib(vm);
    return vm;
}

// The shared state is read before anything is released, because the handle's own thread may be
// freed on the way. After close, no handle from this state may be used, including those from
// newThread.
void close(HVM vm) {
    SharedState* ss = vm->ss;
    VM* main = ss->mainVM;
    // Shared roots and delegates are dropped first, then the remaining objects are finalized, and
    // only then is the main thread released.
    ss->registry.setNull();
    ss->consts.setNull();
    ss->tableDelegate.setNull();
    ss->arrayDelegate.setNull();
    ss->stringDelegate.setNull();
    ss->numberDelegate.setNull();
    ss->closureDelegate.setNull();
    ss->generatorDelegate.setNull();
    ss->threadDelegate.setNull();
    ss->classDelegate.setNull();
    ss->instanceDelegate.setNull();
    ss->weakrefDelegate.setNull();
    finalizeAll(ss);
    decref(main);
    // Objects the host still holds counted references to have lost their contents above; they are
    // freed by force as well, so that closing frees everything. Such references must not be used
    // (or released) afterwards.
    while (ss->gcHead.gcNext != &ss->gcHead) {
        // The sentinel's next pointer is read again on each pass. The loop ends only because
        // decref frees the object once its count reaches zero and takes it out of the list.
        GCObject* g = ss->gcHead.gcNext;
        g->refs = 1;
        decref(g);
    }
    // Interned names are nulled only after the forced frees, because objects freed above may still
    // refer to them.
    for (auto& v : ss->metaNames) v.setNull();
    ss->strConstructor.setNull();
    ss->strThis.setNull();
    ss->strVargv.setNull();
    // anything still referenced from outside is released by force
    if (ss->strBuckets) {
        // The bucket table has strMask + 1 chains. Each string is freed directly, whatever its
        // reference count.
        for (uint32_t i = 0; i <= ss->strMask; ++i) {
            String* s = ss->strBuckets[i];
            while (s) {
                String* nx = s->nextInBucket;
                ss->dealloc(s, s->allocSize());
                s = nx;
            }
        }
        ss->dealloc(ss->strBuckets, sizeof(String*) * (ss->strMask + 1));
    }
    delete ss;
}

HVM newThread(HVM friendVm, Integer initialStackSize) {
    // A non-positive stack size gives 64 slots. The thread value pushed on the friend's stack is
    // the only reference taken here; unlike open, the handle gets no addref.
    VM* th = friendVm->ss->newThread(friendVm, uint32_t(initialStackSize > 0 ? initialStackSize : 64));
    friendVm->push(Value::thread(th));
    return th;
}

HVM getMainVM(HVM vm) { return vm->ss->mainVM; }
// The foreign pointer set here is stored per thread. The shared variants below store one pointer
// for all threads of the state.
void setForeignPtr(HVM vm, UserPointer p) { vm->foreignPtr = p; }
UserPointer getForeignPtr(HVM vm) { return vm->foreignPtr; }
void setSharedForeignPtr(HVM vm, UserPointer p) { vm->ss->foreignPtr = p; }
UserPointer getSharedForeignPtr(HVM vm) { return vm->ss->foreignPtr; }

// Either function may be null, and vout then discards that kind of output.
void setPrintFunction(HVM vm, PrintFunction print, PrintFunction error) {
    vm->ss->printFn = print;
    vm->ss->errorFn = error;
}
PrintFunction getPrintFunction(HVM vm) { return vm->ss->printFn; }
PrintFunction getErrorFunction(HVM vm) { return vm->ss->errorFn; }

// The output is formatted into a 1024-byte buffer first. When vsnprintf reports a longer length,
// the text is formatted again into a heap string of that size.
static void vout(HVM vm, PrintFunction fn, const char* fmt, va_list ap) {
    if (!fn) return;
    char buf[1024];
    va_list ap2;
    // The copy is taken before the first vsnprintf uses ap, so that the second pass has an unused
    // argument list.
    va_copy(ap2, ap);
    // The output is dropped on a negative result, which signals a formatting error.
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    // For a 3000-character message, n is 3000, which does not fit, so a 3001-byte string is
    // formatted and fn is given 3000 bytes. The handler never sees the terminating null.
    if (size_t(n) < sizeof buf) {
        fn(vm, buf, size_t(n));
    } else {
        std::string big(size_t(n) + 1, '\0');
        std::vsnprintf(&big[0], big.size(), fmt, ap2);
        fn(vm, big.data(), size_t(n));
    }
    va_end(ap2);
}

void printf(HVM vm, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vout(vm, vm->ss->printFn, fmt, ap);
    va_end(ap);
}

void errorf(HVM vm, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vout(vm, vm->ss->errorFn, fmt, ap);
    va_end(ap);
}

// A depth of zero or less is stored as 1.
void setMaxCallDepth(HVM vm, Integer depth) { vm->ss->maxCallDepth = depth > 0 ? depth : 1; }
void setMemoryLimit(HVM vm, size_t bytes) { vm->ss->memoryLimit = bytes; }
size_t getMemoryUsage(HVM vm) { return vm->ss->bytesAllocated; }

// The id of the most recently freed account is reused first; otherwise a new slot is appended. A
// limit of 0 means no limit for isMemoryAccountOverLimit.
MemoryAccount openMemoryAccount(HVM vm, size_t limit) {
    SharedState* ss = vm->ss;
    uint32_t id;
    if (!ss->freeAccounts.empty()) {
        id = ss->freeAccounts.back();
        ss->freeAccounts.pop_back();
    } else {
        id = uint32_t(ss->accounts.size());
        ss->accounts.emplace_back();
    }
    ss->accounts[id].limit = limit;
    return id;
}

void closeMemoryAccount(HVM vm, MemoryAccount account) {
    SharedState* ss = vm->ss;
    // Closing NoMemoryAccount, an unknown id or an already closed account does nothing, so a
    // repeated close is harmless.
    if (account == NoMemoryAccount || account >= ss->accounts.size() || ss->accounts[account].closed) return;
    // If the account being closed is the current one, the state falls back to NoMemoryAccount, so
    // later allocations stop going to a closed account.
    if (ss->currentAccount == account) ss->currentAccount = NoMemoryAccount;
    ss->accounts[account].closed = true;
    ss->accounts[account].limit = 0;
    ss->creditAccount(account, 0);
}

MemoryAccount setMemoryAccount(HVM vm, MemoryAccount account) {
    SharedState* ss = vm->ss;
    MemoryAccount previous = ss->currentAccount;
    // An unknown or closed id silently selects NoMemoryAccount. The previous account is returned
    // so the caller can restore it afterwards.
    ss->currentAccount = account < ss->accounts.size() && !ss->accounts[account].closed ? account : NoMemoryAccount;
    return previous;
}

MemoryAccount getMemoryAccount(HVM vm) { return vm->ss->currentAccount; }

// An unknown id reports 0 bytes.
size_t getMemoryAccountUsage(HVM vm, MemoryAccount account) {
    SharedState* ss = vm->ss;
    return account < ss->accounts.size() ? ss->accounts[account].bytes : 0;
}

bool isMemoryAccountOverLimit(HVM vm) {
    // The check uses the current account. With a limit of 1000, 1000 bytes is not over the limit;
    // 1001 bytes is.
    const SharedState::MemoryAccount& a = vm->ss->accounts[vm->ss->currentAccount];
    return a.limit != 0 && a.bytes > a.limit;
}
// An interval of zero or less is stored as 1.
void setStepHook(HVM vm, StepHook hook, void* user, Integer interval) {
    vm->ss->stepHook = hook;
    vm->ss->stepUser = user;
    vm->ss->stepInterval = interval > 0 ? interval : 1;
    // The counter starts again at the full interval whenever the hook is set.
    vm->ss->stepCounter = vm->ss->stepInterval;
}

// A null message is stored as an empty string.
void setStepAbortMessage(HVM vm, const char* message) { vm->ss->stepAbortMessage = message ? message : ""; }

// Reads free variable n of the function in the top frame. It fails when no frame is running, when
// the top frame is not a native closure, or when n is out of range.
Result getNativeFreeVariable(HVM vm, Integer n) {
    if (vm->frames.empty()) return Error;
    const Value& f = vm->frames.back().func;
    if (f.type != ObjectType::NativeClosure || n < 0 || n >= Integer(f.nc->nouters)) return Error;
    Value v = f.nc->outers[n];
    vm->push(v);
    return Ok;
}

// ----------------------------------------------------------------------------------------------
// compiling
// ----------------------------------------------------------------------------------------------
// The compiled code lives in vectors beside the protos' blocks; it is charged to the protos' account
// so that code compiled at run time counts against the memory it takes.
static void chargeCompiledCode(SharedState* ss, FuncProto* f) {
    // The size is computed from capacity, not from size, so memory reserved by the vectors is
    // counted. defaultParamRegs is counted as one byte per element.
    size_t n = f->code.capacity() * sizeof(Instr) + f->literals.capacity() * sizeof(Value) +
               f->functions.capacity() * sizeof(Value) + f->outers.capacity() * sizeof(OuterInfo) +
               f->locals.capacity() * sizeof(LocalVarInfo) + f->lines.capacity() * sizeof(LineInfo) +
               f->parameterNames.capacity() * sizeof(Value) + f->defaultParamRegs.capacity() +
               f->lineCode.capacity() * sizeof(Instr) + f->plainPcOf.capacity() * sizeof(uint32_t) +
               f->linePcOf.capacity() * sizeof(uint32_t) + f->lineCodeLines.capacity() * sizeof(LineInfo);
    // A proto is charged only while its recorded charge is still 0, so charging the same tree
    // again adds nothing.
    if (f->chargedBytes == 0) {
        f->chargedBytes = n;
        ss->bytesAllocated += n;
        ss->chargeAccount(SharedState::accountOf(f), n);
    }
    for (const Value& inner : f->functions)
        if (inner.type == ObjectType::FuncProto) chargeCompiledCode(ss, inner.fp);
}

bool compileToClosure(VM* vm, const char* src, size_t len, const char* name, bool raiseError, Value& out) {
    Value proto;
    CompileError err;
    if (!compileSource(vm, src, len, name, proto, err)) {
        // The handler is called only when errors are to be raised and a handler is set. A null
        // name is shown to it as "unnamedbuffer".
        if (raiseError && vm->ss->compileErrorHandler)
            vm->ss->compileErrorHandler(vm, err.message.c_str(), name ? name : "unnamedbuffer", err.line, err.column);
        // lastError receives the message on every failure, whether or not the handler ran.
        vm->lastError = makeString(vm->ss, err.message);
        return false;
    }
    chargeCompiledCode(vm->ss, proto.fp);
    // The new closure is bound to the thread's root only when that root is a table; otherwise it
    // gets a null root.
    Table* root = vm->root.type == ObjectType::Table ? vm->root.t : nullptr;
    out = Value(vm->ss->newClosure(proto.fp, root));
    return true;
}

Result compileBuffer(HVM vm, const char* source, Integer length, const char* sourceName, bool raiseError) {
    // A negative length means the source is null-terminated. Nothing is pushed when compilation
    // fails.
    if (length < 0) length = Integer(std::strlen(source));
    Value cl;
    if (!compileToClosure(vm, source, size_t(length), sourceName, raiseError, cl)) return Error;
    vm->push(cl);
    return Ok;
}

void setCompilerErrorHandler(HVM vm, CompileErrorHandler handler) { vm->ss->compileErrorHandler = handler; }
void enableDebugInfo(HVM vm, bool enable) { vm->ss->debugInfo = enable; }
void notifyAllExceptions(HVM vm, bool enable) { vm->ss->notifyAllExceptions = enable; }

// ----------------------------------------------------------------------------------------------
// stack
// ----------------------------------------------------------------------------------------------
Integer getTop(HVM vm) { return vm->gettop(); }
void setTop(HVM vm, Integer newTop) {
    // A negative index counts from the top. With 5 values in the frame, newTop -1 keeps all 5 and
    // -2 keeps 4.
    Integer abs = Integer(vm->frameBase()) + (newTop < 0 ? vm->gettop() + newTop + 1 : newTop);
    // The result is never allowed below the frame base, so a large negative index empties the
    // frame instead of reaching into the caller's slots.
    if (abs < Integer(vm->frameBase())) abs = vm->frameBase();
    vm->settop(uint32_t(abs));
}
void pop(HVM vm, Integer count) {
    // Pop stops at the frame base, so a count larger than the frame simply empties it. Each slot
    // is set to null so its reference is released.
    for (Integer i = 0; i < count && vm->top > vm->frameBase(); ++i) vm->stack[--vm->top].setNull();
}
void popTop(HVM vm) { pop(vm, 1); }
void push(HVM vm, Integer idx) {
    Value v = vm->at(idx);
    vm->push(std::move(v));
}
void remove(HVM vm, Integer idx) {
    // absIndex is 1-based within the frame, hence the -1. Later values shift down by one slot and
    // the last slot is cleared.
    uint32_t abs = vm->frameBase() + uint32_t(vm->absIndex(idx)) - 1;
    for (uint32_t i = abs; i + 1 < vm->top; ++i) vm->stack[i] = std::move(vm->stack[i + 1]);
    vm->stack[--vm->top].setNull();
}
void replace(HVM vm, Integer idx) {
    Value v = vm->topValue();
    // The index is resolved before the pop, so negative indexes refer to the stack that still
    // includes the moved value. On [a, b, c], replace(-2) gives [a, c].
    Integer abs = vm->absIndex(idx);
    vm->pop();
    vm->stack[vm->frameBase() + uint32_t(abs) - 1] = std::move(v);
}
Integer compare(HVM vm) {
    Integer r = 0;
    Value a = vm->at(-2), b = vm->at(-1);
    // A failed comparison also returns 0, just like equal values.
    if (!vm->compare(a, b, r)) return 0;
    return r;
}
// The size is counted from the current top, not from the frame base.
Result reserveStack(HVM vm, Integer size) { return vm->ensureStack(vm->top + uint32_t(size)) ? Ok : Error; }
Integer toAbsoluteIndex(HVM vm, Integer idx) { return vm->absIndex(idx); }

// ----------------------------------------------------------------------------------------------
// pushing
// ----------------------------------------------------------------------------------------------
void pushNull(HVM vm) { vm->push(Value()); }
void pushBool(HVM vm, bool b) { vm->push(Value(b)); }
void pushInteger(HVM vm, Integer n) { vm->push(Value(n)); }
void pushFloat(HVM vm, Float f) { vm->push(Value(f)); }
// A null pointer pushes null. A negative length means the text is null-terminated.
void pushString(HVM vm, const char* s, Integer length) {
    if (!s) {
        vm->push(Value());
        return;
    }
    if (length < 0) length = Integer(std::strlen(s));
    vm->push(makeString(vm->ss, s, size_t(length)));
}
void pushUserPointer(HVM vm, UserPointer p) { vm->push(Value::userPointer(p)); }
void pushThread(HVM vm, HVM thread) { vm->push(Value::thread(thread)); }

// A reference type with a null pointer becomes null instead of an empty reference.
static Value fromObject(const Object& o) {
    Value v;
    if (isRefType(o.type)) {
        if (!o.value.ref) return v;
        return Value(o.type, o.value.ref);
    }
    // For types that are not references, the raw payload is copied through the integer member;
    // getStackObject fills it the same way.
    v.type = o.type;
    v.i = o.value.integer;
    return v;
}

void pushObject(HVM vm, const Object& obj) { vm->push(fromObject(obj)); }
void pushRootTable(HVM vm) { vm->push(vm->root); }
void pushConstTable(HVM vm) { vm->push(vm->ss->consts); }
void pushRegistryTable(HVM vm) { vm->push(vm->ss->registry); }
Result setRootTable(HVM vm) {
    Value t = vm->at(-1);
    // Null is accepted as a root. On error the value stays on the stack and only lastError is set;
    // on success it is popped.
    if (t.type != ObjectType::Table && t.type != ObjectType::Null) return throwError(vm, "a table is expected");
    vm->root = t;
    pop(vm, 1);
    return Ok;
}
Result setConstTable(HVM vm) {
    Value t = vm->at(-1);
    if (t.type != ObjectType::Table) return throwError(vm, "a table is expected");
    vm->ss->consts = t;
    pop(vm, 1);
    return Ok;
}
void newTable(HVM vm) { vm->push(Value(vm->ss->newTable())); }
// Negative capacities and sizes are clamped to 0.
void newTableEx(HVM vm, Integer cap) { vm->push(Value(vm->ss->newTable(uint32_t(cap > 0 ? cap : 0)))); }
void newArray(HVM vm, Integer size) { vm->push(Value(vm->ss->newArray(uint32_t(size > 0 ? size : 0)))); }

void newClosure(HVM vm, NativeFunction fn, Integer freeVars) {
    NativeClosure* nc = vm->ss->newNativeClosure(fn, uint32_t(freeVars));
    Value v(nc);
    // The free variables are the top freeVars values, bottom first. After pushing a and b,
    // newClosure(fn, 2) gets outers [a, b], pops both and pushes the closure.
    for (Integer i = 0; i < freeVars; ++i) nc->outers[i] = vm->at(-freeVars + i);
    pop(vm, freeVars);
    vm->push(std::move(v));
}

Result newClass(HVM vm, bool hasBase) {
    Class* base = nullptr;
    Value bv;
    if (hasBase) {
        bv = vm->at(-1);
        if (bv.type != ObjectType::Class) {
            vm->raise("invalid base type");
            return Error;
        }
        base = bv.cls;
        // The base is popped only once it is known to be a class. On the error path it stays on
        // the stack.
        pop(vm, 1);
    }
    vm->push(Value(vm->ss->newClass(base)));
    return Ok;
}

Result createInstance(HVM vm, Integer idx) {
    Value c = vm->at(idx);
    if (c.type != ObjectType::Class) {
        vm->raise("the object is not a class");
        return Error;
    }
    vm->push(Value(vm->ss->newInstance(c.cls)));
    return Ok;
}

// The returned pointer is the data block of the userdata just pushed. A non-positive size makes an
// empty block.
UserPointer newUserData(HVM vm, Integer size) {
    UserData* u = vm->ss->newUserData(size > 0 ? size : 0);
    vm->push(Value(u));
    return u->data;
}

// ----------------------------------------------------------------------------------------------
// reading values
// ----------------------------------------------------------------------------------------------
ObjectType getType(HVM vm, Integer idx) { return vm->at(idx).type; }
const char* typeName(ObjectType t) { return typeNameOf(t); }

Result typeOf(HVM vm, Integer idx) {
    Value v = vm->at(idx), out;
    if (!vm->typeOf(v, out)) return Error;
    vm->push(out);
    return Ok;
}

Result toString(HVM vm, Integer idx) {
    Value v = vm->at(idx), out;
    if (!vm->toString(v, out)) return Error;
    vm->push(out);
    return Ok;
}

// Always succeeds, because any value has a truth value.
void toBool(HVM vm, Integer idx, bool* b) { *b = isTrue(vm->at(idx)); }

Result getBool(HVM vm, Integer idx, bool* b) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Bool) return Error;
    *b = v.b;
    return Ok;
}

// A float is converted with floatToInteger and a bool becomes 0 or 1. Any other type fails and
// leaves *n unchanged.
Result getInteger(HVM vm, Integer idx, Integer* n) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Integer) *n = v.i;
    else if (v.type == ObjectType::Float) *n = floatToInteger(v.f);
    else if (v.type == ObjectType::Bool) *n = v.b ? 1 : 0;
    else return Error;
    return Ok;
}

// Integers and bools convert to floats as well; strings and other types fail and leave *f
// unchanged.
Result getFloat(HVM vm, Integer idx, Float* f) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Float) *f = v.f;
    else if (v.type == ObjectType::Integer) *f = Float(v.i);
    else if (v.type == ObjectType::Bool) *f = v.b ? 1.0f : 0.0f;
    else return Error;
    return Ok;
}

Result getString(HVM vm, Integer idx, const char** s) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::String) return Error;
    *s = v.s->data;
    return Ok;
}

Result getStringAndSize(HVM vm, Integer idx, const char** s, Integer* size) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::String) return Error;
    *s = v.s->data;
    *size = v.s->len;
    return Ok;
}

Result getUserPointer(HVM vm, Integer idx, UserPointer* p) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::UserPointer) return Error;
    *p = v.p;
    return Ok;
}

Result getUserData(HVM vm, Integer idx, UserPointer* p, TypeTag* tag) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::UserData) return Error;
    *p = v.ud->data;
    if (tag) *tag = v.ud->typetag;
    return Ok;
}

Result getThread(HVM vm, Integer idx, HVM* thread) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Thread) return Error;
    *thread = v.th;
    return Ok;
}

// For native closures, nparams reports the count stored by setParamsCheck; for script closures it
// reports the proto's parameter count.
Result getClosureInfo(HVM vm, Integer idx, Integer* nparams, Integer* nfreevars) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Closure) {
        if (nparams) *nparams = v.c->proto->nparams;
        if (nfreevars) *nfreevars = v.c->nouters;
        return Ok;
    }
    if (v.type == ObjectType::NativeClosure) {
        if (nparams) *nparams = v.nc->nparamscheck;
        if (nfreevars) *nfreevars = v.nc->nouters;
        return Ok;
    }
    return Error;
}

// Types without a size report -1. For tables the size is the number of entries; for instances and
// classes it is the userdata size.
Integer getSize(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    switch (v.type) {
    case ObjectType::String: return v.s->len;
    case ObjectType::Table: return v.t->count;
    case ObjectType::Array: return v.a->size;
    case ObjectType::UserData: return v.ud->size;
    case ObjectType::Instance: return v.inst->udsize;
    case ObjectType::Class: return v.cls->udsize;
    default: return -1;
    }
}

Integer getHash(HVM vm, Integer idx) { return hashValue(vm->at(idx)); }

// The stored name value is pushed as it is, so it may be null.
Result getClosureName(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Closure) {
        vm->push(v.c->proto->name);
        return Ok;
    }
    if (v.type == ObjectType::NativeClosure) {
        vm->push(v.nc->name);
        return Ok;
    }
    return Error;
}

// ----------------------------------------------------------------------------------------------
// objects
// ----------------------------------------------------------------------------------------------
Result newSlot(HVM vm, Integer idx, bool isStatic) {
    Value self = vm->at(idx);
    Value key = vm->at(-2), val = vm->at(-1);
    // The key and value are popped before the call, so they are gone whether or not the slot is
    // created.
    pop(vm, 2);
    return vm->newSlot(self, key, val, isStatic) ? Ok : Error;
}

// Takes key, value and attributes from the top three slots, pops all three, and then runs the
// shared member creation with the raw flag passed through.
static Result newMemberImpl(HVM vm, Integer idx, bool isStatic, bool raw) {
    Value self = vm->at(idx);
    Value key = vm->at(-3), val = vm->at(-2), attrs = vm->at(-1);
    pop(vm, 3);
    return vm->newMember(self, key, val, attrs, isStatic, raw) ? Ok : Error;
}
Result newMember(HVM vm, Integer idx, bool isStatic) { return newMemberImpl(vm, idx, isStatic, false); }
Result rawNewMember(HVM vm, Integer idx, bool isStatic) { return newMemberImpl(vm, idx, isStatic, true); }

Result set(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value key = vm->at(-2), val = vm->at(-1);
    pop(vm, 2);
    return vm->set(self, key, val, false) ? Ok : Error;
}

Result rawSet(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value key = vm->at(-2), val = vm->at(-1);
    pop(vm, 2);
    return vm->rawSet(self, key, val) ? Ok : Error;
}

Result get(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value key = vm->at(-1), out;
    pop(vm, 1);
    if (!vm->get(self, key, out, 0)) return Error;
    vm->push(out);
    return Ok;
}

Result rawGet(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value key = vm->at(-1), out;
    pop(vm, 1);
    // getImpl returns 1 only when the key was found in raw mode. Any other result raises "the
    // index doesn't exist", and the key has already been popped.
    if (vm->getImpl(self, key, out, VM::GET_RAW) != 1) {
        vm->raise("the index doesn't exist");
        return Error;
    }
    vm->push(out);
    return Ok;
}

// The removed value is pushed only on request; on failure nothing is pushed.
Result deleteSlot(HVM vm, Integer idx, bool pushValue) {
    Value self = vm->at(idx);
    Value key = vm->at(-1), out;
    pop(vm, 1);
    if (!vm->deleteSlot(self, key, out)) return Error;
    if (pushValue) vm->push(out);
    return Ok;
}

Result rawDeleteSlot(HVM vm, Integer idx, bool pushValue) {
    Value self = vm->at(idx);
    Value key = vm->at(-1), out;
    pop(vm, 1);
    if (self.type != ObjectType::Table) {
        vm->raise("rawdeleteslot works only on tables");
        return Error;
    }
    // A key that is not there is not an error. In that case out stays null, and null is pushed
    // when pushValue is set.
    TableNode* n = self.t->find(key);
    if (n) {
        out = n->val;
        self.t->remove(key);
    }
    if (pushValue) vm->push(out);
    return Ok;
}

// The key is consumed. The result is true only for a raw hit, with no delegate or metamethod
// lookup.
bool rawIn(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value key = vm->at(-1), out;
    pop(vm, 1);
    return vm->getImpl(self, key, out, VM::GET_RAW) == 1;
}

// Tables are emptied and arrays shrunk to length 0. Any other type fails without setting a
// message.
Result clear(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    if (self.type == ObjectType::Table) self.t->clear();
    else if (self.type == ObjectType::Array) self.a->resize(0);
    else return Error;
    return Ok;
}

// Raises the error itself, so the array operations below only need to return Error on null.
static Array* arrayAt(HVM vm, Integer idx) {
    Value& v = vm->at(idx);
    if (v.type != ObjectType::Array) {
        vm->raise("the object is not an array");
        return nullptr;
    }
    return v.a;
}

Result arrayAppend(HVM vm, Integer idx) {
    Array* a = arrayAt(vm, idx);
    if (!a) return Error;
    // The value is appended while it is still on the stack and popped afterwards.
    a->append(vm->at(-1));
    pop(vm, 1);
    return Ok;
}

Result arrayPop(HVM vm, Integer idx, bool pushValue) {
    Array* a = arrayAt(vm, idx);
    if (!a) return Error;
    if (a->size == 0) {
        vm->raise("empty array");
        return Error;
    }
    // The last element is copied before pop removes it, so it can still be pushed.
    Value v = a->data[a->size - 1];
    a->pop();
    if (pushValue) vm->push(v);
    return Ok;
}

Result arrayResize(HVM vm, Integer idx, Integer newSize) {
    Array* a = arrayAt(vm, idx);
    if (!a) return Error;
    // A negative size is rejected before it is cast to unsigned.
    if (newSize < 0) {
        vm->raise("negative size");
        return Error;
    }
    a->resize(uint32_t(newSize));
    return Ok;
}

Result arrayReverse(HVM vm, Integer idx) {
    Array* a = arrayAt(vm, idx);
    if (!a) return Error;
    // The guard keeps size - 1 from wrapping around on an empty array. A single element needs no
    // swap.
    if (a->size > 1)
        for (uint32_t i = 0, j = a->size - 1; i < j; ++i, --j) std::swap(a->data[i], a->data[j]);
    return Ok;
}

Result arrayRemove(HVM vm, Integer idx, Integer itemIdx) {
    Array* a = arrayAt(vm, idx);
    if (!a) return Error;
    // Removal needs 0 <= index < size. Insertion, below, also accepts index == size, which
    // appends.
    if (itemIdx < 0 || itemIdx >= Integer(a->size)) {
        vm->raise("index out of range");
        return Error;
    }
    a->removeAt(uint32_t(itemIdx));
    return Ok;
}

Result arrayInsert(HVM vm, Integer idx, Integer destPos) {
    Array* a = arrayAt(vm, idx);
    if (!a) return Error;
    if (destPos < 0 || destPos > Integer(a->size)) {
        vm->raise("index out of range");
        return Error;
    }
    a->insert(uint32_t(destPos), vm->at(-1));
    pop(vm, 1);
    return Ok;
}

// The new delegate must be a table or null, and only tables and userdata can hold one. On any
// error the delegate stays on the stack.
Result setDelegate(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value d = vm->at(-1);
    if (d.type != ObjectType::Table && d.type != ObjectType::Null) {
        vm->raise("invalid delegate");
        return Error;
    }
    Table** slot = nullptr;
    if (self.type == ObjectType::Table) slot = &self.t->delegate;
    else if (self.type == ObjectType::UserData) slot = &self.ud->delegate;
    else {
        vm->raise("only tables and userdata have delegates");
        return Error;
    }
    // Follows the new delegate's chain. If it reaches the table being changed, a loop would form;
    // for example, with t.delegate = d, setting d.delegate = t is refused.
    if (d.type == ObjectType::Table) {
        for (Table* p = d.t; p; p = p->delegate)
            if (self.type == ObjectType::Table && p == self.t) {
                vm->raise("delegate cycle");
                return Error;
            }
        // The new delegate gains a reference before the old one loses its own, so setting the same
        // table again does not free it.
        addref(d.t);
    }
    Table* old = *slot;
    *slot = d.type == ObjectType::Table ? d.t : nullptr;
    if (old) decref(old);
    pop(vm, 1);
    return Ok;
}

Result getDelegate(HVM vm, Integer idx) {
    const Value& self = vm->at(idx);
    Table* d = nullptr;
    if (self.type == ObjectType::Table) d = self.t->delegate;
    else if (self.type == ObjectType::UserData) d = self.ud->delegate;
    else return Error;
    // Null is pushed when no delegate is set.
    vm->push(d ? Value(d) : Value());
    return Ok;
}

Result clone(HVM vm, Integer idx) {
    Value self = vm->at(idx), out;
    if (!vm->clone(self, out)) return Error;
    vm->push(out);
    return Ok;
}

// The iterator value on top of the stack is overwritten with the next position, and then the key
// and the value are pushed. A null or non-integer iterator starts from 0. The end is reported as
// Error, with no message raised.
Result next(HVM vm, Integer idx) {
    Value self = vm->at(idx);
    Value iter = vm->at(-1);
    Integer from = iter.type == ObjectType::Integer ? iter.i : 0;
    switch (self.type) {
    case ObjectType::Table: {
        Table* t = self.t;
        // For a table, the position is the node index plus 1. The next call continues searching
        // from there.
        int32_t n = t->nodes ? t->nextIndex(uint32_t(from)) : -1;
        if (n < 0) return Error;
        vm->at(-1) = Value(Integer(n + 1));
        vm->push(t->nodes[n].key);
        Value tmp;
        vm->push(realValue(t->nodes[n].val, tmp));
        return Ok;
    }
    case ObjectType::Array: {
        // For arrays, the key is the element position itself.
        if (from >= Integer(self.a->size)) return Error;
        vm->at(-1) = Value(from + 1);
        vm->push(Value(from));
        Value tmp;
        vm->push(realValue(self.a->data[from], tmp));
        return Ok;
    }
    case ObjectType::Class: {
        Class* c = self.cls;
        Table* t = c->members;
        int32_t n = t->nodes ? t->nextIndex(uint32_t(from)) : -1;
        if (n < 0) return Error;
        vm->at(-1) = Value(Integer(n + 1));
        // A member table entry holds an encoded reference. It is decoded into either a field slot
        // or a method slot, as memberOf does.
        Integer enc = t->nodes[n].val.i;
        vm->push(t->nodes[n].key);
        vm->push(memberIsField(enc) ? c->fields[memberIndex(enc)].val : c->methods[memberIndex(enc)].val);
        return Ok;
    }
    default:
        return Error;
    }
}

// Only the frozen flag is set here.
Result freezeClass(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Class) return Error;
    v.cls->frozen = true;
    return Ok;
}

// Tags are stored only on classes and userdata. getTypeTag also reads instances, through their
// class.
Result setTypeTag(HVM vm, Integer idx, TypeTag tag) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Class) v.cls->typetag = tag;
    else if (v.type == ObjectType::UserData) v.ud->typetag = tag;
    else return Error;
    return Ok;
}

Result getTypeTag(HVM vm, Integer idx, TypeTag* tag) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Class) *tag = v.cls->typetag;
    else if (v.type == ObjectType::Instance) *tag = v.inst->cls->typetag;
    else if (v.type == ObjectType::UserData) *tag = v.ud->typetag;
    else return Error;
    return Ok;
}

// The userdata size cannot change once the class is locked, and negative sizes are refused.
Result setClassUserDataSize(HVM vm, Integer idx, Integer size) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Class || v.cls->locked || size < 0) return Error;
    v.cls->udsize = size;
    return Ok;
}

Result setInstanceUp(HVM vm, Integer idx, UserPointer p) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Instance) return Error;
    v.inst->up = p;
    return Ok;
}

Result getInstanceUp(HVM vm, Integer idx, UserPointer* p, TypeTag tag, bool throwError) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Instance) {
        if (throwError) vm->raise("the object is not a class instance");
        return Error;
    }
    // A zero tag skips the check. Otherwise the class chain is searched upward, so an instance of
    // a derived class matches a tag set on any of its bases.
    if (tag) {
        bool ok = false;
        for (Class* c = v.inst->cls; c; c = c->base)
            if (c->typetag == tag) {
                ok = true;
                break;
            }
        if (!ok) {
            if (throwError) vm->raise("invalid type tag");
            return Error;
        }
    }
    *p = v.inst->up;
    return Ok;
}

// Instances, classes and userdata each keep their own hook. Any other type fails.
Result setReleaseHook(HVM vm, Integer idx, ReleaseHook hook) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Instance) v.inst->hook = hook;
    else if (v.type == ObjectType::Class) v.cls->hook = hook;
    else if (v.type == ObjectType::UserData) v.ud->hook = hook;
    else return Error;
    return Ok;
}

ReleaseHook getReleaseHook(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Instance) return v.inst->hook;
    if (v.type == ObjectType::Class) return v.cls->hook;
    if (v.type == ObjectType::UserData) return v.ud->hook;
    return nullptr;
}

Result getClass(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Instance) return Error;
    vm->push(Value(v.inst->cls));
    return Ok;
}

Result getBase(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::Class) return Error;
    vm->push(v.cls->base ? Value(v.cls->base) : Value());
    return Ok;
}

// Both operands are left on the stack.
bool instanceOf(HVM vm) {
    const Value& a = vm->at(-2);
    const Value& b = vm->at(-1);
    return a.type == ObjectType::Instance && b.type == ObjectType::Class && a.inst->instanceOf(b.cls);
}

static ClassMember* memberOf(Class* c, const Value& key) {
    TableNode* n = c->members->find(key);
    if (!n) return nullptr;
    // The member entry's value encodes whether it is a field or a method, and its index in that
    // vector.
    Integer enc = n->val.i;
    return memberIsField(enc) ? &c->fields[memberIndex(enc)] : &c->methods[memberIndex(enc)];
}

Result setAttributes(HVM vm, Integer idx) {
    Value c = vm->at(idx);
    Value key = vm->at(-2), val = vm->at(-1);
    pop(vm, 2);
    if (c.type != ObjectType::Class) return Error;
    Value old;
    // A null key targets the class's own attributes. Any other key must name an existing member.
    if (key.isNull()) {
        old = c.cls->attrs;
        c.cls->attrs = val;
    } else {
        ClassMember* m = memberOf(c.cls, key);
        if (!m) {
            vm->raise("wrong index");
            return Error;
        }
        old = m->attrs;
        m->attrs = val;
    }
    // The previous attributes are pushed, so the caller can restore them.
    vm->push(old);
    return Ok;
}

Result getAttributes(HVM vm, Integer idx) {
    Value c = vm->at(idx);
    Value key = vm->at(-1);
    pop(vm, 1);
    if (c.type != ObjectType::Class) return Error;
    if (key.isNull()) {
        vm->push(c.cls->attrs);
        return Ok;
    }
    ClassMember* m = memberOf(c.cls, key);
    if (!m) {
        vm->raise("wrong index");
        return Error;
    }
    vm->push(m->attrs);
    return Ok;
}

// The handle is the encoded member value. getByHandle and setByHandle decode it directly, without
// a name lookup.
Result getMemberHandle(HVM vm, Integer idx, Integer* handle) {
    Value c = vm->at(idx);
    Value key = vm->at(-1);
    pop(vm, 1);
    if (c.type != ObjectType::Class) return Error;
    TableNode* n = c.cls->members->find(key);
    if (!n) {
        vm->raise("wrong index");
        return Error;
    }
    *handle = n->val.i;
    return Ok;
}

Result getByHandle(HVM vm, Integer idx, Integer handle) {
    const Value& v = vm->at(idx);
    if (v.type == ObjectType::Instance) {
        Instance* in = v.inst;
        // For an instance, fields are read from its own values and methods from its class. An
        // index out of range fails without a message.
        if (memberIsField(handle)) {
            if (memberIndex(handle) >= in->nvalues) return Error;
            vm->push(in->values[memberIndex(handle)]);
        } else {
            if (memberIndex(handle) >= in->cls->methods.size()) return Error;
            vm->push(in->cls->methods[memberIndex(handle)].val);
        }
        return Ok;
    }
    if (v.type == ObjectType::Class) {
        Class* c = v.cls;
        auto& vec = memberIsField(handle) ? c->fields : c->methods;
        if (memberIndex(handle) >= vec.size()) return Error;
        vm->push(vec[memberIndex(handle)].val);
        return Ok;
    }
    return Error;
}

Result setByHandle(HVM vm, Integer idx, Integer handle) {
    Value self = vm->at(idx);
    Value val = vm->at(-1);
    pop(vm, 1);
    // Through an instance, only fields can be set; a method handle falls through to Error. Through
    // a class, a handle sets the field's class-level value or the method itself.
    if (self.type == ObjectType::Instance && memberIsField(handle) && memberIndex(handle) < self.inst->nvalues) {
        self.inst->values[memberIndex(handle)] = val;
        return Ok;
    }
    if (self.type == ObjectType::Class) {
        Class* c = self.cls;
        auto& vec = memberIsField(handle) ? c->fields : c->methods;
        if (memberIndex(handle) >= vec.size()) return Error;
        vec[memberIndex(handle)].val = val;
        return Ok;
    }
    return Error;
}

// ----------------------------------------------------------------------------------------------
// functions and calls
// ----------------------------------------------------------------------------------------------
Result setParamsCheck(HVM vm, Integer nparams, const char* typemask) {
    // Works on the native closure at the top of the stack, which is not popped.
    Value& v = vm->at(-1);
    if (v.type != ObjectType::NativeClosure) return Error;
    v.nc->nparamscheck = nparams;
    if (typemask) {
        if (!compileTypeMask(typemask, v.nc->typecheck)) {
            v.nc->typecheck.clear();
            vm->raise("invalid typemask");
            return Error;
        }
        // When the mask compiles to fewer entries than a positive nparams, the rest are padded
        // with MaskAny. For nparams 3 and a two-entry mask, the third parameter accepts any type.
        if (nparams != 0 && nparams > 0 && v.nc->typecheck.size() < size_t(nparams))
            v.nc->typecheck.resize(size_t(nparams), MaskAny);
    } else {
        v.nc->typecheck.clear();
    }
    return Ok;
}

// The name is interned into a new string value.
Result setNativeClosureName(HVM vm, Integer idx, const char* name) {
    Value& v = vm->at(idx);
    if (v.type != ObjectType::NativeClosure) return Error;
    v.nc->name = makeString(vm->ss, name);
    return Ok;
}

Result setFreeVariable(HVM vm, Integer idx, Integer n) {
    Value f = vm->at(idx);
    Value val = vm->at(-1);
    pop(vm, 1);
    if (f.type == ObjectType::NativeClosure && n >= 0 && n < Integer(f.nc->nouters)) {
        f.nc->outers[n] = val;
        return Ok;
    }
    if (f.type == ObjectType::Closure && n >= 0 && n < Integer(f.c->nouters)) {
        // For a script closure, the value is written through the outer's pointer; the outer object
        // itself is not replaced.
        Outer* o = f.c->outers[n].outer;
        *o->valptr = val;
        return Ok;
    }
    return Error;
}

Result getFreeVariable(HVM vm, Integer idx, Integer n) {
    const Value& f = vm->at(idx);
    if (f.type == ObjectType::NativeClosure && n >= 0 && n < Integer(f.nc->nouters)) {
        Value v = f.nc->outers[n];
        vm->push(v);
        return Ok;
    }
    if (f.type == ObjectType::Closure && n >= 0 && n < Integer(f.c->nouters)) {
        Value v = *f.c->outers[n].outer->valptr;
        vm->push(v);
        return Ok;
    }
    return Error;
}

Result bindEnv(HVM vm, Integer idx) {
    Value f = vm->at(idx);
    Value env = vm->at(-1);
    pop(vm, 1);
    // The environment must be a reference, and strings are refused.
    if (!env.isRef() || env.type == ObjectType::String) {
        vm->raise("invalid environment");
        return Error;
    }
    // The environment is held through a weak reference, so a bound closure does not keep its
    // environment alive.
    WeakRefObj* w = vm->ss->weakRefOf(env.o);
    if (f.type == ObjectType::Closure) {
        Closure* src = f.c;
        Closure* c = vm->ss->newClosure(src->proto, src->root);
        Value cv(c);
        // The bound copy takes the outers and the default parameter values, which follow them in
        // the same array. The original closure is left unchanged, and the copy is pushed.
        for (uint32_t i = 0; i < src->nouters + src->ndefaults; ++i) c->outers[i] = src->outers[i];
        if (src->base) {
            c->base = src->base;
            addref(c->base);
        }
        c->env = w;
        addref(w);
        vm->push(cv);
        return Ok;
    }
    if (f.type == ObjectType::NativeClosure) {
        NativeClosure* src = f.nc;
        // The native copy also carries over the parameter checks and the name, so it validates its
        // calls like the original.
        NativeClosure* c = vm->ss->newNativeClosure(src->fn, src->nouters);
        Value cv(c);
        for (uint32_t i = 0; i < src->nouters; ++i) c->outers[i] = src->outers[i];
        c->nparamscheck = src->nparamscheck;
        c->typecheck = src->typecheck;
        c->name = src->name;
        c->env = w;
        addref(w);
        vm->push(cv);
        return Ok;
    }
    vm->raise("the object is not a closure");
    return Error;
}

Result setClosureRoot(HVM vm, Integer idx) {
    Value f = vm->at(idx);
    Value r = vm->at(-1);
    // On a type mismatch the new root stays on the stack.
    if (f.type != ObjectType::Closure || r.type != ObjectType::Table) return Error;
    pop(vm, 1);
    Table* old = f.c->root;
    f.c->root = r.t;
    // The new root gains a reference before the old one loses its own, so setting the same root
    // again does not free it.
    addref(r.t);
    if (old) decref(old);
    return Ok;
}

Result getClosureRoot(HVM vm, Integer idx) {
    const Value& f = vm->at(idx);
    if (f.type != ObjectType::Closure) return Error;
    vm->push(f.c->root ? Value(f.c->root) : Value());
    return Ok;
}

Result call(HVM vm, Integer nparams, bool retval, bool raiseError) {
    // nparams counts 'this', so it must be at least 1, and the function must sit just below the
    // arguments within the frame.
    if (nparams < 1 || Integer(vm->top) - Integer(vm->frameBase()) < nparams + 1) {
        vm->raise("not enough values on the stack");
        return Error;
    }
    uint32_t argBase = vm->top - uint32_t(nparams);
    Value func = vm->stack[argBase - 1];
    Value res;
    bool ok = vm->call(func, argBase, uint32_t(nparams), res, raiseError);
    // If the call suspended this thread, the stack is left as it is so the thread can be resumed
    // later.
    if (ok && vm->state == VMState::Suspended && !vm->frames.empty()) {
        if (retval) vm->push(res);
        return Ok;
    }
    // The arguments are removed but the function's slot at argBase - 1 stays on the stack, with
    // the result pushed above it.
    vm->settop(argBase);
    if (!ok) return Error;
    if (retval) vm->push(res);
    return Ok;
}

Result resumeGenerator(HVM vm, bool retval, bool raiseError) {
    Value g = vm->at(-1);
    if (g.type != ObjectType::Generator) {
        vm->raise("only generators can be resumed");
        return Error;
    }
    // Native nesting is capped at 200 before the generator is resumed.
    if (vm->nestedCalls >= 200) {
        vm->raise("native stack overflow");
        return Error;
    }
    // The top is restored after execution, so only the result is added and the generator stays on
    // the stack.
    uint32_t savedTop = vm->top;
    if (!vm->resumeGenerator(g.gen, -1, FRAME_ROOT)) return Error;
    Value res;
    bool ok = vm->execute(uint32_t(vm->frames.size() - 1), raiseError, res);
    vm->settop(savedTop);
    if (!ok) return Error;
    if (retval) vm->push(res);
    return Ok;
}

Result wakeupVM(HVM vm, bool resumedRet, bool retval, bool raiseError, bool throwError) {
    Value wv;
    // With resumedRet, the top value is popped and handed to the suspended thread as its wake-up
    // value; otherwise a null is handed over.
    if (resumedRet) {
        wv = vm->topValue();
        vm->pop();
    }
    Value res;
    if (!vm->wakeup(wv, res, raiseError, throwError)) return Error;
    if (retval) vm->push(res);
    return Ok;
}

// The main thread is refused with an error. Every other thread gets a distinct result code that is
// neither Ok nor Error.
Result suspendVM(HVM vm) {
    if (vm == vm->ss->mainVM) {
        vm->raise("cannot suspend the main thread");
        return Error;
    }
    return -666;
}

VMState getVMState(HVM vm) { return vm->state; }

Result getCallee(HVM vm, Integer level) {
    if (level < 0 || size_t(level) >= vm->frames.size()) {
        vm->raise("invalid level");
        return Error;
    }
    // Level 0 is the running frame, and higher levels go toward the caller.
    vm->push(vm->frames[vm->frames.size() - 1 - size_t(level)].func);
    return Ok;
}

// Only lastError is set and Error is returned; nothing is raised here.
Result throwError(HVM vm, const char* message) {
    vm->lastError = makeString(vm->ss, message);
    return Error;
}

// The value on top of the stack is popped and becomes the error.
Result throwObject(HVM vm) {
    vm->lastError = vm->topValue();
    vm->pop();
    return Error;
}

void getLastError(HVM vm) { vm->push(vm->lastError); }
void resetError(HVM vm) { vm->lastError.setNull(); }
// The handler is taken from the top of the stack and popped.
void setErrorHandler(HVM vm) {
    vm->errorHandler = vm->topValue();
    vm->pop();
}
void setDebugHook(HVM vm) {
    vm->debugHook = vm->topValue();
    // Only this thread's cached hook flag is refreshed, which must happen before the value is
    // popped from its stack.
    vm->refreshHooked();
    vm->pop();
}
void setNativeDebugHook(HVM vm, NativeDebugHook hook) {
    SharedState* ss = vm->ss;
    // The native hook belongs to the whole shared state, so the loop below refreshes every thread,
    // not only the caller.
    ss->nativeDebugHook = hook;
    // every thread caches whether a hook is set
    for (GCObject* g = ss->gcHead.gcNext; g != &ss->gcHead; g = g->gcNext)
        if (g->otype == ObjectType::Thread) static_cast<VM*>(g)->refreshHooked();
}

// Level 0 is the running frame. Missing names are reported as "unknown". Native frames report the
// source "NATIVE" and line -1.
Result stackInfos(HVM vm, Integer level, StackInfo* info) {
    if (level < 0 || size_t(level) >= vm->frames.size()) return Error;
    size_t idx = vm->frames.size() - 1 - size_t(level);
    const CallFrame& f = vm->frames[idx];
    if (f.func.type == ObjectType::Closure) {
        FuncProto* p = f.func.c->proto;
        info->function = p->name.type == ObjectType::String ? p->name.s->data : "unknown";
        info->source = p->source.type == ObjectType::String ? p->source.s->data : "unknown";
        info->line = vm->frameLine(idx);
    } else {
        NativeClosure* nc = f.func.nc;
        info->function = nc->name.type == ObjectType::String ? nc->name.s->data : "unknown";
        info->source = "NATIVE";
        info->line = -1;
    }
    return Ok;
}

const char* getLocal(HVM vm, Integer level, Integer idx) {
    if (level < 0 || size_t(level) >= vm->frames.size()) return nullptr;
    size_t fi = vm->frames.size() - 1 - size_t(level);
    const CallFrame& f = vm->frames[fi];
    if (f.func.type != ObjectType::Closure) return nullptr;
    FuncProto* p = f.func.c->proto;
    // The pc is stepped back by one unless it is already 0. A local counts as live when its start
    // and end pcs enclose that pc.
    uint32_t pc = p->plainPc(f.ip);
    if (pc > 0) --pc;
    for (const LocalVarInfo& li : p->locals) {
        // idx counts only the live locals, in declaration order. The value is pushed and its name
        // returned; null means there is no such local.
        if (li.startPc <= pc && li.endPc >= pc) {
            if (idx == 0) {
                Value v = vm->stack[f.base + li.reg];
                vm->push(v);
                return li.name.s->data;
            }
            --idx;
        }
    }
    return nullptr;
}

// ----------------------------------------------------------------------------------------------
// references
// ----------------------------------------------------------------------------------------------
Result getStackObject(HVM vm, Integer idx, Object* obj) {
    // Type and raw payload are copied without taking a reference; addRef does that.
    const Value& v = vm->at(idx);
    obj->type = v.type;
    obj->value.integer = v.i;
    return Ok;
}

void resetObject(Object* obj) {
    obj->type = ObjectType::Null;
    obj->value.integer = 0;
}

void addRef(HVM vm, Object* obj) {
    (void)vm;
    // Non-reference types and null references are ignored.
    if (isRefType(obj->type) && obj->value.ref) addref(obj->value.ref);
}

bool release(HVM vm, Object* obj) {
    (void)vm;
    if (!isRefType(obj->type) || !obj->value.ref) return true;
    // The count is read before decref. When this was the last reference, the object is reset to
    // null and true is returned; true is also returned when there was nothing to release.
    bool last = obj->value.ref->refs == 1;
    decref(obj->value.ref);
    if (last) resetObject(obj);
    return last;
}

Integer getRefCount(HVM vm, const Object* obj) {
    (void)vm;
    if (!isRefType(obj->type) || !obj->value.ref) return 0;
    return obj->value.ref->refs;
}

// A value that is not a reference is pushed as it is instead of being wrapped.
void weakRef(HVM vm, Integer idx) {
    Value v = vm->at(idx);
    if (!v.isRef()) {
        vm->push(v);
        return;
    }
    vm->push(Value(vm->ss->weakRefOf(v.o)));
}

// Whatever the weak reference currently yields is pushed.
Result getWeakRefValue(HVM vm, Integer idx) {
    const Value& v = vm->at(idx);
    if (v.type != ObjectType::WeakRef) return Error;
    Value t = v.w->get();
    vm->push(t);
    return Ok;
}

bool objectToBool(const Object* obj) { return isTrue(fromObject(*obj)); }
// Only numbers convert; bools and every other type give 0, unlike getInteger, which turns bools
// into 0 or 1.
Integer objectToInteger(const Object* obj) {
    if (obj->type == ObjectType::Integer) return obj->value.integer;
    if (obj->type == ObjectType::Float) return floatToInteger(obj->value.real);
    return 0;
}
Float objectToFloat(const Object* obj) {
    if (obj->type == ObjectType::Float) return obj->value.real;
    if (obj->type == ObjectType::Integer) return Float(obj->value.integer);
    return 0;
}
// Null is returned for anything that is not a string. The pointer refers to the string object's
// own buffer.
const char* objectToString(const Object* obj) {
    if (obj->type != ObjectType::String || !obj->value.ref) return nullptr;
    return static_cast<String*>(obj->value.ref)->data;
}

Integer collectGarbage(HVM vm) { return collectGarbage(vm->ss, vm, nullptr); }

// The collector is given an array to fill with the unreachable objects it finds.
Result resurrectUnreachable(HVM vm) {
    Array* a = vm->ss->newArray(0);
    Value av(a);
    // The array is pushed only when the collector returns a non-zero count; otherwise null is
    // pushed.
    Integer n = collectGarbage(vm->ss, vm, a);
    vm->push(n ? av : Value());
    return Ok;
}

}  // namespace Squirrel
