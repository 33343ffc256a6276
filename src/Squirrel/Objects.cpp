// Object allocation, interned strings, tables, arrays, classes, destruction and the cycle
// collector.
#include "VM.h"

#include <algorithm>
#include <new>

namespace Squirrel {

// ----------------------------------------------------------------------------------------------
// memory
// ----------------------------------------------------------------------------------------------
// Each block is preceded by a header naming its memory account; its size keeps the blocks aligned
// as malloc's are (userdata asks for 16 bytes).
namespace {
// The header's only payload is the account id; alignas(16) pads it to 16 bytes so the block handed
// out right after it keeps 16-byte alignment.
struct alignas(16) BlockHeader {
    uint32_t account;
};
static_assert(sizeof(BlockHeader) == 16, "block header size");
}  // namespace

// Reads the account id from the header that sits just before a block returned by tryAlloc or
// alloc; any other pointer gives garbage.
uint32_t SharedState::accountOf(const void* block) {
    return reinterpret_cast<const BlockHeader*>(static_cast<const char*>(block) - sizeof(BlockHeader))->account;
}

// Allocation that cannot fail from the caller's point of view: when malloc returns null the
// process aborts, so callers never check the result.
void* SharedState::alloc(size_t n) {
    void* p = tryAlloc(n);
    if (!p) std::abort();
    return p;
}

// The caller gets the address just past the header, so every block from here must later go back
// through dealloc, never plain free.
void* SharedState::tryAlloc(size_t n) {
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
    if (!h) return nullptr;
    h->account = currentAccount;
    // Only the requested size n is counted, not the header, so dealloc must be passed the same n
    // to keep bytesAllocated and the account balanced.
    bytesAllocated += n;
    chargeAccount(currentAccount, n);
    // While a step hook is set, allocation also uses up steps: one step per 64 bytes, so a
    // 4096-byte block subtracts 64 from stepCounter.
    if (stepHook) stepCounter -= Integer(n >> 6);
    return h + 1;
}

// Credits the account recorded in the block's own header, which may differ from the account
// current now.
void SharedState::dealloc(void* p, size_t n) {
    BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
    bytesAllocated -= n;
    creditAccount(h->account, n);
    std::free(h);
}

// Builds an object of type T in a block with `extra` trailing bytes; default construction leaves
// refs at 0, so the new object holds no counted reference until a Value or explicit addref takes
// one.
template <typename T>
static T* allocObject(SharedState* ss, size_t extra, ObjectType type) {
    static_assert(alignof(T) <= alignof(BlockHeader), "blocks are aligned as their header");
    void* mem = ss->alloc(sizeof(T) + extra);
    T* o = new (mem) T();
    o->otype = type;
    o->ss = ss;
    return o;
}

// ----------------------------------------------------------------------------------------------
// strings
// ----------------------------------------------------------------------------------------------
static inline uint64_t mix64(uint64_t h, uint64_t k) {
    // Folds one 64-bit word into the running state: the word is scrambled by multiply and rotate
    // before being xored in, then the state is rotated and stepped.
    k *= 0x87c37b91114253d5ull;
    k = (k << 31) | (k >> 33);
    h ^= k * 0x4cf5ad432745937full;
    return ((h << 27) | (h >> 37)) * 5 + 0x52dce729;
}

// memcpy keeps the unaligned 8-byte read well defined.
static inline uint64_t load64(const char* p) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    return k;
}

// The length is mixed into the seed, so strings that differ only in trailing zero bytes still
// start from different states.
uint32_t hashBytes(const char* s, size_t len) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(len) * 0xff51afd7ed558ccdull);
    if (len > 256) {
        // long strings: both ends and evenly spaced words (equal strings still hash equal)
        for (size_t i = 0; i < 64; i += 8) h = mix64(h, load64(s + i));
        // Samples about 32 words spread over the middle. For len 300, step is (300 - 128) / 32 = 5
        // and reads start at 64, 69, 74, ... while the word ends at or before 236; only positions
        // and content are used, so equal strings still hash equal.
        size_t step = (len - 128) / 32;
        for (size_t i = 64; i + 8 <= len - 64 && step; i += step) h = mix64(h, load64(s + i));
        for (size_t i = len - 64; i < len; i += 8) h = mix64(h, load64(s + i));
    } else {
        size_t i = 0;
        for (; i + 8 <= len; i += 8) h = mix64(h, load64(s + i));
        uint64_t tail = 0;
        // The remaining 0 to 7 bytes are packed little-endian into one word, so a 13-byte string
        // mixes one full word and a 5-byte tail.
        for (size_t j = 0; i + j < len; ++j) tail |= uint64_t((unsigned char)s[i + j]) << (8 * j);
        h ^= tail * 0x87c37b91114253d5ull;
    }
    // Final avalanche so the low bits, which pick buckets and table slots through masks, depend on
    // all of the state.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return uint32_t(h);
}

// Pushes the string at the head of its bucket, then doubles the bucket array once the count
// exceeds the bucket count: with 256 buckets the 257th string moves the table to 512.
void SharedState::insertString(String* str) {
    str->nextInBucket = strBuckets[str->hash & strMask];
    strBuckets[str->hash & strMask] = str;
    if (++strCount > strMask + 1) {
        uint32_t newMask = strMask * 2 + 1;
        String** nb = static_cast<String**>(alloc(sizeof(String*) * (newMask + 1)));
        std::memset(nb, 0, sizeof(String*) * (newMask + 1));
        // Every chain is relinked by the wider mask; the strings stay where they are, only their
        // nextInBucket links change.
        for (uint32_t i = 0; i <= strMask; ++i) {
            String* p = strBuckets[i];
            while (p) {
                String* nx = p->nextInBucket;
                p->nextInBucket = nb[p->hash & newMask];
                nb[p->hash & newMask] = p;
                p = nx;
            }
        }
        dealloc(strBuckets, sizeof(String*) * (strMask + 1));
        strBuckets = nb;
        strMask = newMask;
    }
}

