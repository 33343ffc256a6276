// Core operations of the virtual machine: indexing, arithmetic, comparisons, conversions,
// calls and the interpreter loop.
#include "VM.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace Squirrel {

namespace {
// Upper bound on interpreter invocations nested through `call`, checked against `nestedCalls`
// before a script closure starts its own `execute`.
constexpr int kMaxNestedCalls = 200;
// Hard cap on stack slots (2^22); `growStack` refuses any request above it with a stack overflow
// error.
constexpr uint32_t kMaxStackSlots = 1u << 22;
// Spare slots kept above a frame's top. Natives and `callWith` can then push a few values without
// growing the stack. Each frame start ensures `top + 32` fits within the capacity.
constexpr uint32_t kStackSlack = 32;
// A native returns this value to suspend the VM; `callNative` then takes `suspendValue` as the
// result.
constexpr Integer kSuspendFlag = -666;
// A native returns this value to ask to be replaced by a call of the closure left in its `this`
// slot, with its remaining arguments.
constexpr Integer kTailCallFlag = -777;
}  // namespace

// ----------------------------------------------------------------------------------------------
// formatting
// ----------------------------------------------------------------------------------------------
// Decimal digits of an integer into buf (at least 21 bytes); returns the length.
static size_t integerText(char* buf, Integer v) {
    // Digits are produced from the last one backwards into the end of `tmp`. The magnitude is
    // negated in unsigned arithmetic, so the most negative value works: its magnitude,
    // 9223372036854775808, fits in `uint64_t`. Example: -42 gives `u` 42, the digits '2' then '4',
    // then '-', so the output is "-42" with `n` 3. No terminating NUL is written.
    char tmp[24];
    char* p = tmp + sizeof tmp;
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    size_t n = size_t(tmp + sizeof tmp - p);
    std::memcpy(buf, p, n);
    return n;
}

// `%g` keeps six significant digits, so 1.0/3 prints "0.333333" and 1e20 prints "1e+20".
// `snprintf` returns the untruncated length; it is clipped to `size - 1` so callers never read
// past what was written, and an encoding error gives 0.
static size_t floatText(char* buf, size_t size, Float f) {
    int n = std::snprintf(buf, size, "%g", double(f));
    return n < 0 ? 0 : size_t(n) < size ? size_t(n) : size - 1;
}

// The length comes back from `integerText`, so no terminator is needed in `buf`.
void formatInteger(std::string& out, Integer v) {
    char buf[32];
    out.append(buf, integerText(buf, v));
}

void formatFloat(std::string& out, Float f) {
    char buf[64];
    out.append(buf, floatText(buf, sizeof buf, f));
}

namespace {
// The text of a value that converts to a string without running script code (no _tostring).
struct PlainText {
    // Points into `buf`, to a string literal, or into the String's own bytes. In the last case the
    // String must outlive every use of `p`.
    const char* p = nullptr;
    size_t n = 0;
    // 64 bytes holds any integer (at most 20 characters) and any `%g` rendering.
    char buf[64];

    // Returns false for every other type and leaves `p` null; the caller must then convert through
    // `toString`, which may run `_tostring`.
    bool set(const Value& v) {
        switch (v.type) {
        case ObjectType::String: p = v.s->data; n = v.s->len; return true;
        case ObjectType::Integer: n = integerText(buf, v.i); p = buf; return true;
        case ObjectType::Float: n = floatText(buf, sizeof buf, v.f); p = buf; return true;
        case ObjectType::Bool: p = v.b ? "true" : "false"; n = v.b ? 4 : 5; return true;
        case ObjectType::Null: p = "null"; n = 4; return true;
        default: return false;
        }
    }
};
}  // namespace

// Short text for error messages. Strings are measured with `strlen`, so they stop at the first
// NUL, and are cut to 50 bytes. Floats get 14 significant digits. Every other type is shown by its
// type name.
std::string printableKey(const Value& v) {
    char buf[64];
    switch (v.type) {
    case ObjectType::String: {
        std::string s(v.s->data, std::strlen(v.s->data));
        if (s.size() > 50) s.resize(50);
        return s;
    }
    case ObjectType::Integer: std::snprintf(buf, sizeof buf, "%" PRId64, v.i); return buf;
    case ObjectType::Float: std::snprintf(buf, sizeof buf, "%.14g", double(v.f)); return buf;
    default: return typeNameOf(v.type);
    }
}

// ----------------------------------------------------------------------------------------------
// stack
// ----------------------------------------------------------------------------------------------

bool VM::growStack(uint32_t needed) {
    // The capacity starts at 64, or at the current capacity, and doubles until it holds `needed`,
    // clamped to the hard cap. Example: capacity 64 and `needed` 200 go through 128 to 256.
    if (needed > kMaxStackSlots) return raise("stack overflow");
    uint32_t newCap = stackCap ? stackCap : 64;
    while (newCap < needed) newCap *= 2;
    if (newCap > kMaxStackSlots) newCap = kMaxStackSlots;
    Value* ns = static_cast<Value*>(ss->alloc(sizeof(Value) * newCap));
    // The old slots are moved bytewise and their block is released without running destructors:
    // the references they held now belong to the copies in the new block.
    if (stackCap) std::memcpy(static_cast<void*>(ns), stack, sizeof(Value) * stackCap);
    // Every slot above the old capacity starts as null, which `settop` relies on when it raises
    // `top` without writing.
    for (uint32_t i = stackCap; i < newCap; ++i) new (&ns[i]) Value();
    if (stack) ss->dealloc(stack, sizeof(Value) * stackCap);
    stack = ns;
    stackCap = newCap;
    // Open outers address their variable by raw pointer into the stack. Each is re-pointed at the
    // new block here; otherwise it would keep reading the freed one.
    for (Outer* o = openOuters; o; o = o->nextOpen) o->valptr = &stack[o->stackIdx];
    return true;
}

// Keeps the rule that every slot above `top` is null. Raising `top` only makes sure the slots
// exist, since they are already null. Lowering it nulls each dropped slot so the values it held
// are released.
void VM::settop(uint32_t newTop) {
    if (newTop > top) {
        ensureStack(newTop);
    } else {
        while (top > newTop) stack[--top].setNull();
    }
    top = newTop;
}

// ----------------------------------------------------------------------------------------------
// errors
// ----------------------------------------------------------------------------------------------
bool VM::raise(const char* fmt, ...) {
    // Formats into a 512-byte buffer, truncating longer messages, and stores the text in
    // `lastError`. The function always returns false, so callers can write `return raise(...)` to
    // fail with the message.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) n = 0;
    // `vsnprintf` reports the length it would have needed. It is clamped to what the buffer
    // actually holds, so `makeString` does not read past `buf`.
    if (size_t(n) >= sizeof buf) n = int(sizeof buf) - 1;
    lastError = makeString(ss, buf, size_t(n));
    return false;
}

bool VM::raiseIndexError(const Value& key) {
    return raise("the index '%s' does not exist", printableKey(key).c_str());
}

bool VM::raiseArithError(char op, const Value& a, const Value& b) {
    return raise("arith op %c on between '%s' and '%s'", op, typeNameOf(a.type), typeNameOf(b.type));
}

// Operands with a printable form (strings, numbers) are shown by value, the rest by type name.
bool VM::raiseCompareError(const Value& a, const Value& b) {
    return raise("comparison between '%s' and '%s'", printableKey(a).c_str(), printableKey(b).c_str());
}

// Joins the names of the set bits among bits 0 to 17 with '|'. The `names` table is indexed by bit
// position. Example: a mask with only bits 1 and 2 set gives "integer|float". Bits 8, 9 and 13 all
// print "function".
std::string typeMaskString(uint32_t mask) {
    std::string s;
    for (int bit = 0; bit < 18; ++bit) {
        if (!(mask & (1u << bit))) continue;
        static const char* names[] = {"null",     "integer",  "float",       "bool",    "string",
                                      "table",    "array",    "userdata",    "function", "function",
                                      "generator", "userpointer", "thread",  "function", "class",
                                      "instance", "weakref",  "outer"};
        if (!s.empty()) s += '|';
        s += names[bit];
    }
    return s;
}

// Gives each type its single mask bit. `callNative` ANDs this with a parameter's allowed mask to
// test the argument's type.
uint32_t typeBit(ObjectType t) {
    switch (t) {
    case ObjectType::Null: return MaskNull;
    case ObjectType::Integer: return MaskInteger;
    case ObjectType::Float: return MaskFloat;
    case ObjectType::Bool: return MaskBool;
    case ObjectType::String: return MaskString;
    case ObjectType::Table: return MaskTable;
    case ObjectType::Array: return MaskArray;
    case ObjectType::UserData: return MaskUserData;
    case ObjectType::Closure: return MaskClosure;
    case ObjectType::NativeClosure: return MaskNativeClosure;
    case ObjectType::Generator: return MaskGenerator;
    case ObjectType::UserPointer: return MaskUserPointer;
    case ObjectType::Thread: return MaskThread;
    case ObjectType::FuncProto: return MaskFuncProto;
    case ObjectType::Class: return MaskClass;
    case ObjectType::Instance: return MaskInstance;
    case ObjectType::WeakRef: return MaskWeakRef;
    case ObjectType::Outer: return MaskOuter;
    }
    return 0;
}

bool VM::raiseParamTypeError(Integer param, uint32_t mask, ObjectType got) {
    return raise("parameter %d has an invalid type '%s' ; expected: '%s'", int(param), typeNameOf(got),
                 typeMaskString(mask).c_str());
}

// ----------------------------------------------------------------------------------------------
// helpers
// ----------------------------------------------------------------------------------------------
Table* VM::currentRoot() {
    // Walks the frames from the innermost outwards and takes the root table of the first script
    // closure, skipping native frames. With no script frame on the stack it falls back to the VM's
    // root, or to null when that root is not a table.
    for (size_t i = frames.size(); i-- > 0;) {
        const Value& f = frames[i].func;
        if (f.type == ObjectType::Closure) return f.c->root;
    }
    return root.type == ObjectType::Table ? root.t : nullptr;
}

// Integers, floats and bools share the number delegate, and script and native closures share one.
// Only a slot that currently holds a table is returned, so callers can use `->t` on the result
// without another type check.
Value* VM::defaultDelegate(ObjectType t) {
    Value* v = nullptr;
    switch (t) {
    case ObjectType::Table: v = &ss->tableDelegate; break;
    case ObjectType::Array: v = &ss->arrayDelegate; break;
    case ObjectType::String: v = &ss->stringDelegate; break;
    case ObjectType::Integer:
    case ObjectType::Float:
    case ObjectType::Bool: v = &ss->numberDelegate; break;
    case ObjectType::Closure:
    case ObjectType::NativeClosure: v = &ss->closureDelegate; break;
    case ObjectType::Generator: v = &ss->generatorDelegate; break;
    case ObjectType::Thread: v = &ss->threadDelegate; break;
    case ObjectType::Class: v = &ss->classDelegate; break;
    case ObjectType::Instance: v = &ss->instanceDelegate; break;
    case ObjectType::WeakRef: v = &ss->weakrefDelegate; break;
    default: return nullptr;
    }
    return v->type == ObjectType::Table ? v : nullptr;
}

// Tables and userdata look the metamethod's name up in their delegate table. Instances read the
// slot their class keeps for that metamethod, and an empty slot counts as absent. Every other type
// has no metamethods here and yields false.
bool VM::getDelegateMethod(const Value& self, int mm, Value& out) {
    switch (self.type) {
    case ObjectType::Table:
        if (self.t->delegate) return self.t->delegate->get(ss->metaNames[mm], out);
        return false;
    case ObjectType::UserData:
        if (self.ud->delegate) return self.ud->delegate->get(ss->metaNames[mm], out);
        return false;
    case ObjectType::Instance:
        if (self.inst->cls->metamethods[mm].isNull()) return false;
        out = self.inst->cls->metamethods[mm];
        return true;
    default: return false;
    }
}

bool VM::callWith(const Value& func, const Value& self, int nargs, const Value* args, Value& result,
                  bool raiseError) {
    // `self` and the arguments are pushed above the current top, and the stack is put back to
    // `base` whether or not the call succeeds, so the caller's registers are unaffected.
    uint32_t base = top;
    if (!ensureStack(top + uint32_t(nargs) + 1 + kStackSlack)) return false;
    stack[top++] = self;
    for (int i = 0; i < nargs; ++i) stack[top++] = args[i];
    // `self` travels as argument 0, hence `nargs + 1`.
    bool ok = call(func, base, uint32_t(nargs + 1), result, raiseError);
    settop(base);
    return ok;
}

// Metamethods never trigger the error handler themselves; a failure only sets `lastError` for the
// caller to deal with.
bool VM::callMetaMethod(const Value& func, const Value& self, int nargs, const Value* args, Value& out) {
    return callWith(func, self, nargs, args, out, false);
}

// ----------------------------------------------------------------------------------------------
// get / set / newslot / delete
// ----------------------------------------------------------------------------------------------
int VM::callGetMeta(const Value& mm, const Value& self, const Value& key, Value& out) {
    // Returns 1 when `_get` produced a value. Returns 0 when it threw null, which means no such
    // index. Returns -1 for any other error, with `lastError` set.
    Value res;
    if (callWith(mm, self, 1, &key, res, false)) {
        out = std::move(res);
        return 1;
    }
    if (lastError.isNull()) return 0;  // throwing null means "no such index"
    return -1;
}

int VM::getDelegated(const Value& self, Table* delegate, const Value& key, Value& out) {
    // The depth counter stops cycles of delegates that delegate to each other. Past 200 levels the
    // key is treated as not found rather than as an error.
    if (++delegateDepth > 200) {
        --delegateDepth;
        return 0;
    }
    Value d(delegate);
    // The key is first looked up in the delegate with full lookup, so the delegate's own delegates
    // and the table default delegate are searched too. Only if that finds nothing is the
    // delegate's `_get` called, and it receives the object that was indexed, not the delegate.
    int r = getImpl(d, key, out, 0);
    if (r == 0) {
        Value mm;
        if (delegate->get(ss->metaNames[MM_GET], mm)) r = callGetMeta(mm, self, key, out);
    }
    --delegateDepth;
    return r;
}

