// Stream methods shared by blob and file, the blob class and the byte-order helpers.
#include "Squirrel/StdLib.h"
#include "Stream.h"

#include <cmath>
#include <new>

namespace Squirrel {

// Type tags are compared by address, never by value, so each tag needs its own object and the
// stored numbers play no part.
const int kBlobTag = 0;
const int kFileTag = 0;
static const int kStreamTag = 0;

// Walks the class and then each base in turn. An instance of a subclass of the blob class still
// passes a blob tag check, and a blob also carries the stream tag it inherits from the stream base
// class.
static bool hasTag(Class* c, const void* tag) {
    for (; c; c = c->base)
        if (c->typetag == tag) return true;
    return false;
}

// An instance of a class carrying the tag whose native data has not been set yet.
static bool isUnboundInstance(const Value& v, const void* tag) {
    // blob_constructor and blob_cloned use this so they attach native data only to an instance of
    // the blob class, or a subclass, that has none yet.
    return v.type == ObjectType::Instance && !v.inst->up && hasTag(v.inst->cls, tag);
}

// Checks the object in stack slot 1 (this) and accepts a blob or a file, subclasses included. On
// any failure it raises the error itself and returns null, so each caller only has to return -1.
Stream* streamOf(HVM vm) {
    const Value& self = vm->at(1);
    if (self.type != ObjectType::Instance || !self.inst->up ||
        !(hasTag(self.inst->cls, &kBlobTag) || hasTag(self.inst->cls, &kFileTag))) {
        nativeError(vm, "invalid type tag");
        return nullptr;
    }
    Stream* s = static_cast<Stream*>(self.inst->up);
    // A wrapped stream can exist but fail its own valid() check; that case gets its own message.
    if (!s->valid()) {
        nativeError(vm, "the stream is invalid");
        return nullptr;
    }
    return s;
}

// Unlike streamOf, this reads any stack index and reports nothing on failure. Each caller picks
// its own error, and getBlobSize turns the null into -1.
BlobStream* blobOf(HVM vm, Integer idx) {
    const Value& self = vm->at(idx);
    if (self.type != ObjectType::Instance || !self.inst->up || !hasTag(self.inst->cls, &kBlobTag)) return nullptr;
    return static_cast<BlobStream*>(static_cast<Stream*>(self.inst->up));
}

// Release hook set on every blob and file instance. It deletes through the Stream base pointer,
// which is the form in which the native data is stored in up.
static Integer releaseStream(UserPointer p, Integer) {
    delete static_cast<Stream*>(p);
    return 1;
}

// Walks a table that ends at the entry with a null name and adds each function to the class as a
// native closure member.
static void addMethods(HVM vm, const Value& cls, const NativeReg* regs) {
    for (const NativeReg* r = regs; r->name; ++r)
        vm->newMember(cls, makeString(vm->ss, r->name), createNativeClosure(vm, r->fn, r->nparams, r->mask, r->name),
                      Value(), false, true);
}

// ----------------------------------------------------------------------------------------------
// stream methods
// ----------------------------------------------------------------------------------------------
static Integer stream_readblob(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    // The request is clamped to the total length, not to what remains after the current position,
    // so read may return fewer bytes. The new blob is sized by the count actually read. Example:
    // len 10, position 6, request 50 gives a 10-byte buffer, 4 bytes read and a 4-byte blob.
    Integer size = vm->at(2).toInteger();
    if (size > s->len()) size = s->len();
    if (size < 0) size = 0;
    std::vector<unsigned char> buf(static_cast<size_t>(size));
    Integer res = s->read(buf.data(), size);
    // A failed or empty read, including one at the end of the stream, raises an error instead of
    // returning an empty blob.
    if (res <= 0) return nativeError(vm, "no data left to read");
    BlobStream* b;
    Value bv = newBlobInstance(vm, res, &b);
    if (bv.isNull()) return -1;
    std::memcpy(b->data(), buf.data(), size_t(res));
    vm->push(bv);
    return 1;
}

static Integer stream_readn(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    // The format is a character code passed as a number; for example 'i' reads 4 bytes as a signed
    // 32-bit value. Bytes are taken in host order with no swapping.
    Integer fmt = vm->at(2).toInteger();
    switch (fmt) {
#define READ_INT(ch, T)                                                        \
    case ch: {                                                                 \
        T v;                                                                   \
        if (s->read(&v, sizeof v) != Integer(sizeof v)) return nativeError(vm, "io error"); \
        vm->push(Value(Integer(v)));                                           \
        return 1;                                                              \
    }
        // Each case reads exactly sizeof(T) bytes and fails on a short read. Signedness comes from
        // T, so a byte 0xFF reads as 255 with 'b' but as -1 with 'c'.
        READ_INT('l', int64_t)
        READ_INT('i', int32_t)
        READ_INT('s', int16_t)
        READ_INT('w', uint16_t)
        READ_INT('c', int8_t)
        READ_INT('b', uint8_t)
#undef READ_INT
    case 'f': {
        float v;
        if (s->read(&v, sizeof v) != Integer(sizeof v)) return nativeError(vm, "io error");
        vm->push(Value(Float(v)));
        return 1;
    }
    case 'd': {
        double v;
        if (s->read(&v, sizeof v) != Integer(sizeof v)) return nativeError(vm, "io error");
        vm->push(Value(Float(v)));
        return 1;
    }
    default: return nativeError(vm, "invalid format");
    }
}

static Integer stream_writeblob(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    BlobStream* b = blobOf(vm, 2);
    if (!b) return nativeError(vm, "invalid parameter");
    // Read the size once: a blob written into itself grows.
    const Integer size = b->size();
    if (size > 0 && s->write(b->data(), size) != size) return nativeError(vm, "io error");
    vm->push(Value(size));  // the number of bytes written
    return 1;
}

static Integer stream_writen(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    const Value& v = vm->at(2);
    Integer fmt = vm->at(3).toInteger();
    // Both conversions are done up front, and each case uses the one it needs. Integer cases
    // narrow by casting: writen(300, 'b') stores 300 mod 256 = 44.
    Integer iv = v.toInteger();
    Float fv = v.toFloat();
    switch (fmt) {
#define WRITE_INT(ch, T)                                                        \
    case ch: {                                                                  \
        T x = T(iv);                                                            \
        if (s->write(&x, sizeof x) != Integer(sizeof x)) return nativeError(vm, "io error"); \
        return 0;                                                               \
    }
        // A successful write returns no value; only a short write raises an error.
        WRITE_INT('l', int64_t)
        WRITE_INT('i', int32_t)
        WRITE_INT('s', int16_t)
        WRITE_INT('w', uint16_t)
        WRITE_INT('c', int8_t)
        WRITE_INT('b', uint8_t)
#undef WRITE_INT
    case 'f': {
        float x = fv;
        if (s->write(&x, sizeof x) != Integer(sizeof x)) return nativeError(vm, "io error");
        return 0;
    }
    case 'd': {
        double x = fv;
        if (s->write(&x, sizeof x) != Integer(sizeof x)) return nativeError(vm, "io error");
        return 0;
    }
    default: return nativeError(vm, "invalid format");
    }
}

static Integer stream_seek(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    Integer offset = vm->at(2).toInteger();
    // Without a third argument the offset counts from the start. The codes 'e', 'c' and 'b' pick
    // the end, the current position and the start; any other code is an error.
    SeekOrigin origin = SEEK_BEGIN;
    if (vm->gettop() > 2) {
        switch (vm->at(3).toInteger()) {
        case 'e': origin = SEEK_END_; break;
        case 'c': origin = SEEK_CURRENT; break;
        case 'b': origin = SEEK_BEGIN; break;
        default: return nativeError(vm, "invalid origin");
        }
    }
    // Whatever seek reports is pushed unchecked, so the script sees the stream's own status value.
    vm->push(Value(s->seek(offset, origin)));
    return 1;
}

static Integer stream_tell(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    vm->push(Value(s->tell()));
    return 1;
}

static Integer stream_len(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    vm->push(Value(s->len()));
    return 1;
}

static Integer stream_flush(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    // Returns true only when the stream's flush reports 0; otherwise the call returns no value
    // (null).
    if (s->flush() == 0) {
        vm->push(Value(Integer(1)));
        return 1;
    }
    return 0;
}

static Integer stream_eos(HVM vm) {
    Stream* s = streamOf(vm);
    if (!s) return -1;
    // Same pattern as flush: true at end of stream, no value otherwise.
    if (!s->eos()) return 0;
    vm->push(Value(Integer(1)));
    return 1;
}

// Each entry holds a name, a native function, a parameter count and a type mask. The list ends at
// the all-null entry where addMethods stops.
static const NativeReg kStreamMethods[] = {
    {"readblob", stream_readblob, 2, "xn"},
    {"readn", stream_readn, 2, "xn"},
    {"writeblob", stream_writeblob, -2, "xx"},
    {"writen", stream_writen, 3, "xnn"},
    {"seek", stream_seek, -2, "xnn"},
    {"tell", stream_tell, 1, "x"},
    {"len", stream_len, 1, "x"},
    {"eos", stream_eos, 1, "x"},
    {"flush", stream_flush, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// The stream base class, created once and kept in the registry.
static Value streamClass(HVM vm) {
    // The class is created on the first call and cached in the registry under "std_stream", so the
    // blob class and each file class share one stream base. Later calls return the cached class.
    SharedState* ss = vm->ss;
    Value key = makeString(ss, "std_stream");
    Value out;
    if (ss->registry.t->get(key, out)) return out;
    // A null base makes this the root of the hierarchy.
    Class* c = ss->newClass(nullptr);
    Value cv(c);
    c->typetag = &kStreamTag;
    addMethods(vm, cv, kStreamMethods);
    ss->registry.t->newSlot(key, cv);
    return cv;
}

void registerStreamMethods(HVM vm, Table*) { streamClass(vm); }

// ----------------------------------------------------------------------------------------------
// blob
// ----------------------------------------------------------------------------------------------
static Integer blob_constructor(HVM vm) {
    Integer size = 0;
    // Size defaults to 0 when omitted. The budget check runs before the allocation, so an
    // oversized request fails with an error instead of allocating.
    if (vm->gettop() > 1) size = vm->at(2).toInteger();
    if (size < 0) return nativeError(vm, "cannot create blob with negative size");
    if (vm->ss->overBudget(size_t(size))) return nativeError(vm, "out of memory");
    const Value& self = vm->at(1);
    // Only a blob not yet made: a constructor called again on a live object would replace the
    // native data another value still relies on.
    if (!isUnboundInstance(self, &kBlobTag)) return nativeError(vm, "invalid type tag");
    // An allocation failure becomes a script error instead of letting bad_alloc escape the native
    // call.
    BlobStream* b = nullptr;
    try {
        b = new BlobStream(vm->ss, size);
    } catch (const std::bad_alloc&) {
        return nativeError(vm, "out of memory");
    }
    // Native data is stored as a Stream pointer so that streamOf and releaseStream, which cast
    // through Stream, see the same address. blobOf casts back down the same way.
    self.inst->up = static_cast<Stream*>(b);
    self.inst->hook = releaseStream;
    return 0;
}

static Integer blob_resize(HVM vm) {
    BlobStream* b = blobOf(vm, 1);
    if (!b) return nativeError(vm, "invalid type tag");
    Integer size = vm->at(2).toInteger();
    try {
        // A negative size is rejected before resizeBuffer is called. A false result from
        // resizeBuffer and a bad_alloc each become an error.
        if (size < 0 || !b->resizeBuffer(size)) return nativeError(vm, "resize failed");
    } catch (const std::bad_alloc&) {
        return nativeError(vm, "out of memory");
    }
    return 0;
}

static void swapBytes(unsigned char* p, Integer n, int width) {
    // Reverses each complete group of width bytes in place and leaves a trailing partial group
    // alone. Example: 5 bytes with width 2 swaps bytes 0-1 and 2-3 and leaves byte 4.
    for (Integer i = 0; i + width <= n; i += width) {
        for (int a = 0, z = width - 1; a < z; ++a, --z) std::swap(p[i + a], p[i + z]);
    }
}

static Integer blob_swap2(HVM vm) {
    BlobStream* b = blobOf(vm, 1);
    if (!b) return nativeError(vm, "invalid type tag");
    // Acts on the whole buffer, whatever the stream position.
    swapBytes(b->data(), b->size(), 2);
    return 0;
}

static Integer blob_swap4(HVM vm) {
    BlobStream* b = blobOf(vm, 1);
    if (!b) return nativeError(vm, "invalid type tag");
    swapBytes(b->data(), b->size(), 4);
    return 0;
}

static Integer blob_set(HVM vm) {
    BlobStream* b = blobOf(vm, 1);
    if (!b) return nativeError(vm, "invalid type tag");
    const Value& k = vm->at(2);
    // Same null-error convention as _get below: a non-numeric key returns -1 with a null error
    // instead of failing here.
    if (!k.isNumeric()) {
        vm->lastError.setNull();
        return -1;
    }
    Integer idx = k.toInteger();
    if (idx < 0 || idx >= b->size()) return nativeError(vm, "index out of range");
    // Only the low 8 bits are stored, so assigning 258 stores 2. The original value is still
    // pushed as the result of the assignment.
    b->data()[idx] = (unsigned char)(vm->at(3).toInteger() & 0xFF);
    vm->push(vm->at(3));
    return 1;
}

static Integer blob_get(HVM vm) {
    BlobStream* b = blobOf(vm, 1);
    if (!b) return nativeError(vm, "invalid type tag");
    const Value& k = vm->at(2);
    if (!k.isNumeric()) {
        // null error: "no such index", so normal lookup goes on
        vm->lastError.setNull();
        return -1;
    }
    Integer idx = k.toInteger();
    // Valid indexes are 0 to size - 1, and bytes read back as 0 to 255.
    if (idx < 0 || idx >= b->size()) return nativeError(vm, "index out of range");
    vm->push(Value(Integer(b->data()[idx])));
    return 1;
}

static Integer blob_nexti(HVM vm) {
    BlobStream* b = blobOf(vm, 1);
    if (!b) return nativeError(vm, "invalid type tag");
    const Value& prev = vm->at(2);
    // Iteration protocol: null starts at index 0, each integer yields the next index, and
    // returning no value ends the loop. A 3-byte blob yields keys 0, 1 and 2; an empty blob yields
    // none.
    if (prev.isNull()) {
        if (b->size() > 0) {
            vm->push(Value(Integer(0)));
            return 1;
        }
        return 0;
    }
    if (prev.type == ObjectType::Integer) {
        if (prev.i + 1 < b->size()) {
            vm->push(Value(prev.i + 1));
            return 1;
        }
        return 0;
    }
    return nativeError(vm, "internal error (_nexti) wrong argument type");
}

static Integer blob_typeof(HVM vm) {
    vm->push(makeString(vm->ss, "blob"));
    return 1;
}

static Integer blob_cloned(HVM vm) {
    // The clone source is in slot 2 and the fresh instance in slot 1. The new buffer gets the same
    // size and a byte copy of the source's contents.
    BlobStream* src = blobOf(vm, 2);
    if (!src) return nativeError(vm, "invalid type tag");
    const Value& self = vm->at(1);
    if (!isUnboundInstance(self, &kBlobTag)) return nativeError(vm, "invalid type tag");
    BlobStream* b = new BlobStream(vm->ss, src->size());
    if (src->size()) std::memcpy(b->data(), src->data(), size_t(src->size()));
    self.inst->up = static_cast<Stream*>(b);
    self.inst->hook = releaseStream;
    return 0;
}

static const NativeReg kBlobMethods[] = {
    {"constructor", blob_constructor, -1, "xn"},
    {"resize", blob_resize, 2, "xn"},
    {"swap2", blob_swap2, 1, "x"},
    {"swap4", blob_swap4, 1, "x"},
    {"_set", blob_set, 3, "xnn"},
    {"_get", blob_get, 2, "x."},
    {"_typeof", blob_typeof, 1, "x"},
    {"_nexti", blob_nexti, 2, "x"},
    {"_cloned", blob_cloned, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

// Cached under "std_blob" like the stream class. Its base is the stream class, so blobs inherit
// the stream methods and carry both tags.
Value blobClass(HVM vm) {
    SharedState* ss = vm->ss;
    Value key = makeString(ss, "std_blob");
    Value out;
    if (ss->registry.t->get(key, out)) return out;
    Value base = streamClass(vm);
    Class* c = ss->newClass(base.cls);
    Value cv(c);
    c->typetag = &kBlobTag;
    addMethods(vm, cv, kBlobMethods);
    ss->registry.t->newSlot(key, cv);
    return cv;
}

// Builds a blob instance from native code without going through the constructor. On failure it
// raises an error and returns a null Value with *out unchanged, which is why callers test isNull
// first.
Value newBlobInstance(HVM vm, Integer size, BlobStream** out) {
    Value cls = blobClass(vm);
    if (vm->ss->overBudget(size_t(size))) {
        nativeError(vm, "out of memory");
        return Value();
    }
    Instance* in = vm->ss->newInstance(cls.cls);
    Value iv(in);
    BlobStream* b = nullptr;
    try {
        b = new BlobStream(vm->ss, size);
    } catch (const std::bad_alloc&) {
        nativeError(vm, "out of memory");
        return Value();
    }
    in->up = static_cast<Stream*>(b);
    in->hook = releaseStream;
    *out = b;
    return iv;
}

// ----------------------------------------------------------------------------------------------
// byte order helpers
// ----------------------------------------------------------------------------------------------
static Integer g_casti2f(HVM vm) {
    // Keeps only the low 32 bits of the integer and reinterprets them as float bits; 0x3F800000
    // gives 1.0.
    uint32_t bits = uint32_t(uint64_t(vm->at(2).toInteger()));
    float f;
    std::memcpy(&f, &bits, 4);
    vm->push(Value(Float(f)));
    return 1;
}

static Integer g_castf2i(HVM vm) {
    float f = vm->at(2).toFloat();
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // bits is unsigned, so the result is never negative: castf2i(-1.0) gives 0xBF800000, that is
    // 3212836864.
    vm->push(Value(Integer(bits)));
    return 1;
}

static Integer g_swap2(HVM vm) {
    uint16_t s = uint16_t(uint64_t(vm->at(2).toInteger()));
    // Only the low 16 bits of the input count; 0x1234 becomes 0x3412.
    vm->push(Value(Integer(uint16_t((s >> 8) | (s << 8)))));
    return 1;
}

static Integer g_swap4(HVM vm) {
    uint32_t x = uint32_t(uint64_t(vm->at(2).toInteger()));
    // Reverses the four low bytes, so 0x11223344 becomes 0x44332211. The result stays unsigned.
    x = (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
    vm->push(Value(Integer(x)));
    return 1;
}

static Integer g_swapfloat(HVM vm) {
    float f = vm->at(2).toFloat();
    uint32_t x;
    std::memcpy(&x, &f, 4);
    // The same four-byte reversal, applied to the float's bit pattern and turned back into a
    // float.
    x = (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
    std::memcpy(&f, &x, 4);
    vm->push(Value(Float(f)));
    return 1;
}

static const NativeReg kBlobGlobals[] = {
    {"casti2f", g_casti2f, 2, ".n"},   {"castf2i", g_castf2i, 2, ".n"}, {"swap2", g_swap2, 2, ".n"},
    {"swap4", g_swap4, 2, ".n"},       {"swapfloat", g_swapfloat, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

Result registerBlobLib(HVM vm) {
    // Expects the target table at the top of the stack and adds the blob class and the byte-order
    // helpers to it.
    Value& t = vm->at(-1);
    if (t.type != ObjectType::Table) return throwError(vm, "a table is expected");
    Value tv(t);
    tv.t->newSlot(makeString(vm->ss, "blob"), blobClass(vm));
    registerFunctions(vm, tv.t, kBlobGlobals);
    return Ok;
}

// Returns a pointer into the blob's own buffer through data; nothing is copied.
Result getBlob(HVM vm, Integer idx, UserPointer* data) {
    BlobStream* b = blobOf(vm, idx);
    if (!b) return throwError(vm, "invalid type tag");
    *data = b->data();
    return Ok;
}

Integer getBlobSize(HVM vm, Integer idx) {
    BlobStream* b = blobOf(vm, idx);
    return b ? b->size() : -1;
}

UserPointer createBlob(HVM vm, Integer size) {
    BlobStream* b = nullptr;
    // A negative size becomes 0. On success the new blob is left pushed on the stack and its data
    // pointer is returned.
    Value v = newBlobInstance(vm, size < 0 ? 0 : size, &b);
    if (v.isNull()) return nullptr;
    vm->push(v);
    return b->data();
}

// ----------------------------------------------------------------------------------------------
// file (io library)
// ----------------------------------------------------------------------------------------------
static Integer file_constructor(HVM vm) {
    const Value& self = vm->at(1);
    if (self.type != ObjectType::Instance) return nativeError(vm, "invalid type tag");
    const Value& p = vm->at(2);
    FILE* f = nullptr;
    bool owns = true;
    // A string argument is a path, opened with the given mode ("r" by default), and the stream
    // owns the file. A user pointer is taken as an already open FILE*, owned only when the third
    // argument is true.
    if (p.type == ObjectType::String) {
        const char* mode = vm->gettop() > 2 && vm->at(3).type == ObjectType::String ? vm->at(3).s->data : "r";
        f = std::fopen(p.s->data, mode);
        if (!f) return nativeError(vm, "cannot open file");
    } else if (p.type == ObjectType::UserPointer) {
        f = static_cast<FILE*>(p.p);
        owns = vm->gettop() > 2 ? isTrue(vm->at(3)) : false;
    } else {
        return nativeError(vm, "wrong parameter");
    }
    self.inst->up = static_cast<Stream*>(new FileStream(f, owns));
    self.inst->hook = releaseStream;
    return 0;
}

static Integer file_close(HVM vm) {
    const Value& self = vm->at(1);
    if (self.type != ObjectType::Instance || !self.inst->up || !hasTag(self.inst->cls, &kFileTag))
        return nativeError(vm, "invalid type tag");
    // Only file instances can be closed here. The instance keeps its native data afterwards.
    static_cast<FileStream*>(static_cast<Stream*>(self.inst->up))->close();
    return 0;
}

static Integer file_typeof(HVM vm) {
    vm->push(makeString(vm->ss, "file"));
    return 1;
}

static const NativeReg kFileMethods[] = {
    {"constructor", file_constructor, -2, "x"},
    {"_typeof", file_typeof, 1, "x"},
    {"close", file_close, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

static Integer io_loadfile(HVM vm) {
    Value path(vm->at(2));
    // The optional second argument is passed to loadFile as its raise flag.
    bool raise = vm->gettop() > 2 ? isTrue(vm->at(3)) : false;
    if (failed(loadFile(vm, path.s->data, raise))) return -1;
    return 1;
}

static Integer io_dofile(HVM vm) {
    Value path(vm->at(2));
    bool raise = vm->gettop() > 2 ? isTrue(vm->at(3)) : false;
    // Pushes the caller's this from slot 1 so that the executed file runs with it.
    push(vm, 1);  // `this` of the caller
    if (failed(doFile(vm, path.s->data, true, raise))) return -1;
    return 1;
}

static Integer io_writeclosuretofile(HVM vm) {
    return nativeError(vm, "writeclosuretofile is not supported: bytecode serialization is disabled");
}

static const NativeReg kIOFuncs[] = {
    {"loadfile", io_loadfile, -2, ".sb"},
    {"dofile", io_dofile, -2, ".sb"},
    {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

Result registerIOLib(HVM vm) {
    Value& t = vm->at(-1);
    if (t.type != ObjectType::Table) return throwError(vm, "a table is expected");
    Value tv(t);
    SharedState* ss = vm->ss;
    // Unlike the blob class, the file class is not cached. Each call builds a new class on the
    // shared stream base and stores it in the given table.
    Value base = streamClass(vm);
    Class* c = ss->newClass(base.cls);
    Value cv(c);
    c->typetag = &kFileTag;
    addMethods(vm, cv, kFileMethods);
    tv.t->newSlot(makeString(ss, "file"), cv);
    registerFunctions(vm, tv.t, kIOFuncs);
    // stdout, stdin and stderr are wrapped as file instances with ownership false, the same
    // default the user-pointer path of the constructor uses.
    struct Std {
        const char* name;
        FILE* f;
    } stds[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
    for (const Std& s : stds) {
        Instance* in = ss->newInstance(c);
        Value iv(in);
        in->up = static_cast<Stream*>(new FileStream(s.f, false));
        in->hook = releaseStream;
        tv.t->newSlot(makeString(ss, s.name), iv);
    }
    return Ok;
}

}  // namespace Squirrel