// The stored hash is compared before length and bytes so most non-matching entries are rejected
// without touching text.
String* SharedState::findString(const char* s, size_t len, uint32_t h) const {
    for (String* p = strBuckets[h & strMask]; p; p = p->nextInBucket)
        if (p->hash == h && p->len == len && std::memcmp(p->data, s, len) == 0) return p;
    return nullptr;
}

// Starts with 256 buckets; mask stays bucket count minus one, so bucket counts remain powers of
// two.
void SharedState::initStrings() {
    strMask = 255;
    strBuckets = static_cast<String**>(alloc(sizeof(String*) * (strMask + 1)));
    std::memset(strBuckets, 0, sizeof(String*) * (strMask + 1));
}

// Interning means equal byte sequences always return the same object, which lets tables and
// classes compare string keys by pointer. Buckets are created on first use.
String* SharedState::intern(const char* s, size_t len) {
    if (!strBuckets) initStrings();
    uint32_t h = hashBytes(s, len);
    if (String* found = findString(s, len, h)) return found;
    // The one extra byte of String::data holds the terminating zero written below, even for an
    // empty string.
    String* str = allocObject<String>(this, len, ObjectType::String);
    str->len = uint32_t(len);
    str->cap = uint32_t(len);
    str->hash = h;
    if (len) std::memcpy(str->data, s, len);
    str->data[len] = 0;
    insertString(str);
    return str;
}

// Concatenation avoids a temporary buffer: the result is assembled in a fresh String and only then
// looked up.
String* SharedState::internConcat(const char* a, size_t la, const char* b, size_t lb) {
    if (!strBuckets) initStrings();
    size_t len = la + lb;
    // build the result in place; drop it again if an equal string already exists
    String* str = allocObject<String>(this, len, ObjectType::String);
    str->len = uint32_t(len);
    str->cap = uint32_t(len);
    std::memcpy(str->data, a, la);
    std::memcpy(str->data + la, b, lb);
    str->data[len] = 0;
    str->hash = hashBytes(str->data, len);
    if (String* found = findString(str->data, len, str->hash)) {
        // Size matches what allocObject charged, since cap equals len for a freshly built string.
        dealloc(str, sizeof(String) + len);
        return found;
    }
    insertString(str);
    return str;
}

// Appends n bytes to the string object v refers to, reusing spare capacity where possible. Returns
// false only when no block that fits can be had within budget, leaving v unchanged.
bool SharedState::appendInPlace(Value& v, const char* text, size_t n) {
    String* str = v.s;
    size_t len = size_t(str->len) + n;
    if (len > str->cap) {
        // grow by half again, so that building a string piece by piece copies each byte a few
        // times instead of once per piece
        size_t want = size_t(str->cap) + str->cap / 2;
        // Growth is by half again: cap 20 needing 25 asks for 30. If that is still short, or would
        // exceed the 32-bit signed range, exactly len bytes are asked for.
        if (want < len || want > 0x7fffffffu) want = len;
        // When the generous size is over budget, a second check with exactly the needed size is
        // made before giving up.
        if (overBudget(want - str->cap)) {
            want = len;
            if (overBudget(want - str->cap)) return false;
        }
        String* grown = static_cast<String*>(alloc(sizeof(String) + want));
        // The string leaves the intern table before its text and hash change; otherwise its bucket
        // would hold an entry that no longer matches its hash.
        removeString(str);
        // The whole header and the current text are moved bitwise, so the reference count and weak
        // link carry over to the new block.
        std::memcpy(static_cast<void*>(grown), str, sizeof(String) + str->len);
        dealloc(str, str->allocSize());
        grown->cap = uint32_t(want);
        str = grown;
        // v is repointed without touching counts: the reference it held now belongs to the grown
        // block.
        v.o = grown;
    } else {
        removeString(str);
    }
    std::memcpy(str->data + str->len, text, n);
    str->len = uint32_t(len);
    str->data[len] = 0;
    str->hash = hashBytes(str->data, len);
    // The appended result may equal a string already interned; then v switches to that one (taking
    // a reference) and the block just built is freed, keeping one object per distinct text.
    if (String* found = findString(str->data, len, str->hash)) {
        addref(found);
        v.o = found;
        dealloc(str, str->allocSize());
        return true;
    }
    insertString(str);
    return true;
}

// Unlinks by walking the bucket through a pointer to each link; a string not in its bucket is left
// alone and the count is unchanged.
void SharedState::removeString(String* s) {
    String** pp = &strBuckets[s->hash & strMask];
    while (*pp) {
        if (*pp == s) {
            *pp = s->nextInBucket;
            --strCount;
            return;
        }
        pp = &(*pp)->nextInBucket;
    }
}

Value makeString(SharedState* ss, const char* s, size_t len) { return Value(ss->intern(s, len)); }

// ----------------------------------------------------------------------------------------------
// object construction
// ----------------------------------------------------------------------------------------------
Table* SharedState::newTable(uint32_t capacity) {
    // Capacity 0 leaves the shared empty node in place; storage is then created by the first
    // newSlot.
    Table* t = allocObject<Table>(this, 0, ObjectType::Table);
    linkGC(t);
    if (capacity) {
        // Requested capacity is rounded up to a power of two, at least 4 and at most 2^30: asking
        // for 5 gives 8.
        uint32_t cap = 4;
        while (cap < capacity && cap < (1u << 30)) cap <<= 1;
        t->resize(cap);
    }
    return t;
}

Array* SharedState::newArray(uint32_t size) {
    Array* a = allocObject<Array>(this, 0, ObjectType::Array);
    linkGC(a);
    // Grows through Array::resize, so the elements start as null.
    if (size) a->resize(size);
    return a;
}