// Returns 1 when found, 0 when not found and -1 on an error raised by a metamethod. The search
// order is: the object's own storage; then, unless `GET_RAW`, its delegate chain or its class's
// `_get`; then the per-type default delegate; and finally, with `GET_ROOT_FALLBACK`, the current
// root table.
int VM::getImpl(const Value& self, const Value& key, Value& out, int flags) {
    switch (self.type) {
    case ObjectType::Table:
        if (self.t->get(key, out)) return 1;
        break;
    case ObjectType::Array:
        if (key.isNumeric()) {
            Integer i = key.toInteger();
            // An out-of-range numeric index ends the search at once, so delegates are never asked
            // about numeric keys on arrays. Only non-numeric keys fall through to the array
            // default delegate.
            if (i >= 0 && i < Integer(self.a->size)) {
                const Value& v = self.a->data[i];
                // Weak references stored in an array are dereferenced on read, so the caller sees
                // the target, not the reference.
                if (v.type == ObjectType::WeakRef)
                    out = v.w->get();
                else
                    out = v;
                return 1;
            }
            return 0;
        }
        break;
    case ObjectType::Instance:
        if (self.inst->get(key, out)) return 1;
        break;
    case ObjectType::Class:
        if (self.cls->get(key, out)) return 1;
        break;
    case ObjectType::String:
        if (key.isNumeric()) {
            Integer i = key.toInteger();
            Integer len = self.s->len;
            // Negative indices count from the end: "abc"[-1] becomes index 2 and yields 99. Bytes
            // are read as `signed char`, so bytes of 0x80 and above come out negative.
            if (i < 0) i += len;
            if (i >= 0 && i < len) {
                out.setInteger(Integer((signed char)self.s->data[i]));
                return 1;
            }
            return 0;
        }
        break;
    default:
        break;
    }
    if (!(flags & GET_RAW)) {
        if (self.type == ObjectType::Table || self.type == ObjectType::UserData) {
            Table* d = self.type == ObjectType::Table ? self.t->delegate : self.ud->delegate;
            if (d) {
                int r = getDelegated(self, d, key, out);
                if (r != 0) return r;
            }
        } else if (self.type == ObjectType::Instance) {
            const Value& mm = self.inst->cls->metamethods[MM_GET];
            if (!mm.isNull()) {
                Value m(mm);
                int r = callGetMeta(m, self, key, out);
                if (r != 0) return r;
            }
        }
        Value* dd = defaultDelegate(self.type);
        if (dd && dd->t->get(key, out)) return 1;
    }
    // The root fallback applies even to raw lookups, since it is tested outside the `GET_RAW`
    // block.
    if (flags & GET_ROOT_FALLBACK) {
        Table* r = currentRoot();
        if (r && r->get(key, out)) return 1;
    }
    return 0;
}

bool VM::get(const Value& self, const Value& key, Value& out, int flags) {
    // Turns the three-way result into a bool. With `GET_NO_ERROR`, a miss clears `lastError` and
    // returns false, so a caller can tell a miss (null error) from a metamethod failure (error
    // set).
    int r = getImpl(self, key, out, flags);
    if (r == 1) return true;
    if (r == 0) {
        if (flags & GET_NO_ERROR) {
            lastError.setNull();
            return false;
        }
        return raiseIndexError(key);
    }
    return false;
}

// Same three-way result as `callGetMeta`. For tables and userdata it tries to update an existing
// slot in the delegate, then the delegate's own delegates, and only then the delegate's `_set`,
// which receives the object actually assigned to. Instances go straight to their class's `_set`.
int VM::setFallback(const Value& self, const Value& key, const Value& val) {
    switch (self.type) {
    case ObjectType::Table:
    case ObjectType::UserData: {
        Table* d = self.type == ObjectType::Table ? self.t->delegate : self.ud->delegate;
        if (!d) return 0;
        if (++delegateDepth > 200) {
            --delegateDepth;
            return 0;
        }
        int r = 0;
        if (d->set(key, val)) {
            r = 1;
        } else {
            Value dv(d);
            // Recurses down the chain with the delegate as the object; the shared depth counter
            // bounds the recursion.
            r = setFallback(dv, key, val);
        }
        if (r == 0) {
            Value mm;
            if (d->get(ss->metaNames[MM_SET], mm)) {
                Value args[2] = {key, val};
                Value res;
                if (callWith(mm, self, 2, args, res, false))
                    r = 1;
                else
                    r = lastError.isNull() ? 0 : -1;
            }
        }
        --delegateDepth;
        return r;
    }
    case ObjectType::Instance: {
        const Value& mmr = self.inst->cls->metamethods[MM_SET];
        if (mmr.isNull()) return 0;
        Value mm(mmr);
        Value args[2] = {key, val};
        Value res;
        if (callWith(mm, self, 2, args, res, false)) return 1;
        return lastError.isNull() ? 0 : -1;
    }
    default: return 0;
    }
}

// Assignment with `=` only updates what already exists. Tables and instances try their own slots
// first, and arrays need an in-range numeric index. Anything not stored directly goes through the
// delegate chain, then to the root table when `rootFallback` is set, and otherwise fails with an
// index error.
bool VM::set(const Value& self, const Value& key, const Value& val, bool rootFallback) {
    switch (self.type) {
    case ObjectType::Table:
        if (self.t->set(key, val)) return true;
        break;
    case ObjectType::Instance:
        if (self.inst->set(key, val)) return true;
        break;
    case ObjectType::Array: {
        if (!key.isNumeric())
            return raise("indexing %s with %s", typeNameOf(self.type), typeNameOf(key.type));
        Integer i = key.toInteger();
        if (i >= 0 && i < Integer(self.a->size)) {
            self.a->data[i] = val;
            return true;
        }
        return raiseIndexError(key);
    }
    // Userdata has no storage of its own, so assignment always goes through its delegate.
    case ObjectType::UserData:
        break;
    default:
        return raise("trying to set '%s'", typeNameOf(self.type));
    }
    int r = setFallback(self, key, val);
    if (r == 1) return true;
    // A metamethod error stops here, so a failing `_set` never falls through to the root table.
    if (r < 0) return false;
    if (rootFallback) {
        Table* rt = currentRoot();
        if (rt && rt->set(key, val)) return true;
    }
    return raiseIndexError(key);
}

// Implements the new-slot operator. On a table an existing key is overwritten without consulting
// `_newslot`. A new key goes to the delegate's `_newslot` when there is one; otherwise it is
// inserted after a budget check sized by the table's current node array. Null keys are refused for
// every type.
bool VM::newSlot(const Value& self, const Value& key, const Value& val, bool isStatic) {
    if (key.isNull()) return raise("null cannot be used as index");
    switch (self.type) {
    case ObjectType::Table: {
        Table* t = self.t;
        TableNode* n = t->find(key);
        if (n) {
            n->val = val;
            return true;
        }
        if (t->delegate) {
            Value mm;
            if (t->delegate->get(ss->metaNames[MM_NEWSLOT], mm)) {
                Value args[2] = {key, val};
                Value res;
                return callWith(mm, self, 2, args, res, false);
            }
        }
        if (ss->overBudget(sizeof(TableNode) * (t->mask + 1))) return raise("out of memory");
        t->newSlot(key, val);
        return true;
    }
    case ObjectType::Class:
        // `<-` adds the member directly: _newmember only sees declarations and newmember()
        if (!newMember(self, key, val, Value(), isStatic, true)) {
            // While the class is locked, any failure of `newMember` is reported with this fixed
            // message.
            if (self.cls->locked) return raise("trying to modify a class that has already been instantiated");
            return false;
        }
        return true;
    case ObjectType::Instance:
        return raise("class instances do not support the new slot operator");
    case ObjectType::UserData: {
        Value mm;
        if (getDelegateMethod(self, MM_NEWSLOT, mm)) {
            Value args[2] = {key, val};
            Value res;
            return callWith(mm, self, 2, args, res, false);
        }
        return raise("indexing %s with %s", typeNameOf(self.type), typeNameOf(key.type));
    }
    default:
        return raise("indexing %s with %s", typeNameOf(self.type), typeNameOf(key.type));
    }
}

// Compares String pointers, so only the very string objects stored in `metaNames` match. Returns
// -1 for non-string keys and for names that are not metamethods.
static int metaMethodIndex(SharedState* ss, const Value& key) {
    if (key.type != ObjectType::String) return -1;
    for (int i = 0; i < MM_COUNT; ++i)
        if (ss->metaNames[i].s == key.s) return i;
    return -1;
}

// `members` maps each key to an encoded index: `(idx << 1) | 1` for a field, and `idx << 1` for a
// method or static. Example: the third field is stored as 5 (2 << 1 | 1), and the second method as
// 2 (1 << 1). `raw` skips `_newmember`.
bool VM::newMember(const Value& clsv, const Value& key, const Value& val, const Value& attrs,
                   bool isStatic, bool raw) {
    if (clsv.type != ObjectType::Class) return raise("trying to add a member to a '%s'", typeNameOf(clsv.type));
    Class* c = clsv.cls;
    if (c->frozen) return raise("the class cannot be modified");
    // `_newmember` takes over a non-raw addition entirely. It gets the key, value, attributes and
    // static flag, and its return value is discarded.
    if (!raw && !c->metamethods[MM_NEWMEMBER].isNull()) {
        Value mm(c->metamethods[MM_NEWMEMBER]);
        Value args[4] = {key, val, attrs, Value(isStatic)};
        Value res;
        return callWith(mm, clsv, 4, args, res, false);
    }
    if (key.isNull()) return raise("null cannot be used as index");
    bool isMethod = val.type == ObjectType::Closure || val.type == ObjectType::NativeClosure;
    bool shared = isMethod || isStatic;
    // Plain fields cannot be added once the class is locked. Methods and statics are stored on the
    // class itself and can still be added.
    if (c->locked && !shared) return raise("trying to modify a class that has already been instantiated");
    TableNode* n = c->members->find(key);
    // Redefining an existing field replaces its default value, and its attributes when given,
    // keeping its index. The key stays a field even if the new value is a function.
    if (n && memberIsField(n->val.i)) {
        ClassMember& m = c->fields[memberIndex(n->val.i)];
        m.val = val;
        if (!attrs.isNull()) m.attrs = attrs;
        return true;
    }
    if (shared) {
        // A method named like a metamethod is stored only in the metamethod slot. It gets no entry
        // in `members`, so member lookups do not find it.
        int mmi = isMethod ? metaMethodIndex(ss, key) : -1;
        if (mmi >= 0) {
            c->metamethods[mmi] = val;
            return true;
        }
        Value theval = val;
        if (c->base && val.type == ObjectType::Closure) {
            // methods of a derived class know their base class
            Closure* src = val.c;
            Closure* cl = ss->newClosure(src->proto, src->root);
            theval = Value(cl);
            // Copies `nouters + ndefaults` entries of the outers array, and the copy shares the
            // source's environment. Only the copy gets `base`, so the closure that was passed in
            // is left unchanged.
            for (uint32_t i = 0; i < src->nouters + src->ndefaults; ++i) cl->outers[i] = src->outers[i];
            if (src->env) {
                cl->env = src->env;
                addref(cl->env);
            }
            cl->base = c->base;
            addref(cl->base);
        }
        // The key already names a method or static: its slot in `methods` is overwritten in place.
        if (n) {
            ClassMember& m = c->methods[memberIndex(n->val.i)];
            m.val = theval;
            if (!attrs.isNull()) m.attrs = attrs;
        } else {
            uint32_t idx = uint32_t(c->methods.size());
            c->members->newSlot(key, Value(Integer(idx) << 1));
            c->indexMember(key, Integer(idx) << 1);
            c->methods.push_back(ClassMember{theval, attrs});
            // `constructorIdx` lets `construct` and the call opcodes find the constructor without
            // a lookup. The name is compared by String pointer.
            if (key.type == ObjectType::String && key.s == ss->strConstructor.s) c->constructorIdx = int32_t(idx);
        }
        return true;
    }
    // A new field is appended; its encoded index has the low bit set.
    uint32_t idx = uint32_t(c->fields.size());
    c->members->newSlot(key, Value((Integer(idx) << 1) | 1));
    c->indexMember(key, (Integer(idx) << 1) | 1);
    c->fields.push_back(ClassMember{val, attrs});
    return true;
}

// A `_delslot` metamethod takes precedence for tables, instances and userdata, and its result
// becomes `out`. Without one, only tables can lose a slot: the removed value is returned, and a
// missing key is an index error.
bool VM::deleteSlot(const Value& self, const Value& key, Value& out) {
    switch (self.type) {
    case ObjectType::Table:
    case ObjectType::Instance:
    case ObjectType::UserData: {
        Value mm;
        if (getDelegateMethod(self, MM_DELSLOT, mm)) return callWith(mm, self, 1, &key, out, false);
        if (self.type == ObjectType::Table) {
            TableNode* n = self.t->find(key);
            if (!n) return raiseIndexError(key);
            out = n->val;
            self.t->remove(key);
            return true;
        }
        return raise("cannot delete a slot from %s", typeNameOf(self.type));
    }
    default:
        return raise("attempt to delete a slot from a %s", typeNameOf(self.type));
    }
}

bool VM::rawGet(const Value& self, const Value& key, Value& out) {
    // Raw lookup skips delegates and metamethods. The root fallback is not requested either, so
    // only the object's own storage counts.
    int r = getImpl(self, key, out, GET_RAW);
    if (r == 1) return true;
    return raise("the index doesn't exist");
}

// Raw stores bypass metamethods. On a table this creates or overwrites the slot. On an instance
// only existing members can be set. On a class it is a raw `newMember`, which skips `_newmember`.
// Arrays behave exactly like `set`: the index must be in range.
bool VM::rawSet(const Value& self, const Value& key, const Value& val) {
    switch (self.type) {
    case ObjectType::Table:
        if (key.isNull()) return raise("null cannot be used as index");
        self.t->newSlot(key, val);
        return true;
    case ObjectType::Instance:
        if (self.inst->set(key, val)) return true;
        return raiseIndexError(key);
    case ObjectType::Class:
        return newMember(self, key, val, Value(), false, true);
    case ObjectType::Array:
        return set(self, key, val, false);
    default:
        return raise("rawset works only on array/table/class and instance");
    }
}