Closure* SharedState::newClosure(FuncProto* proto, Table* root) {
    uint32_t nouters = uint32_t(proto->outers.size());
    uint32_t ndefaults = uint32_t(proto->defaultParamRegs.size());
    // Outer and default-parameter slots live right after the Closure in the same block, outers
    // first, then defaults.
    Closure* c = allocObject<Closure>(this, sizeof(Value) * (nouters + ndefaults), ObjectType::Closure);
    c->proto = proto;
    addref(proto);
    c->nouters = nouters;
    c->ndefaults = ndefaults;
    c->outers = reinterpret_cast<Value*>(c + 1);
    c->defaults = c->outers + nouters;
    // The trailing slots are raw memory until placement-new makes them null Values;
    // releaseContents and the destructor rely on them being valid.
    for (uint32_t i = 0; i < nouters + ndefaults; ++i) new (&c->outers[i]) Value();
    if (root) {
        c->root = root;
        addref(root);
    }
    linkGC(c);
    return c;
}

NativeClosure* SharedState::newNativeClosure(NativeFunction fn, uint32_t nouters) {
    NativeClosure* c = allocObject<NativeClosure>(this, sizeof(Value) * nouters, ObjectType::NativeClosure);
    c->fn = fn;
    c->nouters = nouters;
    c->outers = reinterpret_cast<Value*>(c + 1);
    for (uint32_t i = 0; i < nouters; ++i) new (&c->outers[i]) Value();
    linkGC(c);
    return c;
}

Class* SharedState::newClass(Class* base) {
    Class* c = allocObject<Class>(this, 0, ObjectType::Class);
    c->members = newTable();
    addref(c->members);
    // A subclass copies the base's member table, field and method lists, metamethods, constructor
    // index, tag, hook and user-data size at creation.
    if (base) {
        c->base = base;
        addref(base);
        // the members of the base are copied: later changes to the base are not inherited
        for (uint32_t i = 0; base->members->hasStorage() && i <= base->members->mask; ++i) {
            TableNode& n = base->members->nodes[i];
            if (!n.key.isNull()) {
                c->members->newSlot(n.key, n.val);
                // Copying the encoded member numbers keeps them valid because fields and methods
                // are copied in the same order below.
                c->indexMember(n.key, n.val.i);
            }
        }
        c->fields = base->fields;
        c->methods = base->methods;
        for (int i = 0; i < MM_COUNT; ++i) c->metamethods[i] = base->metamethods[i];
        c->constructorIdx = base->constructorIdx;
        c->typetag = base->typetag;
        c->hook = base->hook;
        c->udsize = base->udsize;
    }
    linkGC(c);
    return c;
}

Instance* SharedState::newInstance(Class* cls) {
    // The block holds the Instance, one Value per field, then udsize bytes of user data whose
    // pointer is stored in up.
    uint32_t n = uint32_t(cls->fields.size());
    size_t extra = sizeof(Value) * n + size_t(cls->udsize);
    Instance* in = allocObject<Instance>(this, extra, ObjectType::Instance);
    in->cls = cls;
    addref(cls);
    in->nvalues = n;
    in->values = reinterpret_cast<Value*>(in + 1);
    // Each field starts as a copy of the class's default value for it.
    for (uint32_t i = 0; i < n; ++i) new (&in->values[i]) Value(cls->fields[i].val);
    in->hook = cls->hook;
    in->udsize = uint32_t(cls->udsize);
    if (cls->udsize) {
        in->up = reinterpret_cast<unsigned char*>(in->values + n);
        std::memset(in->up, 0, size_t(cls->udsize));
    }
    // Once an instance exists the class is marked locked, since instances were sized from its
    // current field list.
    cls->locked = true;
    linkGC(in);
    return in;
}

Generator* SharedState::newGenerator(const Value& closure) {
    Generator* g = allocObject<Generator>(this, 0, ObjectType::Generator);
    g->closure = closure;
    linkGC(g);
    return g;
}

UserData* SharedState::newUserData(Integer size) {
    // The payload follows the header's own data byte, so size + 1 bytes fit; the whole payload
    // starts zeroed.
    UserData* u = allocObject<UserData>(this, size_t(size), ObjectType::UserData);
    u->size = size;
    std::memset(u->data, 0, size_t(size) + 1);
    linkGC(u);
    return u;
}

FuncProto* SharedState::newFuncProto() { return allocObject<FuncProto>(this, 0, ObjectType::FuncProto); }

Outer* SharedState::newOuter() {
    Outer* o = allocObject<Outer>(this, 0, ObjectType::Outer);
    linkGC(o);
    return o;
}

// An object has at most one weak-reference object, cached in its `weak` field and reused by later
// calls. A new one starts with no counted reference, and its target is not counted either.
WeakRefObj* SharedState::weakRefOf(RefCounted* o) {
    if (o->weak) return o->weak;
    WeakRefObj* w = allocObject<WeakRefObj>(this, 0, ObjectType::WeakRef);
    w->targetType = o->otype;
    w->target = o;
    o->weak = w;
    return w;
}

// ----------------------------------------------------------------------------------------------
// destruction
// ----------------------------------------------------------------------------------------------
static void freeOne(RefCounted* o);

// Destruction is made iterative: while one object is being freed, any object whose count drops to
// zero in the process is queued in pendingFree instead of being freed recursively, so long chains
// do not grow the C++ stack.
void destroyObject(RefCounted* o) {
    SharedState* ss = o->ss;
    if (ss->freeing) {
        ss->pendingFree.push_back(o);
        return;
    }
    ss->freeing = true;
    freeOne(o);
    // Objects are popped from the back, so the queue drains in last-in order until freeing leaves
    // nothing behind.
    while (!ss->pendingFree.empty()) {
        RefCounted* p = ss->pendingFree.back();
        ss->pendingFree.pop_back();
        freeOne(p);
    }
    ss->freeing = false;
}

TableNode* emptyTableNode() {
    // next = -2 marks the node as never used, and with mask 0 every hash lands on it, so find and
    // findString on an empty table return null without a storage check.
    static TableNode node = [] {
        TableNode n;
        n.next = -2;
        n.hash = 0;
        return n;
    }();
    return &node;
}