// ----------------------------------------------------------------------------------------------
// arithmetic and comparisons
// ----------------------------------------------------------------------------------------------
static int arithMeta(char op) {
    // Every operator other than the four named ones maps to `_modulo`.
    switch (op) {
    case '+': return MM_ADD;
    case '-': return MM_SUB;
    case '*': return MM_MUL;
    case '/': return MM_DIV;
    default: return MM_MODULO;
    }
}

bool VM::arith(int op, const Value& a, const Value& b, Value& out) {
    // Integer operations are done in `uint64_t`, so overflow wraps instead of being undefined.
    // Example: the largest integer plus 1 gives the smallest.
    if (a.type == ObjectType::Integer && b.type == ObjectType::Integer) {
        uint64_t x = uint64_t(a.i), y = uint64_t(b.i);
        switch (op) {
        case '+': out.setInteger(Integer(x + y)); return true;
        case '-': out.setInteger(Integer(x - y)); return true;
        case '*': out.setInteger(Integer(x * y)); return true;
        case '/':
            if (b.i == 0) return raise("division by zero");
            // Dividing the smallest integer by -1 overflows in signed arithmetic. Negating in
            // unsigned gives the wrapped result, the smallest integer itself, and any `% -1` is 0.
            if (b.i == -1) {
                out.setInteger(Integer(0 - x));
                return true;
            }
            out.setInteger(a.i / b.i);
            return true;
        default:
            if (b.i == 0) return raise("division by zero");
            if (b.i == -1) {
                out.setInteger(0);
                return true;
            }
            out.setInteger(a.i % b.i);
            return true;
        }
    }
    // Mixed integer and float operands are computed as floats. Float division or modulo by zero
    // gives inf or NaN, not an error.
    if (a.isNumeric() && b.isNumeric()) {
        Float x = a.toFloat(), y = b.toFloat();
        switch (op) {
        case '+': out.setFloat(x + y); return true;
        case '-': out.setFloat(x - y); return true;
        case '*': out.setFloat(x * y); return true;
        case '/': out.setFloat(x / y); return true;
        default: out.setFloat(std::fmod(x, y)); return true;
        }
    }
    // A string on either side turns `+` into concatenation, so `1 + "a"` gives "1a".
    if (op == '+' && (a.type == ObjectType::String || b.type == ObjectType::String)) return concat(a, b, out);
    // Only the left operand's metamethod is consulted; the right operand is passed as its single
    // argument.
    if (a.type == ObjectType::Table || a.type == ObjectType::Instance || a.type == ObjectType::UserData) {
        Value mm;
        if (getDelegateMethod(a, arithMeta(char(op)), mm)) {
            Value self(a), other(b);
            return callWith(mm, self, 1, &other, out, false);
        }
    }
    return raiseArithError(char(op), a, b);
}

bool VM::bitwise(int op, const Value& a, const Value& b, Value& out) {
    // Bitwise operators accept integers only: floats are not converted.
    if (a.type != ObjectType::Integer || b.type != ObjectType::Integer)
        return raise("bitwise op between '%s' and '%s'", typeNameOf(a.type), typeNameOf(b.type));
    uint64_t x = uint64_t(a.i), y = uint64_t(b.i);
    switch (op) {
    case OP_BAND: out.setInteger(Integer(x & y)); break;
    case OP_BOR: out.setInteger(Integer(x | y)); break;
    case OP_BXOR: out.setInteger(Integer(x ^ y)); break;
    // Shift counts are reduced to 0–63. `OP_SHR` shifts the signed value (arithmetic), and the
    // default case, `OP_USHR`, shifts the unsigned value. Example: -8 >> 1 gives -4, while -8 >>>
    // 1 gives 0x7FFFFFFFFFFFFFFC.
    case OP_SHL: out.setInteger(Integer(x << (y & 63))); break;
    case OP_SHR: out.setInteger(a.i >> (y & 63)); break;
    default: out.setInteger(Integer(x >> (y & 63))); break;
    }
    return true;
}

bool VM::equals(const Value& a, const Value& b) {
    // Same-type operands compare their `i` field for every type except Float, which compares as a
    // float, so NaN is never equal to itself. Mixed numeric types compare as floats, so 1 == 1.0.
    // No metamethod is consulted, so equality never fails.
    if (a.type == b.type) return a.type == ObjectType::Float ? a.f == b.f : a.i == b.i;
    if (a.isNumeric() && b.isNumeric()) return a.toFloat() == b.toFloat();
    return false;
}

// Computes a three-way result: negative, zero or positive. Values whose `i` fields match are equal
// at once. For other same-type pairs the rule depends on the type. Mixed numbers compare as
// floats. Null sorts below everything else. Any other mixed pair is an error.
bool VM::compare(const Value& a, const Value& b, Integer& result) {
    if (a.type == b.type) {
        if (a.i == b.i) {
            result = 0;
            return true;
        }
        switch (a.type) {
        case ObjectType::String: {
            // `strcmp` stops at the first NUL. When the strings differ, the result is the
            // difference of the first differing unsigned bytes. Example: "abc" against "abd" gives
            // -1, and "ab" against "abc" gives 0 - 'c' = -99.
            int c = std::strcmp(a.s->data, b.s->data);
            if (c == 0) {
                result = 0;
            } else {
                // the difference of the first differing bytes
                const unsigned char* p = reinterpret_cast<const unsigned char*>(a.s->data);
                const unsigned char* q = reinterpret_cast<const unsigned char*>(b.s->data);
                while (*p && *p == *q) ++p, ++q;
                result = Integer(*p) - Integer(*q);
            }
            return true;
        }
        case ObjectType::Integer: result = a.i < b.i ? -1 : 1; return true;
        case ObjectType::Float: result = a.f < b.f ? -1 : 1; return true;
        case ObjectType::Table:
        case ObjectType::UserData:
        case ObjectType::Instance: {
            Value mm;
            // `_cmp` must return an integer. Without it, objects are ordered by address, which
            // gives a consistent but arbitrary order.
            if (getDelegateMethod(a, MM_CMP, mm)) {
                Value self(a), other(b), res;
                if (!callWith(mm, self, 1, &other, res, false)) return false;
                if (res.type != ObjectType::Integer) return raise("_cmp must return an integer");
                result = res.i;
                return true;
            }
            result = uintptr_t(a.p) < uintptr_t(b.p) ? -1 : 1;
            return true;
        }
        default:
            // Any other same-type pair is ordered by its `i` field read as unsigned.
            result = uint64_t(a.i) < uint64_t(b.i) ? -1 : 1;
            return true;
        }
    }
    if (a.isNumeric() && b.isNumeric()) {
        Float x = a.toFloat(), y = b.toFloat();
        result = x == y ? 0 : x < y ? -1 : 1;
        return true;
    }
    // Null loses against any value of another type, and a non-null value wins against null. Two
    // nulls are handled by the same-type branch above.
    if (a.type == ObjectType::Null) {
        result = -1;
        return true;
    }
    if (b.type == ObjectType::Null) {
        result = 1;
        return true;
    }
    return raiseCompareError(a, b);
}

bool VM::compareOp(int kind, const Value& a, const Value& b, bool& result) {
    // Equality and inequality use `equals`, so they never run `_cmp` and never fail.
    if (kind == CMP_EQ) {
        result = equals(a, b);
        return true;
    }
    if (kind == CMP_NE) {
        result = !equals(a, b);
        return true;
    }
    Integer r;
    // Integer pairs are compared directly, without a call.
    if (a.type == ObjectType::Integer && b.type == ObjectType::Integer) {
        r = a.i == b.i ? 0 : a.i < b.i ? -1 : 1;
    } else if (!compare(a, b, r)) {
        return false;
    }
    switch (kind) {
    case CMP_LT: result = r < 0; break;
    case CMP_LE: result = r <= 0; break;
    case CMP_GT: result = r > 0; break;
    // The default case is greater-or-equal, so any kind not listed above is treated as `CMP_GE`.
    default: result = r >= 0; break;
    }
    return true;
}

bool VM::negate(const Value& a, Value& out) {
    switch (a.type) {
    // Negation in unsigned arithmetic: negating the smallest integer wraps back to itself.
    case ObjectType::Integer: out.setInteger(Integer(0 - uint64_t(a.i))); return true;
    case ObjectType::Float: out.setFloat(-a.f); return true;
    case ObjectType::Table:
    case ObjectType::Instance:
    case ObjectType::UserData: {
        Value mm;
        if (getDelegateMethod(a, MM_UNM, mm)) {
            Value self(a);
            return callWith(mm, self, 0, nullptr, out, false);
        }
        break;
    }
    default: break;
    }
    return raise("attempt to negate a %s", typeNameOf(a.type));
}

bool VM::toString(const Value& v, Value& out) {
    std::string s;
    switch (v.type) {
    case ObjectType::String: out = v; return true;
    case ObjectType::Integer: formatInteger(s, v.i); break;
    case ObjectType::Float: formatFloat(s, v.f); break;
    case ObjectType::Bool: s = v.b ? "true" : "false"; break;
    case ObjectType::Null: s = "null"; break;
    case ObjectType::Table:
    case ObjectType::Instance:
    case ObjectType::UserData: {
        Value mm;
        // A `_tostring` result is used only if it is a string. A non-string result, or a missing
        // metamethod, falls through to the generic "(type : address)" form. A failing `_tostring`
        // fails the conversion.
        if (getDelegateMethod(v, MM_TOSTRING, mm)) {
            Value self(v), res;
            if (!callWith(mm, self, 0, nullptr, res, false)) return false;
            if (res.type == ObjectType::String) {
                out = std::move(res);
                return true;
            }
        }
    }
        // fall through
    default: {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%s : 0x%p)", typeNameOf(v.type), v.p);
        s = buf;
        break;
    }
    }
    out = makeString(ss, s);
    return true;
}

bool VM::typeOf(const Value& v, Value& out) {
    // `_typeof` may return a value of any type, and it is returned unchecked.
    if (v.type == ObjectType::Table || v.type == ObjectType::Instance || v.type == ObjectType::UserData) {
        Value mm;
        if (getDelegateMethod(v, MM_TYPEOF, mm)) {
            Value self(v);
            return callWith(mm, self, 0, nullptr, out, false);
        }
    }
    out = makeString(ss, typeNameOf(v.type));
    return true;
}

bool VM::concat(const Value& a, const Value& b, Value& out) {
    // numbers and other plain values are formatted in place: no intermediate string is made
    PlainText ta, tb;
    Value sa, sb;
    if (!ta.set(a)) {
        if (!toString(a, sa)) return false;
        ta.p = sa.s->data;
        ta.n = sa.s->len;
    }
    if (!tb.set(b)) {
        if (!toString(b, sb)) return false;
        tb.p = sb.s->data;
        tb.n = sb.s->len;
    }
    size_t la = ta.n, lb = tb.n;
    // The combined length is checked against 2^31−1 and against the memory budget before anything
    // is allocated.
    if (la + lb > 0x7fffffffu) return raise("string too long");
    if (ss->overBudget(la + lb)) return raise("out of memory");
    Value res;
    // When one side is empty and the other side is already a string, that string object is
    // returned as is. Example: `"abc" + ""` returns the same object, while `5 + ""` builds the
    // string "5".
    if (lb == 0 && a.type == ObjectType::String) {
        res = a;
    } else if (la == 0 && b.type == ObjectType::String) {
        res = b;
    } else if (la + lb <= 256) {
        // short results are looked up before anything is allocated
        char buf[256];
        std::memcpy(buf, ta.p, la);
        std::memcpy(buf + la, tb.p, lb);
        res = Value(ss->intern(buf, la + lb));
    } else {
        res = Value(ss->internConcat(ta.p, la, tb.p, lb));
    }
    out = std::move(res);
    return true;
}

// Returns 1 when the piece was appended or was empty. Returns 0 when the caller must take the
// general path: the value is not plain, or it is the target string itself, whose bytes would be
// the ones being grown. Returns -1 after raising a length or memory error.
int VM::appendInPlace(Value& target, const Value& v) {
    PlainText t;
    if (!t.set(v) || (v.type == ObjectType::String && v.s == target.s)) return 0;
    if (size_t(target.s->len) + t.n > 0x7fffffffu) {
        raise("string too long");
        return -1;
    }
    if (t.n == 0) return 1;
    if (!ss->appendInPlace(target, t.p, t.n)) {
        raise("out of memory");
        return -1;
    }
    return 1;
}

bool VM::instanceOf(const Value& a, const Value& b, bool& result) {
    // The message names the class operand first, then the tested value.
    if (b.type != ObjectType::Class)
        return raise("cannot apply instanceof between a %s and a %s", typeNameOf(b.type), typeNameOf(a.type));
    // A non-instance on the left just gives false. Only a non-class on the right is an error.
    result = a.type == ObjectType::Instance && a.inst->instanceOf(b.cls);
    return true;
}

// Raw lookup only, without delegates or metamethods, so `in` never runs script code. It always
// succeeds.
bool VM::exists(const Value& container, const Value& key, bool& result) {
    Value tmp;
    result = getImpl(container, key, tmp, GET_RAW) == 1;
    return true;
}