// Drops every key, value and the delegate but leaves the node array and chain links in place, so
// the table is still a valid empty-looking object while a cycle is being broken; freeOne frees the
// nodes afterwards.
void Table::releaseContents() {
    if (hasStorage()) {
        for (uint32_t i = 0; i <= mask; ++i) {
            nodes[i].key.setNull();
            nodes[i].val.setNull();
        }
    }
    count = 0;
    if (delegate) {
        // The field is cleared before the decref so nothing reached while the delegate is released
        // sees a dangling pointer; the same order is used for every counted pointer below.
        Table* d = delegate;
        delegate = nullptr;
        decref(d);
    }
}

void Array::releaseContents() {
    // The buffer is detached first, so element destructors that reach this array again find it
    // empty.
    Value* d = data;
    uint32_t n = size;
    data = nullptr;
    size = 0;
    uint32_t c = cap;
    cap = 0;
    for (uint32_t i = 0; i < n; ++i) d[i].~Value();
    if (d) ss->dealloc(d, sizeof(Value) * c);
}

void Closure::releaseContents() {
    // One loop covers outers and defaults because they are contiguous.
    for (uint32_t i = 0; i < nouters + ndefaults; ++i) outers[i].setNull();
    if (root) {
        Table* r = root;
        root = nullptr;
        decref(r);
    }
    if (env) {
        WeakRefObj* e = env;
        env = nullptr;
        decref(e);
    }
    if (base) {
        Class* b = base;
        base = nullptr;
        decref(b);
    }
}

void NativeClosure::releaseContents() {
    for (uint32_t i = 0; i < nouters; ++i) outers[i].setNull();
    name.setNull();
    if (env) {
        WeakRefObj* e = env;
        env = nullptr;
        decref(e);
    }
}

// Keeps the open-addressing index in step with `members`: an existing key just gets its new
// encoding, a new one is inserted.
void Class::indexMember(const Value& key, Integer enc) {
    if (key.type != ObjectType::String) return;
    const String* s = key.s;
    if (index) {
        for (uint32_t i = s->hash & indexMask;; i = (i + 1) & indexMask) {
            if (index[i].key == s) {
                index[i].enc = enc;
                return;
            }
            if (!index[i].key) break;
        }
    }
    // The index is kept at most half full: with 8 slots holding 4 keys, adding a fifth makes (4 +
    // 1) * 2 = 10 > 8, so it grows to 16. The first index has 8 slots.
    if (!index || (indexCount + 1) * 2 > indexMask + 1) {
        uint32_t cap = index ? (indexMask + 1) * 2 : 8;
        MemberSlot* old = index;
        uint32_t oldCap = index ? indexMask + 1 : 0;
        index = static_cast<MemberSlot*>(ss->alloc(sizeof(MemberSlot) * cap));
        std::memset(static_cast<void*>(index), 0, sizeof(MemberSlot) * cap);
        indexMask = cap - 1;
        indexCount = 0;
        // Rehashing with linear probing in the larger index; keys are never removed, so no
        // tombstones need handling.
        for (uint32_t i = 0; i < oldCap; ++i)
            if (old[i].key) {
                uint32_t j = old[i].key->hash & indexMask;
                while (index[j].key) j = (j + 1) & indexMask;
                index[j] = old[i];
                ++indexCount;
            }
        if (old) ss->dealloc(old, sizeof(MemberSlot) * oldCap);
    }
    uint32_t j = s->hash & indexMask;
    while (index[j].key) j = (j + 1) & indexMask;
    index[j] = MemberSlot{s, enc};
    ++indexCount;
}

void Class::releaseContents() {
    // The vectors are swapped into locals before clearing, so values released during the clear do
    // not see half-destroyed member lists on the class.
    std::vector<ClassMember> f, m;
    f.swap(fields);
    m.swap(methods);
    f.clear();
    m.clear();
    for (auto& v : metamethods) v.setNull();
    attrs.setNull();
    if (index) {
        ss->dealloc(index, sizeof(MemberSlot) * (indexMask + 1));
        index = nullptr;
        indexMask = indexCount = 0;
    }
    if (members) {
        Table* t = members;
        members = nullptr;
        decref(t);
    }
    if (base) {
        Class* b = base;
        base = nullptr;
        decref(b);
    }
}

// Only the field values and the class reference are dropped; user-data bytes need no release, and
// the release hook is handled by freeOne.
void Instance::releaseContents() {
    for (uint32_t i = 0; i < nvalues; ++i) values[i].setNull();
    if (cls) {
        Class* c = cls;
        cls = nullptr;
        decref(c);
    }
}

// Saved registers are swapped out first so the open outers below can still copy their values from
// them.
void Generator::releaseContents() {
    closure.setNull();
    std::vector<Value> s;
    s.swap(saved);
    // outers into the saved registers become closed
    while (openOuters) {
        Outer* o = openOuters;
        openOuters = o->nextOpen;
        o->nextOpen = nullptr;
        // stackIdx is relative to `saved` while suspended; an index outside it leaves the outer's
        // previous value in place.
        if (o->stackIdx >= 0 && size_t(o->stackIdx) < s.size()) o->value = s[size_t(o->stackIdx)];
        o->valptr = &o->value;
        o->stackIdx = -1;
        decref(o);  // the open list held a reference
    }
    s.clear();
    traps.clear();
    state = GenState::Dead;
}

static void releaseVMContents(VM* vm);