// Makes shallow copies: the elements themselves are shared, not cloned.
bool VM::clone(const Value& self, Value& out) {
    switch (self.type) {
    case ObjectType::Table: {
        Table* src = self.t;
        // The new table is held by `tv` at once, so it stays referenced while the slots are
        // inserted and `_cloned` runs. A null key marks an empty node, so only occupied nodes are
        // copied.
        Table* t = ss->newTable(src->count);
        Value tv(t);
        if (src->nodes)
            for (uint32_t i = 0; i <= src->mask; ++i)
                if (!src->nodes[i].key.isNull()) t->newSlot(src->nodes[i].key, src->nodes[i].val);
        if (src->delegate) {
            t->delegate = src->delegate;
            addref(t->delegate);
        }
        Value mm;
        // The clone shares the source's delegate, and the delegate's `_cloned` is called on the
        // new table with the source as its argument. If it fails, the whole clone fails.
        if (getDelegateMethod(tv, MM_CLONED, mm)) {
            Value res;
            if (!callWith(mm, tv, 1, &self, res, false)) return false;
        }
        out = std::move(tv);
        return true;
    }
    case ObjectType::Array: {
        Array* src = self.a;
        // The budget is checked for the element array before anything is allocated. Arrays have no
        // `_cloned` hook.
        if (ss->overBudget(sizeof(Value) * src->size)) return raise("out of memory");
        Array* a = ss->newArray(0);
        Value av(a);
        a->reserve(src->size);
        for (uint32_t i = 0; i < src->size; ++i) a->append(src->data[i]);
        out = std::move(av);
        return true;
    }
    case ObjectType::Instance: {
        Instance* src = self.inst;
        Instance* in = ss->newInstance(src->cls);
        Value iv(in);
        // Copies field values up to the smaller of the two counts. Fields added beyond the
        // source's count keep the values the new instance was created with.
        for (uint32_t i = 0; i < in->nvalues && i < src->nvalues; ++i) in->values[i] = src->values[i];
        Value mm;
        if (getDelegateMethod(iv, MM_CLONED, mm)) {
            Value res;
            if (!callWith(mm, iv, 1, &self, res, false)) return false;
        }
        out = std::move(iv);
        return true;
    }
    default:
        return raise("cloning a %s", typeNameOf(self.type));
    }
}

// ----------------------------------------------------------------------------------------------
// calls
// ----------------------------------------------------------------------------------------------
Outer* VM::findOuter(uint32_t stackIdx) {
    // The open list is kept sorted by stack index, highest first. The walk stops at the first
    // entry at or below `stackIdx`: an exact match is reused, so every closure over one variable
    // shares a single outer. Otherwise the new outer is inserted at that point. Example: with the
    // list 9→5→2, looking up 5 returns the existing outer, while 7 inserts a new one between 9 and
    // 5.
    Outer** pp = &openOuters;
    while (*pp && (*pp)->stackIdx > Integer(stackIdx)) pp = &(*pp)->nextOpen;
    if (*pp && (*pp)->stackIdx == Integer(stackIdx)) return *pp;
    Outer* o = ss->newOuter();
    addref(o);  // the open list owns a reference until the outer is closed
    o->stackIdx = stackIdx;
    o->valptr = &stack[stackIdx];
    o->nextOpen = *pp;
    *pp = o;
    return o;
}

void VM::closeOuters(uint32_t fromIndex) {
    // Because the list is sorted highest first, every outer at or above `fromIndex` sits at its
    // head. Each one gets the variable's current value, points `valptr` at that copy and drops the
    // open list's reference, so later reads and writes go to the copy.
    while (openOuters && openOuters->stackIdx >= Integer(fromIndex)) {
        Outer* o = openOuters;
        openOuters = o->nextOpen;
        o->nextOpen = nullptr;
        o->value = *o->valptr;
        o->valptr = &o->value;
        o->stackIdx = -1;
        decref(o);
    }
}