// Frees one object for real. Its weak reference is detached first, so WeakRefObj::get returns null
// from then on.
static void freeOne(RefCounted* o) {
    SharedState* ss = o->ss;
    if (o->weak) {
        o->weak->target = nullptr;
        o->weak = nullptr;
    }
    switch (o->otype) {
    // Strings, weak references and prototypes are not on the collector's list, so they are handled
    // before the GCObject cast.
    case ObjectType::String: {
        String* s = static_cast<String*>(o);
        ss->removeString(s);
        ss->dealloc(s, s->allocSize());
        return;
    }
    case ObjectType::WeakRef: {
        WeakRefObj* w = static_cast<WeakRefObj*>(o);
        // Breaks the back link so the dying target, if still alive, gets a fresh weak object on
        // the next weakRefOf.
        if (w->target) w->target->weak = nullptr;
        w->~WeakRefObj();
        ss->dealloc(w, sizeof(WeakRefObj));
        return;
    }
    case ObjectType::FuncProto: {
        FuncProto* f = static_cast<FuncProto*>(o);
        // The code vectors were charged separately to the prototype's account, so that amount is
        // credited to the account named in its block header, besides the block itself.
        const size_t charged = f->chargedBytes;
        f->~FuncProto();
        ss->bytesAllocated -= charged;
        ss->creditAccount(SharedState::accountOf(f), charged);
        ss->dealloc(f, sizeof(FuncProto));
        return;
    }
    default: break;
    }
    GCObject* g = static_cast<GCObject*>(o);
    // gcNext is set only for linked objects; prototypes and others never linked skip the unlink.
    if (g->gcNext) SharedState::unlinkGC(g);
    switch (o->otype) {
    case ObjectType::Table: {
        Table* t = static_cast<Table*>(o);
        t->releaseContents();
        if (t->hasStorage()) {
            // releaseContents left the node array allocated; the nodes are destroyed and the array
            // freed here, with the same size it was allocated with.
            for (uint32_t i = 0; i <= t->mask; ++i) t->nodes[i].~TableNode();
            ss->dealloc(t->nodes, sizeof(TableNode) * (t->mask + 1));
        }
        t->~Table();
        ss->dealloc(t, sizeof(Table));
        break;
    }
    case ObjectType::Array: {
        Array* a = static_cast<Array*>(o);
        a->releaseContents();
        a->~Array();
        ss->dealloc(a, sizeof(Array));
        break;
    }
    case ObjectType::Closure: {
        Closure* c = static_cast<Closure*>(o);
        c->releaseContents();
        uint32_t n = c->nouters + c->ndefaults;
        for (uint32_t i = 0; i < n; ++i) c->outers[i].~Value();
        decref(c->proto);
        c->~Closure();
        // The freed size must match allocObject's request: the Closure plus its outer and default
        // slots.
        ss->dealloc(c, sizeof(Closure) + sizeof(Value) * n);
        break;
    }
    case ObjectType::NativeClosure: {
        NativeClosure* c = static_cast<NativeClosure*>(o);
        c->releaseContents();
        uint32_t n = c->nouters;
        for (uint32_t i = 0; i < n; ++i) c->outers[i].~Value();
        c->~NativeClosure();
        ss->dealloc(c, sizeof(NativeClosure) + sizeof(Value) * n);
        break;
    }
    case ObjectType::Class: {
        Class* c = static_cast<Class*>(o);
        c->releaseContents();
        c->~Class();
        ss->dealloc(c, sizeof(Class));
        break;
    }
    case ObjectType::Instance: {
        Instance* in = static_cast<Instance*>(o);
        // The hook is cleared before it runs so it cannot fire twice; it gets the user-data
        // pointer and size 0.
        if (in->hook) {
            ReleaseHook h = in->hook;
            in->hook = nullptr;
            h(in->up, 0);
        }
        // udsize is read before releaseContents because the block size depends on it.
        size_t ud = in->udsize;
        in->releaseContents();
        uint32_t n = in->nvalues;
        for (uint32_t i = 0; i < n; ++i) in->values[i].~Value();
        in->~Instance();
        ss->dealloc(in, sizeof(Instance) + sizeof(Value) * n + ud);
        break;
    }
    case ObjectType::Generator: {
        Generator* gen = static_cast<Generator*>(o);
        gen->releaseContents();
        gen->~Generator();
        ss->dealloc(gen, sizeof(Generator));
        break;
    }
    case ObjectType::UserData: {
        UserData* u = static_cast<UserData*>(o);
        if (u->hook) {
            ReleaseHook h = u->hook;
            u->hook = nullptr;
            // The user-data hook gets the payload and its size while the delegate is still
            // attached.
            h(u->data, u->size);
        }
        if (u->delegate) {
            Table* d = u->delegate;
            u->delegate = nullptr;
            decref(d);
        }
        Integer sz = u->size;
        u->~UserData();
        ss->dealloc(u, sizeof(UserData) + size_t(sz));
        break;
    }
    case ObjectType::Outer: {
        Outer* ou = static_cast<Outer*>(o);
        ou->value.setNull();
        ou->~Outer();
        ss->dealloc(ou, sizeof(Outer));
        break;
    }
    case ObjectType::Thread: {
        VM* vm = static_cast<VM*>(o);
        // Releases the VM's values first; then the stack slots are destroyed and the stack block
        // freed with its full capacity.
        releaseVMContents(vm);
        if (vm->stack) {
            for (uint32_t i = 0; i < vm->stackCap; ++i) vm->stack[i].~Value();
            ss->dealloc(vm->stack, sizeof(Value) * vm->stackCap);
            vm->stack = nullptr;
        }
        vm->~VM();
        ss->dealloc(vm, sizeof(VM));
        break;
    }
    default:
        break;
    }
}

// Empties a VM without freeing it; used both when a thread dies and when the collector breaks a
// cycle through one.
static void releaseVMContents(VM* vm) {
    // close every open outer so that closures keep their values
    while (vm->openOuters) {
        Outer* o = vm->openOuters;
        vm->openOuters = o->nextOpen;
        o->nextOpen = nullptr;
        // The open outer copies the current stack value and then points at its own copy, so
        // closures keep seeing the value after the stack is cleared.
        o->value = *o->valptr;
        o->valptr = &o->value;
        o->stackIdx = -1;
        decref(o);  // the open list held a reference
    }
    // Frames are moved out before they are destroyed, so releases they trigger see an empty frame
    // list.
    FrameStack frames;
    frames.swap(vm->frames);
    frames.clear();
    vm->traps.clear();
    if (vm->stack)
        for (uint32_t i = 0; i < vm->stackCap; ++i) vm->stack[i].setNull();
    vm->top = 0;
    vm->root.setNull();
    vm->lastError.setNull();
    vm->errorHandler.setNull();
    vm->debugHook.setNull();
    // Called after the debug hook is dropped so the VM's cached hook state agrees with it.
    vm->refreshHooked();
    vm->suspendValue.setNull();
}

// ----------------------------------------------------------------------------------------------
// tables
// ----------------------------------------------------------------------------------------------
void Table::resize(uint32_t newCap) {
    TableNode* old = hasStorage() ? nodes : nullptr;
    uint32_t oldCap = capacity();
    nodes = static_cast<TableNode*>(ss->alloc(sizeof(TableNode) * newCap));
    for (uint32_t i = 0; i < newCap; ++i) {
        new (&nodes[i]) TableNode();
        nodes[i].next = -2;
        nodes[i].hash = 0;
    }
    mask = newCap - 1;
    count = 0;
    // Free-slot search restarts from the top of the new array.
    freeScan = newCap;
    for (uint32_t i = 0; i < oldCap; ++i) {
        if (!old[i].key.isNull()) newSlot(old[i].key, old[i].val);
    }
    // Old nodes are destroyed only after their keys and values were copied into the new array, so
    // counted objects never reach zero in between.
    for (uint32_t i = 0; i < oldCap; ++i) old[i].~TableNode();
    if (old) ss->dealloc(old, sizeof(TableNode) * oldCap);
}

// Inserts or overwrites a key. The key's main position is hash & mask; collisions are chained
// through `next` indices into free slots taken from the top of the node array downward.
void Table::newSlot(const Value& key, const Value& val) {
    if (!hasStorage()) resize(4);
    uint32_t h = hashValue(key);
    TableNode* mp = &nodes[h & mask];
    // A -2 node was never used and so heads no chain; otherwise the key may already be in the
    // chain starting here.
    if (mp->next != -2) {
        // search the chain first: the key may exist
        TableNode* n = mp;
        for (;;) {
            if (n->key.type == key.type && n->key.i == key.i) {
                n->val = val;
                return;
            }
            if (n->next < 0) break;
            n = &nodes[n->next];
        }
    }
    // Main position never used: the key takes it as a one-node chain.
    if (mp->next == -2) {
        mp->key = key;
        mp->val = val;
        mp->hash = h;
        mp->next = -1;
        ++count;
        return;
    }
    // A removed node keeps its links. If it sits in the main position of its own old hash, it
    // heads the same chain the new key needs, so reusing it keeps every chain intact; the search
    // above already showed the key is absent.
    if (mp->key.isNull() && (mp->hash & mask) == (h & mask)) {
        // dead slot heading its own chain: reuse it
        mp->key = key;
        mp->val = val;
        mp->hash = h;
        ++count;
        return;
    }
    TableNode* f = nullptr;
    // Only never-used slots are taken; dead slots keep their place in chains and are not reused
    // here.
    while (freeScan > 0) {
        --freeScan;
        if (nodes[freeScan].next == -2) {
            f = &nodes[freeScan];
            break;
        }
    }
    if (!f) {
        // No free slot left: the new size is the smallest power of two, at least 4, holding count
        // + 1 keys, doubled when that would not grow a table more than half full. With 8 slots and
        // 5 keys it becomes 16; with 8 slots and 3 live keys among dead ones it becomes 4.
        uint32_t need = count + 1;
        uint32_t cap = 4;
        while (cap < need) cap <<= 1;
        if (cap <= mask + 1 && count + 1 > (mask + 1) / 2) cap = (mask + 1) * 2;
        resize(cap);
        newSlot(key, val);
        return;
    }
    // mp is occupied. If its occupant's own main position is elsewhere, the occupant is a chain
    // member from another chain, so it moves to the free slot and the new key takes its main
    // position.
    TableNode* othern = &nodes[mp->hash & mask];
    if (othern != mp) {
        // the occupant is not in its main position: move it to the free slot
        while (&nodes[othern->next] != mp) othern = &nodes[othern->next];
        othern->next = int32_t(f - nodes);
        f->key = std::move(mp->key);
        f->val = std::move(mp->val);
        f->hash = mp->hash;
        f->next = mp->next;
        mp->next = -1;
        mp->key = key;
        mp->val = val;
        mp->hash = h;
    } else {
        // Occupant is in its main position: the new key goes into the free slot, linked right
        // after mp.
        f->next = mp->next;
        mp->next = int32_t(f - nodes);
        f->key = key;
        f->val = val;
        f->hash = h;
    }
    ++count;
}

// Removal only nulls the key and value; the node keeps its next link so chains passing through it
// still reach later keys.
bool Table::remove(const Value& key) {
    // Free and dead slots have a null key: no null key is ever stored, and none may be removed.
    if (key.isNull()) return false;
    TableNode* n = find(key);
    if (!n) return false;
    n->key.setNull();
    n->val.setNull();
    --count;
    return true;
}

// Unlike remove, every node goes back to never used, so all slots are free again and the capacity
// is kept.
void Table::clear() {
    if (!hasStorage()) return;
    for (uint32_t i = 0; i <= mask; ++i) {
        nodes[i].key.setNull();
        nodes[i].val.setNull();
        nodes[i].next = -2;
        nodes[i].hash = 0;
    }
    count = 0;
    freeScan = mask + 1;
}

// ----------------------------------------------------------------------------------------------
// arrays
// ----------------------------------------------------------------------------------------------
bool Array::reserve(uint32_t n) {
    // Elements are moved bitwise into the new buffer: their references transfer without count
    // changes. On allocation failure the array is unchanged and false is returned.
    if (n <= cap) return true;
    Value* nd = static_cast<Value*>(ss->tryAlloc(sizeof(Value) * size_t(n)));
    if (!nd) return false;
    if (size) std::memcpy(static_cast<void*>(nd), data, sizeof(Value) * size);
    if (data) ss->dealloc(data, sizeof(Value) * cap);
    data = nd;
    cap = n;
    return true;
}

bool Array::resize(uint32_t n, const Value& fill) {
    // Growing reserves exactly n, not a doubled size, and fills new slots with copies of fill;
    // shrinking pops, releasing the dropped elements.
    if (n > size) {
        if (n > cap && !reserve(n)) return false;
        for (uint32_t i = size; i < n; ++i) new (&data[i]) Value(fill);
        size = n;
    } else {
        while (size > n) pop();
    }
    return true;
}