// `nargs` counts `this`. A varargs function needs at least `nparams` arguments, and its extras
// move into an array. A plain function accepts fewer arguments if its defaults fill the trailing
// parameters. Example: `np` 4, `nargs` 2 and `ndefaults` 3 fill slot 2 from `defaults[1]` and slot
// 3 from `defaults[2]`. Too many or too few arguments otherwise are an error.
bool VM::prepareArgs(Closure* c, uint32_t base, uint32_t nargs) {
    FuncProto* p = c->proto;
    uint32_t np = p->nparams;
    if (nargs != np) {
        if (p->varargs) {
            if (nargs < np)
                return raise("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(np));
        } else if (nargs < np && nargs + c->ndefaults >= np) {
            for (uint32_t i = nargs; i < np; ++i) stack[base + i] = c->defaults[c->ndefaults - (np - i)];
        } else {
            return raise("wrong number of parameters (%d passed, %d required)", int(nargs), int(np));
        }
    }
    if (p->varargs) {
        Array* va = ss->newArray(0);
        Value vav(va);
        if (nargs > np) {
            va->reserve(nargs - np);
            for (uint32_t i = np; i < nargs; ++i) {
                va->append(stack[base + i]);
                // Each extra argument's register is cleared after it is copied, so only the array
                // holds it.
                stack[base + i].setNull();
            }
        }
        // The array is created even when empty and takes the register right after the last fixed
        // parameter.
        stack[base + np] = std::move(vav);
    }
    // A closure bound to an environment always gets that environment as `this`, whatever the
    // caller passed.
    if (c->env) stack[base] = c->env->get();
    return true;
}

// Pushes a frame for a script closure. `target` is the caller's register for the result, -1 to
// discard it, and -2 to return it from the caller's frame as well. The depth check runs first,
// then the stack is grown to the new top plus slack. Argument fix-up runs only when the count
// differs from `fixedArgs` or an environment must replace `this`.
SQ_INLINE bool VM::startScriptCall(Closure* c, uint32_t base, uint32_t nargs, int32_t target, uint8_t flags) {
    FuncProto* p = c->proto;
    if (SQ_UNLIKELY(frames.size() >= size_t(ss->maxCallDepth))) return raise("stack overflow");
    uint32_t newTop = base + p->stackSize;
    if (SQ_UNLIKELY(newTop + kStackSlack > stackCap) && !growStack(newTop + kStackSlack)) return false;
    if (SQ_UNLIKELY(nargs != p->fixedArgs || c->env) && !prepareArgs(c, base, nargs)) return false;
    frames.emplace_back(p->code.data(), c, base, newTop, target, flags);
    top = newTop;
    return true;
}

// Calling a generator function does not run its body. The arguments are prepared in place, and
// then the whole register window (`stackSize` slots) is moved into the generator, ready for the
// first resume to start at the first instruction.
bool VM::makeGenerator(Closure* c, uint32_t base, uint32_t nargs, Value& out) {
    FuncProto* p = c->proto;
    uint32_t size = p->stackSize;
    if (!ensureStack(base + size + kStackSlack)) return false;
    if (!prepareArgs(c, base, nargs)) return false;
    Generator* g = ss->newGenerator(Value(c));
    Value gv(g);
    g->saved.resize(size);
    for (uint32_t i = 0; i < size; ++i) g->saved[i] = std::move(stack[base + i]);
    g->ip = p->code.data();
    g->state = GenState::Suspended;
    out = std::move(gv);
    return true;
}

bool VM::resumeGenerator(Generator* g, int32_t target, uint8_t flags) {
    if (g->state == GenState::Dead) return raise("resuming dead generator");
    if (g->state == GenState::Running) return raise("resuming active generator");
    if (frames.size() >= size_t(ss->maxCallDepth)) return raise("stack overflow");
    // The generator's registers go above both the VM top and the last frame's top, so they never
    // overlap the resumer's live registers.
    uint32_t base = frames.empty() ? top : frames.back().top;
    if (top > base) base = top;
    uint32_t size = uint32_t(g->saved.size());
    if (!ensureStack(base + size + kStackSlack)) return false;
    for (uint32_t i = 0; i < size; ++i) stack[base + i] = std::move(g->saved[i]);
    frames.emplace_back();
    CallFrame& f = frames.back();
    f.ip = g->ip;
    f.func = g->closure;
    f.base = base;
    f.top = base + size;
    f.target = target;
    f.flags = uint8_t(flags | FRAME_GENERATOR);
    // Marks the frame for line events when the saved `ip` lies in the code variant that emits
    // them.
    if (g->closure.c->proto->inLineCode(g->ip)) f.flags |= FRAME_LINES;
    f.gen = Value(g);
    uint32_t frameIdx = uint32_t(frames.size() - 1);
    // The traps saved at the last yield are put back on the trap stack, with the frame index and
    // stack base of this resume.
    for (const TrapInfo& t : g->traps) {
        TrapInfo nt = t;
        nt.frameIndex = frameIdx;
        nt.stackBase = base;
        traps.push_back(nt);
        f.ntraps++;
    }
    g->traps.clear();
    // outers into the generator's registers point at the stack again
    while (g->openOuters) {
        Outer* o = g->openOuters;
        g->openOuters = o->nextOpen;
        // Each outer's index is made absolute by adding the new base, and the outer is pushed back
        // on the VM's open list.
        o->stackIdx += base;
        o->valptr = &stack[o->stackIdx];
        o->nextOpen = openOuters;
        openOuters = o;
    }
    g->saved.clear();
    g->state = GenState::Running;
    top = base + size;
    return true;
}

// Applies the same acceptance rule as `prepareArgs` without touching the stack, so a tail call can
// check the count before it discards the calling frame. Example: `np` 3 with varargs accepts 3 or
// more, and `np` 3 with 1 default accepts 2 or 3.
bool VM::argCountOk(Closure* c, uint32_t nargs) {
    FuncProto* p = c->proto;
    uint32_t np = p->nparams;
    if (nargs == np) return true;
    if (p->varargs) return nargs > np;
    return nargs < np && nargs + c->ndefaults >= np;
}

// Clears a frame's registers (the frame is about to be popped).
void VM::popFrameValues(CallFrame& f) {
    // Clears up to whichever is higher, the frame's top or the VM's top, since pushes above the
    // frame may still hold values. The end is clamped to the allocated capacity.
    uint32_t end = f.top > top ? f.top : top;
    if (end > stackCap) end = stackCap;
    for (uint32_t i = f.base; i < end; ++i) stack[i].setNull();
}

// Pops the innermost frame during exception unwinding. A generator frame marks its generator dead.
// Outers into the frame are closed before its registers are cleared, and its traps are popped.
// `top` goes back to the caller's top.
void VM::unwindFrame() {
    CallFrame& f = frames.back();
    if (f.flags & FRAME_GENERATOR) {
        Generator* g = f.gen.gen;
        g->state = GenState::Dead;
    }
    if (openOuters && openOuters->stackIdx >= Integer(f.base)) closeOuters(f.base);
    while (f.ntraps) {
        traps.pop_back();
        --f.ntraps;
    }
    popFrameValues(f);
    frames.pop_back();
    top = frames.empty() ? 0 : frames.back().top;
}

bool VM::callNative(NativeClosure* nc, uint32_t base, uint32_t nargs, Value& result, bool& suspended) {
    suspended = false;
    // A positive `nparamscheck` requires exactly that many arguments, a negative one requires at
    // least its magnitude, and zero skips the check. The count includes `this`, so -2 means `this`
    // plus at least one argument.
    if (nc->nparamscheck != 0) {
        if ((nc->nparamscheck > 0 && Integer(nargs) != nc->nparamscheck) ||
            (nc->nparamscheck < 0 && Integer(nargs) < -nc->nparamscheck))
            return raise("wrong number of parameters");
    }
    size_t nchecks = nc->typecheck.size();
    // Type masks apply by position, and index 0 is `this`. Arguments beyond the masks given, and
    // `MaskAny` entries, are not checked.
    for (size_t i = 0; i < nchecks && i < nargs; ++i) {
        uint32_t mask = nc->typecheck[i];
        if (mask != MaskAny && !(mask & typeBit(stack[base + i].type)))
            return raiseParamTypeError(Integer(i), mask, stack[base + i].type);
    }
    if (frames.size() >= size_t(ss->maxCallDepth)) return raise("stack overflow");
    if (nc->env) stack[base] = nc->env->get();
    uint32_t savedTop = top;
    if (!ensureStack(base + nargs + kStackSlack)) return false;
    frames.emplace_back();
    CallFrame& f = frames.back();
    f.func = Value(nc);
    f.base = base;
    f.top = base + nargs;
    f.flags = FRAME_NATIVE;
    top = base + nargs;
    // The return value encodes the result. A positive value means the value on top of the stack is
    // the result. Zero means null. The two flag values mean suspend or tail call. Any other
    // negative value is a failure.
    Integer ret = nc->fn(this);
    uint32_t nativeTop = top;
    if (ret == kTailCallFlag) {
        // the native asked to be replaced by a call of the closure in its `this` slot, with
        // its own arguments: leave them in place for the caller to make that call
        frames.pop_back();
        // Clears only what the native pushed above its arguments; the callee and its arguments
        // stay in place.
        for (uint32_t i = base + nargs; i < nativeTop; ++i) stack[i].setNull();
        top = savedTop;
        nativeTailCall = true;
        return true;
    }
    if (ret == kSuspendFlag) {
        suspended = true;
        result = suspendValue;
        suspendValue.setNull();
        // A suspension is treated as a successful return for the cleanup below, and `suspended`
        // reports it.
        ret = 0;
    } else if (ret > 0) {
        if (nativeTop > base)
            result = stack[nativeTop - 1];
        else
            result.setNull();
    } else if (ret == 0) {
        result.setNull();
    }
    frames.pop_back();
    uint32_t end = nativeTop > base + nargs ? nativeTop : base + nargs;
    // Clears everything from `base`, including the arguments, then restores the caller's top.
    for (uint32_t i = base; i < end; ++i) stack[i].setNull();
    top = savedTop;
    return ret >= 0;
}

bool VM::construct(Class* cls, uint32_t base, uint32_t nargs, Value& result) {
    // The instance exists before the constructor runs. Without a constructor, the arguments are
    // cleared and the bare instance is the result.
    Instance* in = ss->newInstance(cls);
    Value iv(in);
    Value ctor;
    if (cls->constructorIdx >= 0) ctor = cls->methods[size_t(cls->constructorIdx)].val;
    if (ctor.isNull()) {
        for (uint32_t i = 0; i < nargs; ++i) stack[base + i].setNull();
        result = std::move(iv);
        return true;
    }
    stack[base] = iv;
    Value dummy;
    // The instance replaces `this`. Whatever the constructor returns is discarded: the result is
    // always the instance.
    if (!call(ctor, base, nargs, dummy, false)) return false;
    result = std::move(iv);
    return true;
}

// The general call entry for native code. Generator functions produce a generator, script closures
// run in a nested `execute`, natives run directly, classes construct, and objects with `_call`
// forward. `top` is restored afterwards, except when a script closure left the VM suspended.
bool VM::call(const Value& funcIn, uint32_t argBase, uint32_t nargs, Value& result, bool raiseError) {
    if (SQ_UNLIKELY(ss->nativeStackExhausted())) return raise("native stack overflow");
    Value func(funcIn);
    uint32_t savedTop = top;
    bool ok = false;
    switch (func.type) {
    case ObjectType::Closure: {
        Closure* c = func.c;
        if (c->proto->generator) {
            ok = makeGenerator(c, argBase, nargs, result);
            break;
        }
        // Each script closure started here nests another `execute` on the native stack, so the
        // number of nested interpreter invocations is bounded as well as the native stack depth.
        if (nestedCalls >= kMaxNestedCalls || ss->nativeStackExhausted()) {
            ok = raise("native stack overflow");
            break;
        }
        if (!startScriptCall(c, argBase, nargs, -1, FRAME_ROOT)) {
            if (raiseError) callErrorHandler(lastError);
            ok = false;
            break;
        }
        // Records where the outermost call's arguments start; `wakeup` resets `top` there once the
        // thread finishes.
        if (frames.size() == 1) callBaseTop = argBase;
        if (SQ_UNLIKELY(hooksActive())) {
            enterLineCode(frames.back());
            callDebugHook('c', frames.back().func, frameLine(frames.size() - 1));
        }
        ok = execute(uint32_t(frames.size() - 1), raiseError, result);
        break;
    }
    case ObjectType::NativeClosure: {
        bool susp = false;
        ok = callNative(func.nc, argBase, nargs, result, susp);
        // A native that suspends here has no interpreter frame to resume into, so the suspension
        // becomes an error.
        if (susp) ok = raise("cannot suspend through a native call");
        if (ok && nativeTailCall) {
            nativeTailCall = false;
            Value callee(std::move(stack[argBase]));
            // The closure was left in the native's `this` slot with its arguments after it; it is
            // called with those arguments, one fewer than the native received.
            ok = call(callee, argBase + 1, nargs - 1, result, raiseError);
        }
        break;
    }
    case ObjectType::Class:
        ok = construct(func.cls, argBase, nargs, result);
        break;
    case ObjectType::Table:
    case ObjectType::Instance:
    case ObjectType::UserData: {
        Value mm;
        if (getDelegateMethod(func, MM_CALL, mm)) {
            // the object becomes `this`; the original `this` is the first argument
            uint32_t nb = top;
            if (!ensureStack(nb + nargs + 1 + kStackSlack)) return false;
            stack[top++] = func;
            for (uint32_t i = 0; i < nargs; ++i) stack[top++] = stack[argBase + i];
            ok = call(mm, nb, nargs + 1, result, raiseError);
            // Drops the copied object and arguments, whether or not the call succeeded.
            settop(nb);
            break;
        }
        ok = raise("attempt to call '%s'", typeNameOf(func.type));
        break;
    }
    default:
        ok = raise("attempt to call '%s'", typeNameOf(func.type));
        break;
    }
    // A suspended script call keeps its frames and registers for `wakeup`, so the stack is not
    // trimmed.
    if (state == VMState::Suspended && func.type == ObjectType::Closure) return ok;  // frames stay
    if (top > savedTop) settop(savedTop);
    top = savedTop;
    if (nestedCalls == 0 && frames.empty()) {
        // the outermost call is over: a stopped script does not stop the next one
        aborted = false;
        ss->memoryRefused = false;
    }
    return ok;
}

void VM::enterLineCode(CallFrame& f) {
    f.ip = f.func.c->proto->runIp(f.ip, true);
    f.flags |= FRAME_LINES;
}

void VM::callErrorHandler(const Value& error) {
    // `inErrorHandler` prevents recursion when the handler itself fails. The handler gets the root
    // as `this` and the error as its argument, and both its result and its failure are ignored.
    if (errorHandler.isNull() || inErrorHandler) return;
    inErrorHandler = true;
    Value handler(errorHandler);
    Value self(root);
    Value err(error);
    Value res;
    callWith(handler, self, 1, &err, res, false);
    inErrorHandler = false;
}

void VM::callDebugHook(int event, const Value& func, int32_t line) {
    if (inErrorHandler) return;
    // A native hook takes precedence, and when set the script hook is not called. While either
    // hook runs, `inErrorHandler` is set, so no hook events fire from inside the hook.
    if (ss->nativeDebugHook) {
        const char* src = nullptr;
        const char* name = nullptr;
        if (func.type == ObjectType::Closure) {
            FuncProto* p = func.c->proto;
            if (p->source.type == ObjectType::String) src = p->source.s->data;
            if (p->name.type == ObjectType::String) name = p->name.s->data;
        }
        inErrorHandler = true;
        ss->nativeDebugHook(this, event, src, line, name);
        inErrorHandler = false;
        return;
    }
    if (debugHook.isNull()) return;
    inErrorHandler = true;
    Value hook(debugHook);
    Value args[4];
    // Arguments: the event code, the source (script closures only), the line, and the function's
    // name.
    args[0] = Value(Integer(event));
    if (func.type == ObjectType::Closure) {
        args[1] = func.c->proto->source;
        args[3] = func.c->proto->name;
    } else if (func.type == ObjectType::NativeClosure) {
        args[3] = func.nc->name;
    }
    args[2] = Value(Integer(line));
    Value res;
    Value self(root);
    callWith(hook, self, 4, args, res, false);
    inErrorHandler = false;
}

bool VM::stepCheck() {
    // `aborted` stays set until the outermost call returns, so every nested level fails as well.
    if (aborted) return raise("execution aborted");
    // With a memory limit, either going over the limit or a refused allocation stops the script
    // for good by setting `aborted`.
    if (ss->memoryLimit && (ss->bytesAllocated > ss->memoryLimit || ss->memoryRefused)) {
        aborted = true;
        return raise("out of memory");
    }
    if (ss->stepHook) {
        // every `interval` steps call the hook (natives may have charged many at once)
        --ss->stepCounter;
        // A native may have taken many steps from the counter at once, so the hook runs once per
        // interval missed. Example: interval 100 and a counter at -250 run the hook three times,
        // leaving the counter at 50. An interval of 0 or less counts as 1.
        while (ss->stepCounter <= 0) {
            ss->stepCounter += ss->stepInterval > 0 ? ss->stepInterval : 1;
            if (ss->stepHook(this, ss->stepUser)) {
                aborted = true;
                return raise("%s", ss->stepAbortMessage.empty() ? "execution aborted" : ss->stepAbortMessage.c_str());
            }
        }
    }
    return true;
}

// Gives -1 for native frames, which have no line table.
int32_t VM::frameLine(size_t idx) const {
    const CallFrame& f = frames[idx];
    if (f.func.type != ObjectType::Closure) return -1;
    return f.func.c->proto->lineAt(f.ip);
}

// ----------------------------------------------------------------------------------------------
// interpreter loop
// ----------------------------------------------------------------------------------------------
#define LOADFRAME()                                   \
    do {                                              \
        ci = &frames.back();                          \
        ip = ci->ip;                                  \
        stk = stack + ci->base;                       \
        K = CL->proto->literals.data();               \
    } while (0)
// Reloads the frame and register pointers after anything that may have pushed frames or moved the
// stack. Unlike `LOADFRAME`, it keeps the current `ip` and literals.
#define RELOAD()                      \
    do {                              \
        ci = &frames.back();          \
        stk = stack + ci->base;       \
    } while (0)
// Stores the live `ip` in the frame. This must happen before anything that can raise, call a hook
// or unwind, because errors and line lookups read the frame's `ip`.
#define SAVEIP() (ci->ip = ip)
// the running closure (read from the frame: one register fewer held across dispatch)
#define CL (ci->func.c)
#if defined(__GNUC__)
// Uses the labels-as-values extension of GCC and Clang to jump directly between handlers.
#define SQUIRREL_COMPUTED_GOTO 1
// Each handler jumps straight to the next one: one indirect branch per handler predicts far
// better than the single one of a switch.
// Handlers read their operands from the instruction in memory instead of a decoded copy: nothing
// but ip then stays live across the jumps, which leaves the registers to the handlers. A handler
// that moves ip reads what it needs first.
#define INS (ip[-1])
#define CASE(op) \
    L_##op:      \
    case op:
// a further opcode sharing the handler that follows
#define ALSO(op) \
    L_##op:      \
    case op:
// Fetches the next opcode, advances `ip` and jumps to its handler. This skips the hook-mode check
// at the top of the loop, which is why handlers that may run code end with `continue` instead.
#define NEXT()                     \
    do {                           \
        goto* kLabels[(ip++)->op]; \
    } while (0)
#else
// Fallback without computed goto: `NEXT` is a plain `continue`, so every instruction goes back
// through the loop's hook-mode check and the switch.
#define SQUIRREL_COMPUTED_GOTO 0
#define INS (ip[-1])
#define CASE(op) case op:
#define ALSO(op) case op:
#define NEXT() continue
#endif
// Saves `ip` so the error is reported at this instruction, then enters the exception path.
#define THROW()         \
    do {                \
        SAVEIP();       \
        goto exception; \
    } while (0)

// Kinds follow the `CMP_*` values; any value that is not listed, which is `CMP_NE`, tests
// inequality.
static SQ_INLINE bool intCompare(int kind, Integer a, Integer b) {
    switch (kind) {
    case CMP_LT: return a < b;
    case CMP_LE: return a <= b;
    case CMP_GT: return a > b;
    case CMP_GE: return a >= b;
    case CMP_EQ: return a == b;
    default: return a != b;
    }
}

// Weak references read from storage are replaced by their target, as in `getImpl`.
static SQ_INLINE void assignRealValue(Value& dst, const Value& v) {
    if (v.type == ObjectType::WeakRef)
        dst = v.w->get();
    else
        dst = v;
}

// The interpreter loop. Handlers end with NEXT(), a computed goto to the next handler, which
// does not run destructors: a handler that has C++ objects alive (a Value local, say) must
// close their scope first and end with `continue`, which goes round the loop normally.
bool VM::execute(uint32_t entry, bool raiseError, Value& result) {
    // the first entry on this native stack marks where the stack guard measures from
    struct NativeEntry {
        // The outermost interpreter entry records its own native frame address, which the native
        // stack guard measures from. The count lets nested entries leave that base alone, and the
        // destructor clears it when the last entry returns.
        SharedState* ss;
        explicit NativeEntry(SharedState* s) : ss(s) {
            if (ss->nativeEntries++ == 0) ss->nativeStackBase = static_cast<const char*>(__builtin_frame_address(0));
        }
        ~NativeEntry() {
            if (--ss->nativeEntries == 0) ss->nativeStackBase = nullptr;
        }
    } nativeEntry(ss);
    ++nestedCalls;
    CallFrame* ci;
    const Instr* ip;
    Value* stk;
    const Value* K;
    Value retval;
    // Traps this invocation has pushed and not popped. Traps brought back by `OP_RESUME` are
    // added. With none left, an error is handed to the error handler.
    int trapCount = 0;  // traps set up by this invocation
#if SQUIRREL_COMPUTED_GOTO
#define LABEL_ADDRESS(op) &&L_##op,
    // Handler addresses are indexed by opcode, in the order `SQUIRREL_OPCODES` lists them.
    static const void* const kLabels[] = {SQUIRREL_OPCODES(LABEL_ADDRESS)};
#undef LABEL_ADDRESS
#endif
    // Fixed for the whole invocation. Per-step checks are turned on only by a step hook, a memory
    // limit or a script debug hook present at entry.
    const bool checks = ss->stepHook != nullptr || ss->memoryLimit != 0 || !debugHook.isNull();
    LOADFRAME();
    // A VM already stopped cannot run any code; it fails straight through the exception path.
    if (aborted) {
        raise("execution aborted");
        goto exception;
    }
    if (resuming) {
        // a thread woken up goes on with the traps it had when it suspended
        resuming = false;
        // The restored count lets traps set up before the suspension still count for this
        // invocation.
        trapCount = suspendedTraps;
    }
    if (checks) {
        // re-entering the interpreter (metamethods, callbacks) costs a few steps
        SAVEIP();
        ss->stepCounter -= 8;
        if (!stepCheck()) goto exception;
    }
    // `wakeup` with `throwError` set: the error raised is the value in `lastError`.
    if (pendingThrow) {
        pendingThrow = false;
        pendingReturn = false;
        goto exception;
    }
    // The thread suspended inside a tail call. The wakeup value, stored in `suspendTarget`,
    // becomes this frame's return value.
    if (pendingReturn) {
        pendingReturn = false;
        retval = std::move(stk[suspendTarget]);
        goto do_return;
    }

    for (;;) {
        {
            // Handlers that can run script code or natives end with `continue`: a debug hook set
            // or removed meanwhile switches this frame to the code with or without line events.
            if (SQ_UNLIKELY(hooksActive() != ((ci->flags & FRAME_LINES) != 0))) {
                bool lines = hooksActive();
                ip = CL->proto->runIp(ip, lines);
                ci->flags = uint8_t(lines ? ci->flags | FRAME_LINES : ci->flags & ~FRAME_LINES);
            }
            switch ((ip++)->op) {
            CASE(OP_LOADK) stk[INS.a] = K[INS.x]; NEXT();
            CASE(OP_LOADINT) stk[INS.a].setInteger(INS.x); NEXT();
            CASE(OP_LOADFLOAT) {
                Float f;
                // The float's bit pattern is stored in the `x` operand and copied out, not
                // converted.
                std::memcpy(&f, &INS.x, 4);
                stk[INS.a].setFloat(f);
                NEXT();
            }
            CASE(OP_LOADNULL)
                for (int32_t i = 0; i < INS.x; ++i) stk[INS.a + i].setNull();
                NEXT();
            CASE(OP_LOADBOOL) stk[INS.a].setBool(INS.b != 0); NEXT();
            // Loads the running closure's root table, or null when the closure has none.
            CASE(OP_LOADROOT)
                if (CL->root)
                    stk[INS.a] = Value(CL->root);
                else
                    stk[INS.a].setNull();
                NEXT();
            CASE(OP_MOVE) stk[INS.a] = stk[INS.b]; NEXT();
            // Access goes through `valptr`: it points to the stack slot while the outer is open,
            // and to the outer's own copy after it has been closed.
            CASE(OP_GETOUTER) stk[INS.a] = *CL->outers[INS.x].outer->valptr; NEXT();
            CASE(OP_SETOUTER) *CL->outers[INS.x].outer->valptr = stk[INS.b]; NEXT();
            // The fast paths handle a key found directly in a table, or a member of an instance's
            // class. Everything else, including delegates and `_get`, goes through `get`. The `c`
            // operand requests the root-table fallback.
            CASE(OP_GETK) {
                const Value& obj = stk[INS.b];
                const Value& key = K[INS.x];
                if (obj.type == ObjectType::Table) {
                    TableNode* n = obj.t->findConst(key);
                    if (n) {
                        assignRealValue(stk[INS.a], n->val);
                        NEXT();
                    }
                } else if (obj.type == ObjectType::Instance) {
                    Instance* inst = obj.inst;
                    if (const Integer* m = inst->cls->findMember(key)) {
                        Integer enc = *m;
                        if (memberIsField(enc))
                            assignRealValue(stk[INS.a], inst->values[memberIndex(enc)]);
                        else
                            assignRealValue(stk[INS.a], inst->cls->methods[memberIndex(enc)].val);
                        NEXT();
                    }
                }
                // Values are copied before the general path, because `get` can run script code
                // that grows the stack and invalidates references into it.
                SAVEIP();
                Value o(obj), k(key), tmp;
                if (!get(o, k, tmp, INS.c ? GET_ROOT_FALLBACK : 0)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(tmp);
                continue;
            }
            CASE(OP_GET) {
                const Value& obj = stk[INS.b];
                const Value& key = stk[INS.c];
                // The unsigned comparison also rejects negative indices, which then take the
                // general path.
                if (obj.type == ObjectType::Array && key.type == ObjectType::Integer) {
                    Array* a = obj.a;
                    if (uint64_t(key.i) < a->size) {
                        assignRealValue(stk[INS.a], a->data[key.i]);
                        NEXT();
                    }
                } else if (obj.type == ObjectType::Table) {
                    TableNode* n = obj.t->find(key);
                    if (n) {
                        assignRealValue(stk[INS.a], n->val);
                        NEXT();
                    }
                }
                SAVEIP();
                Value o(obj), k(key), tmp;
                if (!get(o, k, tmp, INS.x ? GET_ROOT_FALLBACK : 0)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(tmp);
                continue;
            }
            // The fast paths only update an existing table slot or an instance field. Everything
            // else goes through `set`, with the root fallback requested by `c`.
            CASE(OP_SETK) {
                const Value& obj = stk[INS.a];
                const Value& key = K[INS.x];
                if (obj.type == ObjectType::Table) {
                    TableNode* n = obj.t->findConst(key);
                    if (n) {
                        n->val = stk[INS.b];
                        NEXT();
                    }
                } else if (obj.type == ObjectType::Instance) {
                    Instance* inst = obj.inst;
                    const Integer* m = inst->cls->findMember(key);
                    if (m && memberIsField(*m)) {
                        inst->values[memberIndex(*m)] = stk[INS.b];
                        NEXT();
                    }
                }
                SAVEIP();
                Value o(obj), k(key), v(stk[INS.b]);
                if (!set(o, k, v, INS.c != 0)) goto exception;
                RELOAD();
                continue;
            }
            CASE(OP_SET) {
                const Value& obj = stk[INS.a];
                const Value& key = stk[INS.b];
                if (obj.type == ObjectType::Array && key.type == ObjectType::Integer) {
                    Array* a = obj.a;
                    if (uint64_t(key.i) < a->size) {
                        a->data[key.i] = stk[INS.c];
                        NEXT();
                    }
                } else if (obj.type == ObjectType::Table) {
                    TableNode* n = obj.t->find(key);
                    if (n) {
                        n->val = stk[INS.c];
                        NEXT();
                    }
                }
                SAVEIP();
                Value o(obj), k(key), v(stk[INS.c]);
                if (!set(o, k, v, INS.x != 0)) goto exception;
                RELOAD();
                continue;
            }
            CASE(OP_NEWSLOTK) {
                SAVEIP();
                Value o(stk[INS.a]), v(stk[INS.b]);
                // A table without a delegate and with a free node takes the key directly: no
                // `_newslot` can apply, and no budget check is needed since nothing grows. The
                // loop continues because `o` and `v` are still alive.
                if (o.type == ObjectType::Table && !o.t->delegate && o.t->count < o.t->capacity()) {
                    o.t->newSlot(K[INS.x], v);
                    continue;
                }
                if (!newSlot(o, K[INS.x], v, false)) goto exception;
                RELOAD();
                continue;
            }
            CASE(OP_NEWSLOT) {
                SAVEIP();
                Value o(stk[INS.a]), k(stk[INS.b]), v(stk[INS.c]);
                if (!newSlot(o, k, v, false)) goto exception;
                RELOAD();
                continue;
            }
            CASE(OP_NEWMEMBER) {
                SAVEIP();
                Value o(stk[INS.a]), k(stk[INS.b]), v(stk[INS.c]);
                Value attrs;
                // `x` packs the attribute register into its low 8 bits, with 0xFF meaning no
                // attributes, and the static flag into bit 8.
                int ar = INS.x & 0xFF;
                if (ar != 0xFF) attrs = stk[ar];
                if (!newMember(o, k, v, attrs, (INS.x & 0x100) != 0, false)) goto exception;
                RELOAD();
                continue;
            }
            CASE(OP_DELETE) {
                SAVEIP();
                Value o(stk[INS.b]), k(stk[INS.c]), res;
                if (!deleteSlot(o, k, res)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(res);
                continue;
            }
            ALSO(OP_PREPCALLK)
            CASE(OP_PREPCALL) {
                // Loads a method into `a` and its object into `a + 1` as `this`. `OP_PREPCALLK`
                // takes the key from a literal and its fallback flag from `c`. `OP_PREPCALL` takes
                // the key from register `c` and its flag from `x`.
                const Value& key = INS.op == OP_PREPCALLK ? K[INS.x] : stk[INS.c];
                if (INS.a != INS.b) {
                    // the usual case, without a copy of the object (the result does not replace it)
                    const Value& obj = stk[INS.b];
                    if (obj.type == ObjectType::Instance) {
                        Instance* inst = obj.inst;
                        if (const Integer* m = inst->cls->findMember(key)) {
                            Integer enc = *m;
                            if (memberIsField(enc))
                                assignRealValue(stk[INS.a], inst->values[memberIndex(enc)]);
                            else
                                assignRealValue(stk[INS.a], inst->cls->methods[memberIndex(enc)].val);
                            stk[INS.a + 1] = obj;
                            NEXT();
                        }
                    } else if (obj.type == ObjectType::Table) {
                        TableNode* n = obj.t->findConst(key);
                        if (n) {
                            assignRealValue(stk[INS.a], n->val);
                            stk[INS.a + 1] = obj;
                            NEXT();
                        }
                    }
                }
                // From here on `a` may equal `b`: writing the method into `a` would overwrite the
                // object, so it is copied into `o` first.
                int fallback = INS.op == OP_PREPCALLK ? INS.c : INS.x;
                Value o(stk[INS.b]);
                if (o.type == ObjectType::Instance) {
                    Instance* inst = o.inst;
                    if (const Integer* m = inst->cls->findMember(key)) {
                        Integer enc = *m;
                        if (memberIsField(enc))
                            assignRealValue(stk[INS.a], inst->values[memberIndex(enc)]);
                        else
                            assignRealValue(stk[INS.a], inst->cls->methods[memberIndex(enc)].val);
                        stk[INS.a + 1] = std::move(o);
                        continue;
                    }
                } else if (o.type == ObjectType::Table) {
                    TableNode* n = o.t->findConst(key);
                    if (n) {
                        assignRealValue(stk[INS.a], n->val);
                        stk[INS.a + 1] = std::move(o);
                        continue;
                    }
                }
                SAVEIP();
                Value k(key), tmp;
                if (!get(o, k, tmp, fallback ? GET_ROOT_FALLBACK : 0)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(tmp);
                stk[INS.a + 1] = std::move(o);
                continue;
            }
            ALSO(OP_CALL)
            CASE(OP_TAILCALL) {
                // The callee is in register `b`, `this` is at `b + 1`, and the arguments follow.
                // The count `c` includes `this`.
                Value& f = stk[INS.b];
                uint32_t base = ci->base + INS.b + 1;
                uint32_t nargs = INS.c;
                if (f.type == ObjectType::Closure && !f.c->proto->generator) {
                    Closure* callee = f.c;
                    SAVEIP();
                    if (checks && !step()) goto exception;
                    // The frame is reused only when it is not a constructor or generator frame,
                    // whose returns need extra handling. The argument count must also suit the
                    // callee, so that `startScriptCall` cannot fail on the arguments after this
                    // frame is gone.
                    if (INS.op == OP_TAILCALL && !(ci->flags & (FRAME_CTOR | FRAME_GENERATOR)) &&
                        argCountOk(callee, nargs)) {
                        // reuse the frame: move the callee's arguments down
                        uint32_t fb = ci->base;
                        Value calleeVal(f);
                        // Outers into this frame are closed before its registers are overwritten
                        // by the callee's arguments.
                        if (openOuters && openOuters->stackIdx >= Integer(fb)) closeOuters(fb);
                        for (uint32_t i = 0; i < nargs; ++i) stack[fb + i] = std::move(stack[base + i]);
                        uint32_t end = ci->top;
                        for (uint32_t i = fb + nargs; i < end; ++i) stack[i].setNull();
                        // The callee takes over this frame's result target and flags, so its
                        // return goes where this frame's would have.
                        int32_t target = ci->target;
                        uint8_t flags = ci->flags;
                        frames.pop_back();
                        if (!startScriptCall(calleeVal.c, fb, nargs, target, flags)) {
                            // only a stack allocation failure gets here: the frame is gone
                            for (uint32_t i = fb; i < fb + nargs; ++i) stack[i].setNull();
                            // If the reused frame was this invocation's entry frame, there is
                            // nothing left to catch the error, so the invocation returns directly.
                            if (frames.size() <= entry) {
                                if (raiseError && !aborted) callErrorHandler(lastError);
                                --nestedCalls;
                                return false;
                            }
                            LOADFRAME();
                            goto exception;
                        }
                        LOADFRAME();
                        continue;
                    }
                    // A tail call that cannot reuse the frame gets target -2, so its result is
                    // returned from this frame as well.
                    if (!startScriptCall(callee, base, nargs, INS.op == OP_TAILCALL ? -2 : INS.a, 0)) goto exception;
                    // the new frame's registers, known without reading them back from it
                    ci = &frames.back();
                    ip = callee->proto->code.data();
                    stk = stack + base;
                    K = callee->proto->literals.data();
                    // With hooks active, the call event fires and the frame switches to its
                    // line-event code. The hook may move the stack, hence the reload.
                    if (SQ_UNLIKELY(hooksActive())) {
                        enterLineCode(*ci);
                        callDebugHook('c', ci->func, frameLine(frames.size() - 1));
                        RELOAD();
                        ip = ci->ip;
                        continue;
                    }
                    NEXT();
                }
                SAVEIP();
                Value fv(f);
                Value res;
                switch (fv.type) {
                case ObjectType::NativeClosure: {
                    bool susp = false;
                    bool ok = callNative(fv.nc, base, nargs, res, susp);
                    RELOAD();
                    if (!ok) goto exception;
                    if (nativeTailCall) {
                        // call(): the closure runs in place of the native, in this loop
                        nativeTailCall = false;
                        Value callee(std::move(stack[base]));
                        if (!startScriptCall(callee.c, base + 1, nargs - 1, INS.op == OP_TAILCALL ? -2 : INS.a, 0))
                            goto exception;
                        LOADFRAME();
                        continue;
                    }
                    if (susp) {
                        // after a tail call the wakeup value is what this frame returns
                        pendingReturn = INS.op == OP_TAILCALL;
                        suspendTarget = INS.op == OP_TAILCALL ? INS.b : INS.a;
                        // Saved so that the `execute` run by `wakeup` starts with this
                        // invocation's trap count.
                        suspendedTraps = trapCount;
                        state = VMState::Suspended;
                        result = std::move(res);
                        // Returns with the state set to suspended. The frames stay in place, and
                        // `result` carries the value the native suspended with.
                        --nestedCalls;
                        return true;
                    }
                    break;
                }
                case ObjectType::Closure: {
                    // generator function: the call makes the generator
                    if (!makeGenerator(fv.c, base, nargs, res)) goto exception;
                    RELOAD();
                    break;
                }
                case ObjectType::Class: {
                    Class* cls = fv.cls;
                    Value ctor;
                    if (cls->constructorIdx >= 0) ctor = cls->methods[size_t(cls->constructorIdx)].val;
                    // A script constructor reached by a plain call runs in this loop as a
                    // constructor frame, and its return yields the instance in register 0. Tail
                    // calls, and constructors that are not plain closures, go through `construct`.
                    if (ctor.type == ObjectType::Closure && !ctor.c->proto->generator && INS.op == OP_CALL) {
                        if (checks && !step()) goto exception;
                        Instance* inst = ss->newInstance(cls);
                        stack[base] = Value(inst);
                        if (!startScriptCall(ctor.c, base, nargs, INS.a, FRAME_CTOR)) goto exception;
                        LOADFRAME();
                        continue;
                    }
                    if (!construct(cls, base, nargs, res)) {
                        RELOAD();
                        goto exception;
                    }
                    RELOAD();
                    break;
                }
                case ObjectType::Table:
                case ObjectType::Instance:
                case ObjectType::UserData: {
                    Value mm;
                    if (!getDelegateMethod(fv, MM_CALL, mm)) {
                        raise("attempt to call '%s'", typeNameOf(fv.type));
                        goto exception;
                    }
                    // The object's slot, `base - 1`, becomes `this`, and the caller's `this`
                    // becomes the first argument, hence `nargs + 1`. A plain script `_call` runs
                    // in this loop; everything else uses a nested `call`.
                    if (mm.type == ObjectType::Closure && !mm.c->proto->generator && INS.op == OP_CALL) {
                        if (!startScriptCall(mm.c, base - 1, nargs + 1, INS.a, 0)) goto exception;
                        LOADFRAME();
                        continue;
                    }
                    if (!call(mm, base - 1, nargs + 1, res, false)) {
                        RELOAD();
                        goto exception;
                    }
                    RELOAD();
                    break;
                }
                default:
                    raise("attempt to call '%s'", typeNameOf(fv.type));
                    goto exception;
                }
                // A tail call to something other than a script closure: its result is returned
                // from this frame.
                if (INS.op == OP_TAILCALL) {
                    retval = std::move(res);
                    goto do_return;
                }
                stk[INS.a] = std::move(res);
                continue;
            }
            // `b` says whether a value is returned; without one, the result is null.
            CASE(OP_RETURN) {
                if (INS.b)
                    retval = std::move(stk[INS.a]);
                else
                    retval.setNull();
                SAVEIP();
                goto do_return;
            }
            CASE(OP_ADD) {
                const Value& x = stk[INS.b];
                const Value& y = stk[INS.c];
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    stk[INS.a].setInteger(Integer(uint64_t(x.i) + uint64_t(y.i)));
                    NEXT();
                }
                if (x.type == ObjectType::Float && y.type == ObjectType::Float) {
                    stk[INS.a].setFloat(x.f + y.f);
                    NEXT();
                }
                // Applies only when the result goes back into the left operand, the string has a
                // single reference and is not weakly referenced. Appending then leaves no other
                // holder seeing the change.
                if (x.type == ObjectType::String && INS.a == INS.b && x.s->refs == 1 && !x.s->weak) {
                    // `s += piece` on the only reference to s: append instead of copying s
                    int r = appendInPlace(stk[INS.a], y);
                    // A result of 0 (piece not plain, or the string itself) falls through to
                    // `arith`, which concatenates into a new string.
                    if (r > 0) NEXT();
                    if (r < 0) THROW();
                }
                SAVEIP();
                Value a(x), b(y), r;
                if (!arith('+', a, b, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_SUB) {
                const Value& x = stk[INS.b];
                const Value& y = stk[INS.c];
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    stk[INS.a].setInteger(Integer(uint64_t(x.i) - uint64_t(y.i)));
                    NEXT();
                }
                if (x.type == ObjectType::Float && y.type == ObjectType::Float) {
                    stk[INS.a].setFloat(x.f - y.f);
                    NEXT();
                }
                SAVEIP();
                Value a(x), b(y), r;
                if (!arith('-', a, b, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_MUL) {
                const Value& x = stk[INS.b];
                const Value& y = stk[INS.c];
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    stk[INS.a].setInteger(Integer(uint64_t(x.i) * uint64_t(y.i)));
                    NEXT();
                }
                if (x.type == ObjectType::Float && y.type == ObjectType::Float) {
                    stk[INS.a].setFloat(x.f * y.f);
                    NEXT();
                }
                SAVEIP();
                Value a(x), b(y), r;
                if (!arith('*', a, b, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            ALSO(OP_DIV)
            CASE(OP_MOD) {
                {
                    const Value& x = stk[INS.b];
                    const Value& y = stk[INS.c];
                    // zero and -1 divisors take the general path (error, overflow)
                    if (x.type == ObjectType::Integer && y.type == ObjectType::Integer && uint64_t(y.i) + 1 > 1) {
                        stk[INS.a].setInteger(INS.op == OP_DIV ? x.i / y.i : x.i % y.i);
                        NEXT();
                    }
                }
                SAVEIP();
                Value a(stk[INS.b]), b(stk[INS.c]), r;
                if (!arith(INS.op == OP_DIV ? '/' : '%', a, b, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_ADDI) {
                const Value& x = stk[INS.b];
                if (x.type == ObjectType::Integer) {
                    // The immediate in `x` is sign-extended, then added with wrapping.
                    stk[INS.a].setInteger(Integer(uint64_t(x.i) + uint64_t(int64_t(INS.x))));
                    NEXT();
                }
                if (x.type == ObjectType::Float) {
                    stk[INS.a].setFloat(x.f + Float(INS.x));
                    NEXT();
                }
                SAVEIP();
                Value a(x), b(Integer(INS.x)), r;
                if (!arith('+', a, b, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_SUBI) {
                const Value& x = stk[INS.b];
                if (x.type == ObjectType::Integer) {
                    stk[INS.a].setInteger(Integer(uint64_t(x.i) - uint64_t(int64_t(INS.x))));
                    NEXT();
                }
                if (x.type == ObjectType::Float) {
                    stk[INS.a].setFloat(x.f - Float(INS.x));
                    NEXT();
                }
                {
                    SAVEIP();
                    Value a(x), b(Integer(INS.x)), r;
                    if (!arith('-', a, b, r)) goto exception;
                    RELOAD();
                    stk[INS.a] = std::move(r);
                }
                continue;
            }
            CASE(OP_PINC) {
                // Postfix increment: the previous value goes to `a`, and `b` gets that value plus
                // the signed step `x`. A step of -1 gives a decrement.
                Value old(stk[INS.b]);
                if (old.type == ObjectType::Integer) {
                    stk[INS.b].setInteger(Integer(uint64_t(old.i) + uint64_t(int64_t(INS.x))));
                } else {
                    SAVEIP();
                    Value b(Integer(INS.x)), r;
                    if (!arith('+', old, b, r)) goto exception;
                    RELOAD();
                    stk[INS.b] = std::move(r);
                }
                stk[INS.a] = std::move(old);
                continue;
            }
            ALSO(OP_BAND)
            ALSO(OP_BOR)
            ALSO(OP_BXOR)
            ALSO(OP_SHL)
            ALSO(OP_SHR)
            CASE(OP_USHR) {
                // One handler serves every bitwise opcode, passing the opcode on to `bitwise`. It
                // ends with `continue` because `r` is alive.
                Value r;
                if (!bitwise(INS.op, stk[INS.b], stk[INS.c], r)) THROW();
                stk[INS.a] = std::move(r);
                continue;
            }
            // Equality never fails and never runs script code, so it can use `NEXT`.
            CASE(OP_EQ) stk[INS.a].setBool(equals(stk[INS.b], stk[INS.c])); NEXT();
            CASE(OP_NE) stk[INS.a].setBool(!equals(stk[INS.b], stk[INS.c])); NEXT();
            ALSO(OP_LT)
            ALSO(OP_LE)
            ALSO(OP_GT)
            CASE(OP_GE) {
                const Value& x = stk[INS.b];
                const Value& y = stk[INS.c];
                // The kind is the offset from `OP_LT`, so `OP_LT` to `OP_GE` must follow the order
                // of `CMP_LT` to `CMP_GE`.
                int kind = INS.op - OP_LT;
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    bool r;
                    switch (kind) {
                    case CMP_LT: r = x.i < y.i; break;
                    case CMP_LE: r = x.i <= y.i; break;
                    case CMP_GT: r = x.i > y.i; break;
                    default: r = x.i >= y.i; break;
                    }
                    stk[INS.a].setBool(r);
                    NEXT();
                }
                SAVEIP();
                Value a(x), b(y);
                bool r;
                if (!compareOp(kind, a, b, r)) goto exception;
                RELOAD();
                stk[INS.a].setBool(r);
                continue;
            }
            // Three-way comparison: stores the integer from `compare`, which may be any value
            // produced by `_cmp`.
            CASE(OP_CMP3) {
                SAVEIP();
                Value a(stk[INS.b]), b(stk[INS.c]);
                Integer r;
                if (!compare(a, b, r)) goto exception;
                RELOAD();
                stk[INS.a].setInteger(r);
                continue;
            }
            // Compares a register with a literal, using the comparison kind held in `c`.
            CASE(OP_CMPK) {
                const Value& x = stk[INS.b];
                const Value& y = K[INS.x];
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    stk[INS.a].setBool(intCompare(INS.c, x.i, y.i));
                    NEXT();
                }
                {
                    SAVEIP();
                    Value a(x), b(y);
                    bool r;
                    if (!compareOp(INS.c, a, b, r)) goto exception;
                    RELOAD();
                    stk[INS.a].setBool(r);
                }
                continue;
            }
            CASE(OP_NOT) stk[INS.a].setBool(isFalse(stk[INS.b])); NEXT();
            CASE(OP_NEG) {
                const Value& x = stk[INS.b];
                if (x.type == ObjectType::Integer) {
                    stk[INS.a].setInteger(Integer(0 - uint64_t(x.i)));
                    NEXT();
                }
                if (x.type == ObjectType::Float) {
                    stk[INS.a].setFloat(-x.f);
                    NEXT();
                }
                SAVEIP();
                Value a(x), r;
                if (!negate(a, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_BNOT) {
                const Value& x = stk[INS.b];
                if (x.type != ObjectType::Integer) {
                    raise("attempt to perform a bitwise op on a %s", typeNameOf(x.type));
                    THROW();
                }
                // Bitwise complement of integers only.
                stk[INS.a].setInteger(~x.i);
                NEXT();
            }
            CASE(OP_TYPEOF) {
                SAVEIP();
                Value a(stk[INS.b]), r;
                if (!typeOf(a, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_CLONE) {
                SAVEIP();
                Value a(stk[INS.b]), r;
                if (!clone(a, r)) goto exception;
                RELOAD();
                stk[INS.a] = std::move(r);
                continue;
            }
            CASE(OP_IN) {
                bool r;
                // Membership skips delegates. Tables are probed directly, and other containers
                // through a raw lookup.
                if (stk[INS.c].type == ObjectType::Table)
                    r = stk[INS.c].t->find(stk[INS.b]) != nullptr;
                else
                    exists(stk[INS.c], stk[INS.b], r);
                stk[INS.a].setBool(r);
                NEXT();
            }
            CASE(OP_INSTANCEOF) {
                bool r;
                if (!instanceOf(stk[INS.b], stk[INS.c], r)) THROW();
                stk[INS.a].setBool(r);
                NEXT();
            }
            CASE(OP_JMP) {
                int32_t off = INS.x;
                // Only backward jumps count a step, so every loop passes the step and abort checks
                // while straight-line code does not.
                ip += off;
                if (off < 0 && checks) {
                    SAVEIP();
                    if (!step()) goto exception;
                }
                NEXT();
            }
            CASE(OP_JZ)
                if (isFalse(stk[INS.a])) ip += INS.x;
                NEXT();
            CASE(OP_JNZ)
                if (!isFalse(stk[INS.a])) {
                    int32_t off = INS.x;
                    ip += off;
                    if (off < 0 && checks) {
                        SAVEIP();
                        if (!step()) goto exception;
                    }
                }
                NEXT();
            CASE(OP_JCMP) {
                const Value& x = stk[INS.b];
                const Value& y = stk[INS.c];
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    // `a` holds the comparison kind, and the jump is taken when the comparison is
                    // false.
                    if (!intCompare(INS.a, x.i, y.i)) ip += INS.x;
                    NEXT();
                }
                {
                    SAVEIP();
                    Value a(x), b(y);
                    bool r;
                    if (!compareOp(INS.a, a, b, r)) goto exception;
                    RELOAD();
                    if (!r) ip += INS.x;
                }
                continue;
            }
            CASE(OP_JCMPK) {
                const Value& x = stk[INS.b];
                const Value& y = K[INS.c];
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    if (!intCompare(INS.a, x.i, y.i)) ip += INS.x;
                    NEXT();
                }
                {
                    SAVEIP();
                    Value a(x), b(y);
                    bool r;
                    if (!compareOp(INS.a, a, b, r)) goto exception;
                    RELOAD();
                    if (!r) ip += INS.x;
                }
                continue;
            }
            ALSO(OP_JCMPKT)
            CASE(OP_JCMPT) {
                // jumps back into a loop's body while its condition holds
                const Value& x = stk[INS.b];
                // `OP_JCMPT` compares two registers and `OP_JCMPKT` a register with a literal.
                const Value& y = INS.op == OP_JCMPT ? stk[INS.c] : K[INS.c];
                bool r;
                if (x.type == ObjectType::Integer && y.type == ObjectType::Integer) {
                    r = intCompare(INS.a, x.i, y.i);
                } else {
                    SAVEIP();
                    Value a(x), b(y);
                    if (!compareOp(INS.a, a, b, r)) goto exception;
                    RELOAD();
                }
                if (r) {
                    int32_t off = INS.x;
                    ip += off;
                    if (off < 0 && checks) {
                        SAVEIP();
                        if (!step()) goto exception;
                    }
                }
                NEXT();
            }
            CASE(OP_CLOSURE) {
                // New closures bind the VM's root when it is a table, otherwise the creating
                // closure's root. Outers over this frame's locals are found or opened through
                // `findOuter`, so sibling closures share them. All other outers are inherited from
                // the enclosing closure. Default parameter values are captured now from the
                // registers that hold them.
                FuncProto* fp = CL->proto->functions[size_t(INS.x)].fp;
                Table* rt = root.type == ObjectType::Table ? root.t : CL->root;
                Closure* nc = ss->newClosure(fp, rt);
                Value ncv(nc);
                for (size_t i = 0; i < fp->outers.size(); ++i) {
                    const OuterInfo& oi = fp->outers[i];
                    if (oi.fromParentLocal)
                        nc->outers[i] = Value(findOuter(ci->base + oi.index));
                    else
                        nc->outers[i] = CL->outers[oi.index];
                }
                for (size_t i = 0; i < fp->defaultParamRegs.size(); ++i) nc->defaults[i] = stk[fp->defaultParamRegs[i]];
                stk[INS.a] = std::move(ncv);
                continue;
            }
            CASE(OP_NEWTABLE) {
                // `x` is only a capacity hint for the new table.
                Table* t = ss->newTable(uint32_t(INS.x));
                stk[INS.a] = Value(t);
                NEXT();
            }
            CASE(OP_NEWARRAY) {
                Array* a = ss->newArray(0);
                if (INS.x > 0) a->reserve(uint32_t(INS.x));
                stk[INS.a] = Value(a);
                NEXT();
            }
            // Register `a` is expected to hold an array built by `OP_NEWARRAY`.
            CASE(OP_APPEND) stk[INS.a].a->append(stk[INS.b]); NEXT();
            CASE(OP_NEWCLASS) {
                SAVEIP();
                Value basev;
                // `b` and `c` hold the base-class and attribute registers, or `kNoReg` when
                // absent. A base that is not a class is an error.
                if (INS.b != kNoReg) {
                    basev = stk[INS.b];
                    if (basev.type != ObjectType::Class) {
                        raise("trying to inherit from a %s", typeNameOf(basev.type));
                        goto exception;
                    }
                }
                Value attrs;
                if (INS.c != kNoReg) attrs = stk[INS.c];
                Class* c = ss->newClass(basev.type == ObjectType::Class ? basev.cls : nullptr);
                Value cv(c);
                c->attrs = attrs;
                // A base class's `_inherited` runs with the new class as `this` and the attributes
                // as its argument; if it fails, the class statement fails.
                if (basev.type == ObjectType::Class && !basev.cls->metamethods[MM_INHERITED].isNull()) {
                    Value mm(basev.cls->metamethods[MM_INHERITED]), res;
                    if (!callWith(mm, cv, 1, &attrs, res, false)) {
                        RELOAD();
                        goto exception;
                    }
                    RELOAD();
                }
                stk[INS.a] = std::move(cv);
                continue;
            }
            CASE(OP_GETBASE)
                if (CL->base)
                    stk[INS.a] = Value(CL->base);
                else
                    stk[INS.a].setNull();
                NEXT();
            CASE(OP_FOREACH) {
                // Registers: `a` holds the container, `a+1` the key, `a+2` the value and `a+3` the
                // iteration state, null at first. `x` is the jump taken when iteration ends. Every
                // kind except generators skips the following instruction with `ip++`; for
                // generators that instruction checks whether the generator died.
                Value& cont = stk[INS.a];
                Value& iter = stk[INS.a + 3];
                switch (cont.type) {
                case ObjectType::Array: {
                    Integer idx = iter.type == ObjectType::Integer ? iter.i : 0;
                    Array* a = cont.a;
                    if (idx >= Integer(a->size)) {
                        ip += INS.x;
                        NEXT();
                    }
                    stk[INS.a + 1].setInteger(idx);
                    assignRealValue(stk[INS.a + 2], a->data[idx]);
                    stk[INS.a + 3].setInteger(idx + 1);
                    ip++;  // skip the generator check
                    NEXT();
                }
                case ObjectType::Table: {
                    Integer from = iter.type == ObjectType::Integer ? iter.i : 0;
                    Table* t = cont.t;
                    // The state holds the next node index to search from, stored as `n + 1`, so
                    // one slot past the node just returned.
                    int32_t n = t->nodes ? t->nextIndex(uint32_t(from)) : -1;
                    if (n < 0) {
                        ip += INS.x;
                        NEXT();
                    }
                    stk[INS.a + 1] = t->nodes[n].key;
                    assignRealValue(stk[INS.a + 2], t->nodes[n].val);
                    stk[INS.a + 3].setInteger(n + 1);
                    ip++;
                    NEXT();
                }
                case ObjectType::String: {
                    Integer idx = iter.type == ObjectType::Integer ? iter.i : 0;
                    String* s = cont.s;
                    if (idx >= Integer(s->len)) {
                        ip += INS.x;
                        NEXT();
                    }
                    stk[INS.a + 1].setInteger(idx);
                    // Strings yield their bytes as signed values, as indexing does.
                    stk[INS.a + 2].setInteger(Integer((signed char)s->data[idx]));
                    stk[INS.a + 3].setInteger(idx + 1);
                    ip++;
                    NEXT();
                }
                case ObjectType::Class: {
                    Integer from = iter.type == ObjectType::Integer ? iter.i : 0;
                    Class* c = cont.cls;
                    Table* t = c->members;
                    int32_t n = t->nodes ? t->nextIndex(uint32_t(from)) : -1;
                    if (n < 0) {
                        ip += INS.x;
                        NEXT();
                    }
                    Integer enc = t->nodes[n].val.i;
                    stk[INS.a + 1] = t->nodes[n].key;
                    // A field yields the value the class holds for it, not any instance's value.
                    stk[INS.a + 2] = memberIsField(enc) ? c->fields[memberIndex(enc)].val : c->methods[memberIndex(enc)].val;
                    stk[INS.a + 3].setInteger(n + 1);
                    ip++;
                    NEXT();
                }
                case ObjectType::Generator: {
                    Generator* g = cont.gen;
                    if (g->state == GenState::Dead) {
                        ip += INS.x;
                        NEXT();
                    }
                    // The key is a running count. The value arrives in `a+2` when the generator
                    // yields, and the following instruction ends the loop if the generator has
                    // finished instead.
                    Integer idx = iter.type == ObjectType::Integer ? iter.i : 0;
                    stk[INS.a + 1].setInteger(idx);
                    stk[INS.a + 3].setInteger(idx + 1);
                    SAVEIP();
                    Value gv(cont);
                    if (!resumeGenerator(gv.gen, INS.a + 2, 0)) goto exception;
                    LOADFRAME();
                    continue;
                }
                case ObjectType::Instance:
                case ObjectType::UserData: {
                    SAVEIP();
                    Value c(cont), mm;
                    // An instance without `_nexti`, or a userdata that has a delegate but no
                    // `_nexti`, reports "_nexti failed". A userdata without any delegate reports
                    // that it cannot be iterated.
                    if (!getDelegateMethod(c, MM_NEXTI, mm)) {
                        if (c.type == ObjectType::Instance || c.ud->delegate) {
                            raise("_nexti failed");
                        } else {
                            raise("cannot iterate %s", typeNameOf(c.type));
                        }
                        goto exception;
                    }
                    Value prev(stk[INS.a + 3]), idx;
                    // `_nexti` gets the previous key, null on the first round, and returns the
                    // next key, or null to end the loop. The value is then read with a full
                    // lookup, so `_get` may supply it.
                    if (!callWith(mm, c, 1, &prev, idx, false)) {
                        RELOAD();
                        goto exception;
                    }
                    RELOAD();
                    if (idx.isNull()) {
                        ip += INS.x;
                        continue;
                    }
                    Value v;
                    if (getImpl(c, idx, v, 0) != 1) {
                        raise("_nexti returned an invalid idx");
                        goto exception;
                    }
                    RELOAD();
                    stk[INS.a + 1] = idx;
                    stk[INS.a + 2] = std::move(v);
                    stk[INS.a + 3] = std::move(idx);
                    ip++;
                    continue;
                }
                default:
                    raise("cannot iterate %s", typeNameOf(cont.type));
                    THROW();
                }
            }
            CASE(OP_POSTFOREACH)
                if (stk[INS.a].type == ObjectType::Generator && stk[INS.a].gen->state == GenState::Dead) ip += INS.x;
                NEXT();
            CASE(OP_PUSHTRAP) {
                TrapInfo t;
                t.frameIndex = uint32_t(frames.size() - 1);
                t.stackBase = ci->base;
                // The catch address is relative to the instruction after `OP_PUSHTRAP`, and the
                // error is delivered into register `a`.
                t.catchIp = ip + INS.x;
                t.targetReg = INS.a;
                traps.push_back(t);
                ci->ntraps++;
                ++trapCount;
                NEXT();
            }
            CASE(OP_POPTRAP)
                trapCount -= INS.x;
                for (int32_t i = 0; i < INS.x; ++i) {
                    traps.pop_back();
                    ci->ntraps--;
                }
                NEXT();
            CASE(OP_THROW)
                lastError = stk[INS.a];
                THROW();
            CASE(OP_YIELD) {
                // Suspends the running generator. Its registers, traps and resume point are stored
                // in the generator and the frame is popped. The yielded value goes to the
                // resumer's target register, or becomes this invocation's result when the
                // generator frame was the entry frame.
                if (!(ci->flags & FRAME_GENERATOR)) {
                    raise("internal error: yield outside a generator");
                    THROW();
                }
                if (INS.b)
                    retval = stk[INS.a];
                else
                    retval.setNull();
                SAVEIP();
                Generator* g = ci->gen.gen;
                g->ip = ip;
                uint32_t base = ci->base;
                // closures made by the generator keep the values its locals have now
                if (openOuters && openOuters->stackIdx >= Integer(base)) closeOuters(base);
                // The frame's traps leave the trap stack, so they no longer count for this
                // invocation.
                trapCount -= ci->ntraps;
                uint32_t size = ci->top - base;
                g->saved.resize(size);
                for (uint32_t i = 0; i < size; ++i) g->saved[i] = std::move(stack[base + i]);
                while (ci->ntraps) {
                    TrapInfo t = traps.back();
                    traps.pop_back();
                    ci->ntraps--;
                    // Inserting each popped trap at the front keeps the saved list in its original
                    // bottom-to-top order, the order in which `resumeGenerator` pushes them back.
                    g->traps.insert(g->traps.begin(), t);
                }
                g->state = GenState::Suspended;
                int32_t target = ci->target;
                uint8_t flags = ci->flags;
                frames.pop_back();
                if (flags & FRAME_ROOT) {
                    result = std::move(retval);
                    top = frames.empty() ? 0 : frames.back().top;
                    --nestedCalls;
                    return true;
                }
                LOADFRAME();
                top = ci->top;
                if (target >= 0) stk[target] = std::move(retval);
                continue;
            }
            CASE(OP_RESUME) {
                SAVEIP();
                // The value from the generator's next yield, or from its return, lands in register
                // `a`.
                Value gv(stk[INS.b]);
                if (gv.type != ObjectType::Generator) {
                    raise("trying to resume a '%s',only genenerator can be resumed", typeNameOf(gv.type));
                    goto exception;
                }
                if (!resumeGenerator(gv.gen, INS.a, 0)) goto exception;
                LOADFRAME();
                // Traps reinstalled by the resume count for this invocation, so an error inside
                // the generator can be caught by them.
                trapCount += ci->ntraps;
                continue;
            }
            CASE(OP_CLOSE)
                closeOuters(ci->base + INS.a);
                NEXT();
            CASE(OP_LINE)
                if (hooksActive()) {
                    SAVEIP();
                    callDebugHook('l', ci->func, INS.x);
                    RELOAD();
                }
                continue;
            default:
                raise("invalid instruction");
                THROW();
            }
        }

    do_return: {
        // The return event fires while the frame is still in place. `ci` is then taken afresh
        // because the hook's own calls may have reallocated the frame vector.
        const bool hooked = hooksActive();
        if (SQ_UNLIKELY(hooked)) {
            callDebugHook('r', ci->func, frameLine(frames.size() - 1));
            ci = &frames.back();
        }
        CallFrame& f = *ci;
        uint8_t flags = f.flags;
        int32_t target = f.target;
        uint32_t base = f.base;
        if (SQ_UNLIKELY(flags & (FRAME_CTOR | FRAME_GENERATOR))) {
            // A constructor frame always returns the instance in register 0, whatever the
            // constructor returned.
            if (flags & FRAME_CTOR) retval = stack[base];
            if (flags & FRAME_GENERATOR) f.gen.gen->state = GenState::Dead;
        }
        // Outers are closed before the registers they point at are cleared below.
        if (openOuters && openOuters->stackIdx >= Integer(base)) closeOuters(base);
        while (SQ_UNLIKELY(f.ntraps)) {
            traps.pop_back();
            --f.ntraps;
        }
        for (Value *v = stack + base, *end = stack + f.top; v < end; ++v) v->setNull();
        frames.pop_back();
        // The frame this invocation was entered with has returned: its value is the invocation's
        // result.
        if (flags & FRAME_ROOT) {
            result = std::move(retval);
            top = frames.empty() ? 0 : frames.back().top;
            --nestedCalls;
            return true;
        }
        LOADFRAME();
        top = ci->top;
        if (target >= 0) {
            stk[target] = std::move(retval);
        } else if (target == -2) {
            // tail call that could not reuse the frame: return the result from this frame too
            goto do_return;
        } else {
            retval.setNull();
        }
        // the caller goes on in the code that matches the hooks now set (the hook or the
        // function just left may have changed them)
        if (SQ_UNLIKELY(hooked) || SQ_UNLIKELY(ci->flags & FRAME_LINES)) continue;
        NEXT();
    }

    exception: {
        Value err(lastError);
        // like the reference, the handler runs when this invocation has no trap on record (a
        // generator resumed by foreach does not put its traps on record)
        if (!aborted && (ss->notifyAllExceptions || (trapCount == 0 && raiseError))) callErrorHandler(err);
        // Only traps belonging to this invocation's frames, and to frames still present, can catch
        // the error. An abort is never caught, so a stopped script cannot keep running through its
        // own catch blocks.
        if (!aborted && !traps.empty() && traps.back().frameIndex >= entry &&
            traps.back().frameIndex < frames.size()) {
            TrapInfo t = traps.back();
            traps.pop_back();
            --trapCount;
            while (frames.size() - 1 > t.frameIndex) unwindFrame();
            ci = &frames.back();
            ci->ntraps--;
            top = ci->top;
            K = CL->proto->literals.data();
            stk = stack + ci->base;
            stk[t.targetReg] = err;
            // The catch address is mapped into the code variant this frame is currently running.
            ip = CL->proto->runIp(t.catchIp, (ci->flags & FRAME_LINES) != 0);
            continue;
        }
        while (frames.size() > entry) unwindFrame();
        // The error value taken at entry is put back, since the handler or the unwinding may have
        // overwritten `lastError`.
        lastError = std::move(err);
        --nestedCalls;
        return false;
    }
    }
}

bool VM::wakeup(const Value& val, Value& result, bool raiseError, bool throwError) {
    // Only a suspended thread can be woken.
    if (state != VMState::Suspended) {
        return raise("cannot wakeup a %s thread", state == VMState::Idle ? "idle" : "running");
    }
    if (frames.empty()) return raise("cannot wakeup a thread without frames");
    CallFrame& f = frames.back();
    // The wakeup value lands in the register the suspended call was waiting on.
    if (suspendTarget >= 0) stack[f.base + uint32_t(suspendTarget)] = val;
    state = VMState::Running;
    if (throwError) {
        // the error is raised inside the thread at its suspension point
        lastError = val;
        pendingThrow = true;
    }
    resuming = true;
    // Entry 0 makes every frame on the stack part of this invocation, so traps in any of them can
    // catch errors.
    bool ok = execute(0, raiseError, result);
    // The thread goes idle once its last frame has returned; if it suspended again it stays
    // suspended, and any failure leaves it idle.
    if (state == VMState::Running) state = frames.empty() ? VMState::Idle : state;
    if (!ok) state = VMState::Idle;
    // An idle thread's stack is reset to where its outermost call started.
    if (state == VMState::Idle) settop(callBaseTop);
    return ok;
}

}  // namespace Squirrel