bool Array::insert(uint32_t pos, const Value& v) {
    // The value is copied first because v may be an element of this array, which reserve or the
    // shift below would move or free.
    Value copy(v);
    if (size == cap && !reserve(cap < 4 ? 4 : cap * 2)) return false;
    // Shifts the tail up one slot bitwise; the copy is then moved into the gap.
    std::memmove(static_cast<void*>(data + pos + 1), data + pos, sizeof(Value) * (size - pos));
    new (&data[pos]) Value(std::move(copy));
    ++size;
    return true;
}

void Array::removeAt(uint32_t pos) {
    // The removed element is moved into a local, so its reference is dropped only when the
    // function returns, after the array is consistent again.
    Value old(std::move(data[pos]));
    data[pos].~Value();
    std::memmove(static_cast<void*>(data + pos), data + pos + 1, sizeof(Value) * (size - pos - 1));
    --size;
}

// ----------------------------------------------------------------------------------------------
// classes and instances
// ----------------------------------------------------------------------------------------------
bool Class::get(const Value& key, Value& out) const {
    TableNode* n = members->find(key);
    if (!n) return false;
    Integer enc = n->val.i;
    const Value& v = memberIsField(enc) ? fields[memberIndex(enc)].val : methods[memberIndex(enc)].val;
    if (v.type == ObjectType::WeakRef)
        out = v.w->get();
    else
        out = v;
    return true;
}

// Same decoding as Class::get, but a field reads this instance's own slot instead of the class
// default.
bool Instance::get(const Value& key, Value& out) const {
    TableNode* n = cls->members->find(key);
    if (!n) return false;
    Integer enc = n->val.i;
    const Value& v = memberIsField(enc) ? values[memberIndex(enc)] : cls->methods[memberIndex(enc)].val;
    if (v.type == ObjectType::WeakRef)
        out = v.w->get();
    else
        out = v;
    return true;
}

// Only fields can be assigned through an instance; a method key or unknown key returns false and
// nothing changes.
bool Instance::set(const Value& key, const Value& val) {
    TableNode* n = cls->members->find(key);
    if (!n || !memberIsField(n->val.i)) return false;
    values[memberIndex(n->val.i)] = val;
    return true;
}

// Returns the line of the last entry whose pc is at or before pc; the scan stops at the first
// later entry, so entries must be in ascending pc order. With entries (0, 3), (5, 4), (9, 7), pc 6
// gives 4; an empty list gives 0.
static int32_t lineIn(const std::vector<LineInfo>& lines, uint32_t pc) {
    int32_t line = lines.empty() ? 0 : lines[0].line;
    for (const LineInfo& li : lines) {
        if (li.pc > pc) break;
        line = li.line;
    }
    return line;
}

int32_t FuncProto::lineForPc(uint32_t pc) const { return lineIn(lines, pc); }

// ip has already moved past the instruction being run, so the pc is stepped back one, except at
// the function's start.
int32_t FuncProto::lineAt(const Instr* ip) const {
    // a frame running the copy with line events sees its lines as that copy numbers them
    bool inLines = inLineCode(ip);
    uint32_t pc = uint32_t(ip - (inLines ? lineCode.data() : code.data()));
    if (pc > 0) --pc;
    return lineIn(inLines ? lineCodeLines : lines, pc);
}

const char* typeNameOf(ObjectType t) {
    switch (t) {
    case ObjectType::Null: return "null";
    case ObjectType::Bool: return "bool";
    case ObjectType::Integer: return "integer";
    case ObjectType::Float: return "float";
    case ObjectType::UserPointer: return "userpointer";
    case ObjectType::String: return "string";
    case ObjectType::Table: return "table";
    case ObjectType::Array: return "array";
    // Both closure kinds report the same type name.
    case ObjectType::Closure: return "function";
    case ObjectType::NativeClosure: return "function";
    case ObjectType::Class: return "class";
    case ObjectType::Instance: return "instance";
    case ObjectType::Generator: return "generator";
    case ObjectType::Thread: return "thread";
    case ObjectType::UserData: return "userdata";
    case ObjectType::WeakRef: return "weakref";
    case ObjectType::FuncProto: return "funcproto";
    case ObjectType::Outer: return "outer";
    }
    return "unknown";
}

// ----------------------------------------------------------------------------------------------
// cycle collector
//
// Trial deletion: every reference held by a collectable object to another one is subtracted
// from the target's count. What remains are references from outside the heap (the shared
// state, the embedder, C++ locals of running natives): those objects are the roots.
// Everything that cannot be reached from a root only survives through cycles.
// ----------------------------------------------------------------------------------------------
namespace {

template <typename F>
void forEachChild(GCObject* o, F&& f) {
    // String, weak-reference and prototype values are skipped because those objects are not on the
    // collector's list. The children visited here must match the references each object counts, or
    // the trial deletion in collectGarbage will miscount.
    auto val = [&](const Value& v) {
        if (v.isRef() && v.type != ObjectType::String && v.type != ObjectType::WeakRef &&
            v.type != ObjectType::FuncProto)
            f(static_cast<GCObject*>(v.o));
    };
    switch (o->otype) {
    case ObjectType::Table: {
        Table* t = static_cast<Table*>(o);
        if (t->hasStorage())
            for (uint32_t i = 0; i <= t->mask; ++i) {
                val(t->nodes[i].key);
                val(t->nodes[i].val);
            }
        if (t->delegate) f(t->delegate);
        break;
    }
    case ObjectType::Array: {
        Array* a = static_cast<Array*>(o);
        for (uint32_t i = 0; i < a->size; ++i) val(a->data[i]);
        break;
    }
    case ObjectType::Closure: {
        Closure* c = static_cast<Closure*>(o);
        if (c->root) f(c->root);
        if (c->base) f(c->base);
        // Outers and defaults are contiguous, so one loop covers both.
        for (uint32_t i = 0; i < c->nouters + c->ndefaults; ++i) val(c->outers[i]);
        break;
    }
    case ObjectType::NativeClosure: {
        NativeClosure* c = static_cast<NativeClosure*>(o);
        for (uint32_t i = 0; i < c->nouters; ++i) val(c->outers[i]);
        break;
    }
    case ObjectType::Class: {
        Class* c = static_cast<Class*>(o);
        if (c->base) f(c->base);
        if (c->members) f(c->members);
        for (auto& m : c->fields) {
            val(m.val);
            val(m.attrs);
        }
        for (auto& m : c->methods) {
            val(m.val);
            val(m.attrs);
        }
        for (auto& v : c->metamethods) val(v);
        val(c->attrs);
        break;
    }
    case ObjectType::Instance: {
        Instance* in = static_cast<Instance*>(o);
        if (in->cls) f(in->cls);
        for (uint32_t i = 0; i < in->nvalues; ++i) val(in->values[i]);
        break;
    }
    case ObjectType::Generator: {
        Generator* g = static_cast<Generator*>(o);
        val(g->closure);
        for (auto& v : g->saved) val(v);
        break;
    }
    case ObjectType::UserData: {
        UserData* u = static_cast<UserData*>(o);
        if (u->delegate) f(u->delegate);
        break;
    }
    case ObjectType::Outer: val(static_cast<Outer*>(o)->value); break;
    case ObjectType::Thread: {
        VM* vm = static_cast<VM*>(o);
        for (uint32_t i = 0; i < vm->stackCap; ++i) val(vm->stack[i]);
        for (auto& fr : vm->frames) val(fr.func);
        val(vm->root);
        val(vm->lastError);
        val(vm->errorHandler);
        val(vm->debugHook);
        val(vm->suspendValue);
        break;
    }
    default: break;
    }
}

// Drops the references a collectable object holds without freeing it, which breaks the cycles it
// is part of.
void releaseGCContents(GCObject* g) {
    switch (g->otype) {
    case ObjectType::Table: static_cast<Table*>(g)->releaseContents(); break;
    case ObjectType::Array: static_cast<Array*>(g)->releaseContents(); break;
    case ObjectType::Closure: static_cast<Closure*>(g)->releaseContents(); break;
    case ObjectType::NativeClosure: static_cast<NativeClosure*>(g)->releaseContents(); break;
    case ObjectType::Class: static_cast<Class*>(g)->releaseContents(); break;
    case ObjectType::Instance: static_cast<Instance*>(g)->releaseContents(); break;
    case ObjectType::Generator: static_cast<Generator*>(g)->releaseContents(); break;
    case ObjectType::Outer: static_cast<Outer*>(g)->value.setNull(); break;
    case ObjectType::UserData: {
        UserData* u = static_cast<UserData*>(g);
        if (u->delegate) {
            Table* d = u->delegate;
            u->delegate = nullptr;
            decref(d);
        }
        break;
    }
    case ObjectType::Thread: releaseVMContents(static_cast<VM*>(g)); break;
    default: break;
    }
}

// Frees a set of objects that only reference each other (and anything they own).
void freeGarbage(std::vector<GCObject*>& garbage) {
    // Each object first gets an extra reference so none is freed while contents are being
    // released; the final decref then frees each one.
    for (GCObject* g : garbage) addref(g);
    for (GCObject* g : garbage) releaseGCContents(g);
    for (GCObject* g : garbage) decref(g);
}

}  // namespace

// Copies each object's count into gcRefs, then subtracts one for every reference from another
// listed object. An object with a count left over is held from outside the list and becomes a
// root. Everything reachable from the roots is kept; the rest is garbage, and its count is
// returned.
Integer collectGarbage(SharedState* ss, VM* current, Array* resurrect) {
    (void)current;
    std::vector<GCObject*> all;
    for (GCObject* g = ss->gcHead.gcNext; g != &ss->gcHead; g = g->gcNext) {
        g->gcRefs = g->refs;
        g->gcMark = 0;
        all.push_back(g);
    }
    // The collector charges one unit per object scanned.
    ss->charge(Integer(all.size()));
    for (GCObject* g : all)
        forEachChild(g, [](GCObject* c) { --c->gcRefs; });
    std::vector<GCObject*> work;
    for (GCObject* g : all) {
        if (g->gcRefs > 0) {
            g->gcMark = 1;
            work.push_back(g);
        }
    }
    while (!work.empty()) {
        GCObject* g = work.back();
        work.pop_back();
        forEachChild(g, [&](GCObject* c) {
            if (!c->gcMark) {
                c->gcMark = 1;
                work.push_back(c);
            }
        });
    }
    std::vector<GCObject*> garbage;
    for (GCObject* g : all) {
        if (!g->gcMark) garbage.push_back(g);
        // Marks are reset for the next collection.
        g->gcMark = 0;
    }
    Integer n = Integer(garbage.size());
    // With a resurrect array, garbage is appended to it instead of freed; the array's references
    // keep those objects alive.
    if (resurrect) {
        for (GCObject* g : garbage) resurrect->append(Value(g->otype, g));
        return n;
    }
    freeGarbage(garbage);
    return n;
}

// Frees every listed object whether reachable or not; closing is set first.
void finalizeAll(SharedState* ss) {
    ss->closing = true;
    std::vector<GCObject*> all;
    for (GCObject* g = ss->gcHead.gcNext; g != &ss->gcHead; g = g->gcNext) all.push_back(g);
    freeGarbage(all);
}

}  // namespace Squirrel

namespace Squirrel {

// A new thread gets its own stack of at least 16 slots and room for 16 frames. With a friend VM it
// also shares that VM's root table, error handler and debug hook.
VM* SharedState::newThread(VM* friendVm, uint32_t stackSize) {
    VM* vm = allocObject<VM>(this, 0, ObjectType::Thread);
    linkGC(vm);
    vm->growStack(stackSize < 16 ? 16 : stackSize);
    vm->frames.reserve(16);
    if (friendVm) {
        vm->root = friendVm->root;
        vm->errorHandler = friendVm->errorHandler;
        vm->debugHook = friendVm->debugHook;
    }
    vm->refreshHooked();
    return vm;
}

}  // namespace Squirrel
