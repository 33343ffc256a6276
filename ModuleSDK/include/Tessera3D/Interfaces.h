#pragma once
// The native module interface of the server: everything a module sees of it.
//
// A module is a shared library that exports `RegisterModule` (and optionally `UnregisterModule` and
// `MODULE_NAME`, see the end of this file). It reaches the server only through the interfaces below:
// tables of virtual functions with a fixed slot order, reference counting and a query keyed by a
// 16-byte identifier. The server is built separately, so never change the order of any method here.
//
// Binary conventions
// - Every interface derives from IUnknown (slots GetInterface, AddRef, Release, then its own methods
//   in the order written here). Interfaces hold no data and have no virtual destructor: never delete
//   one, call Release.
// - Every method that stores an interface into an out-parameter hands you one reference; release it
//   when done. Interfaces passed in are borrowed for the call.
// - Result: 0 success (or "yes"), 1 "no", negative failure (codes below).
// - Text is UTF-8. Text passed in is NUL-terminated unless a length comes with it. Text handed out
//   points into server storage, stays valid while the object it came from lives, and is never freed
//   by the module.
// - Everything runs on the server's main thread: during RegisterModule and inside callbacks. The
//   interface objects are not thread-safe.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tessera3D {
namespace Interfaces {

// A 16-byte interface identifier in the usual GUID memory layout (a 32-bit and two 16-bit
// little-endian fields, then 8 bytes). Two identifiers are equal when all 16 bytes are.
struct tUUID {
    uint8_t m_Bytes[16];

    bool operator==(const tUUID& other) const {
        uint64_t a[2], b[2];
        memcpy(a, m_Bytes, 16);
        memcpy(b, other.m_Bytes, 16);
        return a[0] == b[0] && a[1] == b[1];
    }
    bool operator!=(const tUUID& other) const { return !(*this == other); }
};

typedef int32_t Result;

enum : Result {
    RESULT_OK = 0,                // success; for a yes/no question: yes
    RESULT_FALSE = 1,             // for a yes/no question: no; also what SetError and GetAPIVersion return
    RESULT_FAILED = -1,           // failed; the current error text says why
    RESULT_NOT_SUPPORTED = -2,    // four-component vectors, a value that cannot be copied, a hook already set
    RESULT_NOT_CREATED = -3,      // an entry (function, property, class) could not be created
    RESULT_OUT_OF_RANGE = -4,     // an index or log level out of range
    RESULT_NOT_FOUND = -5,        // unknown identifier, missing key, namespace, object or 'this'
    RESULT_INVALID_ARGUMENT = -6, // a required pointer is null
    RESULT_NO_VALUE = -7,         // nothing to hand out; for the Return methods: a result is already set
};

// Script value type ids (IArgument::GetType, the type of a property).
enum : uint8_t {
    VALUE_NULL = 0,
    VALUE_BOOLEAN = 1,
    VALUE_STRING = 2,
    VALUE_INTEGER = 4,     // 32-bit
    VALUE_FLOAT = 5,       // 32-bit
    VALUE_ELEMENT = 6,
    VALUE_OBJECT = 7,
    VALUE_VECTOR2D = 8,
    VALUE_VECTOR3D = 9,
    VALUE_MATRIX4X4 = 11,
    VALUE_UNDEFINED = 12,
    VALUE_LONGINTEGER = 15, // 64-bit
    VALUE_DOUBLE = 16,
    VALUE_ARRAY = 17,
    VALUE_DICTIONARY = 18,
    VALUE_FUNCTION = 19,
};

// Log levels of IModuleInterface::Log.
enum : uint32_t {
    LOG_NONE = 0,
    LOG_VERBOSE = 1,
    LOG_DEBUG = 2,
    LOG_INFO = 3,
    LOG_WARN = 4,
    LOG_ERROR = 5,
    LOG_CRITICAL = 6,
};

class IUnknown;
class IArgument;
class IArray;
class IDictionary;
class IFunction;
class INativeState;
class IReflectedNamespace;
class IReflectedClass;
class IScripting;
class IStream;
class IBaseObject;
class IArgumentFactory;
class IDefineHandlers;
class IModuleInterface;

// The native callback of functions, methods, constructors, class hooks (clone, move, to-string) and
// property getters and setters. Returns true on success; on failure it calls state->SetError and
// returns false (the two must agree). Arguments are read and results set through the state, which
// lives only while the callback runs.
typedef bool (*NativeCallback)(INativeState* state, int argumentCount, void* user);
// Called once when a native object dies (IBaseObject::AddDestructor). The object interface is valid
// only during the call.
typedef void (*DestructorCallback)(IBaseObject* object, void* user);

// Interface identifiers.
static const tUUID IID_IArgument = {{0xdb, 0x3b, 0x90, 0xf3, 0x5e, 0x42, 0x9d, 0x4b, 0xac, 0x1b, 0x6b, 0x10, 0xc5, 0x02, 0xbf, 0x63}};
static const tUUID IID_IArray = {{0x65, 0xef, 0x2b, 0xb8, 0x8a, 0x9b, 0x1e, 0x40, 0x93, 0xdf, 0xae, 0xf0, 0x5d, 0xa6, 0x5e, 0x8a}};
static const tUUID IID_IDictionary = {{0x97, 0x82, 0x21, 0xd2, 0x6a, 0x37, 0xd5, 0x46, 0x93, 0x84, 0xfc, 0x43, 0xbf, 0x3b, 0x66, 0x34}};
static const tUUID IID_IFunction = {{0x29, 0xb0, 0xca, 0x4b, 0x06, 0x1f, 0x41, 0x4d, 0x96, 0x25, 0x21, 0xd2, 0x77, 0x50, 0xb5, 0x01}};
static const tUUID IID_INativeState = {{0x63, 0xc8, 0xb5, 0x71, 0x85, 0x89, 0x8c, 0x4a, 0xbc, 0x68, 0xf5, 0x26, 0x4a, 0xee, 0x78, 0xf9}};
static const tUUID IID_IReflectedNamespace = {{0xa7, 0xc5, 0x36, 0x72, 0xe2, 0x6f, 0x07, 0x46, 0xb7, 0x07, 0x9d, 0xbf, 0x40, 0x11, 0x24, 0xaf}};
static const tUUID IID_IReflectedClass = {{0x5d, 0xf8, 0xa8, 0x0b, 0x86, 0x98, 0xff, 0x40, 0x8c, 0xf0, 0x90, 0xcb, 0x1f, 0x9a, 0x6d, 0x8a}};
static const tUUID IID_IScripting = {{0xc6, 0x55, 0x2d, 0xc1, 0x90, 0x5c, 0xa9, 0x41, 0xaa, 0x43, 0x5e, 0xe2, 0x71, 0x5c, 0x40, 0xa5}};
static const tUUID IID_IStream = {{0x66, 0x6f, 0xd2, 0x36, 0x21, 0x3e, 0x51, 0x42, 0x85, 0x8b, 0x91, 0xd0, 0x1d, 0xcb, 0x9c, 0xae}};
static const tUUID IID_IBaseObject = {{0x37, 0x85, 0x07, 0x8d, 0x8f, 0xe5, 0x73, 0x43, 0x84, 0x87, 0x5d, 0x2d, 0x09, 0xe6, 0x74, 0x15}};
static const tUUID IID_IArgumentFactory = {{0x20, 0x07, 0xc3, 0x4a, 0x9f, 0x6d, 0xfd, 0x4d, 0xbc, 0x80, 0x6d, 0x6a, 0x02, 0x3d, 0xd0, 0xd1}};
static const tUUID IID_IDefineHandlers = {{0x8a, 0x74, 0x62, 0x05, 0x92, 0x73, 0x89, 0x44, 0xb2, 0xf5, 0x10, 0x60, 0x32, 0x7f, 0xa2, 0xc8}};
static const tUUID IID_IModuleInterface = {{0xa8, 0xdd, 0x54, 0xf8, 0x5a, 0xfd, 0x38, 0x46, 0xb3, 0x91, 0x71, 0xfd, 0x58, 0xe5, 0x8d, 0x57}};

class IUnknown {
public:
    // Stores the interface of the identifier with a reference added and returns 0; -6 for a null out,
    // -5 (out unchanged) for an identifier this object does not answer.
    virtual Result GetInterface(const tUUID& id, void** out) = 0;
    // Adds one reference; returns the new count.
    virtual uint32_t AddRef() = 0;
    // Drops one reference; returns the new count. At 0 the interface object is gone.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// A script value; its kind never changes. Test the kind with the Is methods before using a To method:
// a To method of the wrong kind returns -2 and writes nothing.
// GetInterface also answers IID_IArray for an array, IID_IDictionary for a dictionary and IID_IFunction
// for a function value (-7 and null when it holds none).
class IArgument : public IUnknown {
public:
    // A copy of the value; -2 and null for a value that cannot be copied.
    virtual Result Clone(IArgument** out) = 0;
    virtual uint8_t GetType() = 0;
    // "null", "boolean", "string" ...; "unknown" for an id above 21.
    virtual const char* GetTypeName() = 0;
    virtual bool IsNull() = 0;       // null or undefined
    virtual bool IsBoolean() = 0;
    virtual bool IsString() = 0;
    virtual bool IsObject() = 0;     // an element or another object
    virtual bool IsVector2D() = 0;
    virtual bool IsVector3D() = 0;
    virtual bool IsVector4D() = 0;   // no such value exists: always false
    virtual bool IsMatrix4x4() = 0;
    virtual bool IsNumber() = 0;     // 32- or 64-bit integer, float or double
    virtual bool IsArray() = 0;
    virtual bool IsDictionary() = 0;
    virtual bool IsFunction() = 0;
    // 0 when the boolean is true, 1 when it is false.
    virtual Result ToBoolean() = 0;
    // The value's own NUL-terminated text and, when length is given, its byte length.
    virtual Result ToString(const char** text, size_t* length) = 0;
    // The object of an element or object value, if wanted is given only when its class is wanted or
    // derives from it; -5 and null otherwise.
    virtual Result ToObject(IBaseObject** out, IReflectedClass* wanted) = 0;
    virtual Result ToVector2D(float& x, float& y) = 0;
    virtual Result ToVector3D(float& x, float& y, float& z) = 0;
    // Always -2: four-component values do not exist.
    virtual Result ToVector4D(float& x, float& y, float& z, float& w) = 0;
    // 16 floats row by row.
    virtual Result ToMatrix4x4(float* out) = 0;
    // Any number kind, by the ordinary conversion of the target type (floats are truncated and
    // saturated).
    virtual Result ToInt32(int32_t& value) = 0;
    virtual Result ToUInt32(uint32_t& value) = 0;
    virtual Result ToInt64(int64_t& value) = 0;
    virtual Result ToUInt64(uint64_t& value) = 0;
    virtual Result ToSingle(float& value) = 0;
    virtual Result ToDouble(double& value) = 0;
    // -7 and null when the value holds no function.
    virtual Result ToFunction(IFunction** out) = 0;
    // The stream of a script Stream object that still holds one; -7 and null otherwise.
    virtual Result ToStream(IStream** out) = 0;
};

// An array value. GetInterface also answers IID_IArgument (the array as a value).
class IArray : public IUnknown {
public:
    virtual size_t GetCount() = 0;
    // -4 and null beyond the last value.
    virtual Result GetAt(size_t index, IArgument** out) = 0;
    virtual Result Clear() = 0;
    // Empties the array and reserves room for count values: GetCount() is 0 afterwards.
    virtual Result Resize(size_t count) = 0;
    // Appends a copy (undefined when the value cannot be copied).
    virtual Result Insert(IArgument* value) = 0;
    // Replaces target's content by this array's values in order; this array is left empty.
    virtual Result Move(IArray* target) = 0;
};

// A string-keyed map value. GetInterface also answers IID_IArgument.
class IDictionary : public IUnknown {
public:
    virtual Result Clear() = 0;
    // Empties the map and sizes it for count entries.
    virtual Result Resize(size_t count) = 0;
    // 0 when an entry was removed, -5 when there was none.
    virtual Result Remove(const char* key) = 0;
    // -5 and null when absent.
    virtual Result Get(const char* key, IArgument** out) = 0;
    // Stores the value itself (shared, not copied), replacing an existing entry.
    virtual Result Set(const char* key, IArgument* value) = 0;
};

// A stream. It has no methods of its own: pass it between scripts and the server (ReturnStream,
// IArgument::ToStream). GetInterface answers IID_IBaseObject (a stream is a native object).
class IStream : public IUnknown {};

// A callable: a script function or a native one. GetInterface answers IID_IBaseObject.
class IFunction : public IUnknown {
public:
    // Either array may be null (no arguments; results not wanted). On success the content of results
    // is replaced by the call's results and 0 is returned; -1 when the function failed.
    virtual Result Call(IArray* arguments, IArray* results) = 0;
};

// A native object. GetInterface answers IID_IStream for a script Stream object holding a stream.
class IBaseObject : public IUnknown {
public:
    // One module pointer per object (null at creation).
    virtual Result SetPrivate(void* data) = 0;
    virtual void* GetPrivate() = 0;
    // 0 when the object's class is the given one or derives from it, 1 otherwise (also without class).
    virtual Result IsA(IReflectedClass* cls) = 0;
    // Runs callback(object, user) once when the object dies. -2 when it already has a hook (the first
    // one stays).
    virtual Result AddDestructor(DestructorCallback callback, void* user) = 0;
    // Makes the object report this class (objects made with IModuleInterface::CreateInstance).
    virtual Result AssignClass(IReflectedClass* cls) = 0;
    // Null and 0 for an object without a class.
    virtual Result GetReflectedClass(IReflectedClass** out) = 0;
};

// A script class. Entries registered here call module callbacks and are never obsolete.
class IReflectedClass : public IUnknown {
public:
    virtual const char* GetName() = 0;
    // Removes hooks, methods and properties. Only classes made below the module namespace, and only
    // during RegisterModule (before scripts have seen them); -2 otherwise.
    virtual Result Clear() = 0;
    // 0 when this class is other or derives from it, 1 otherwise.
    virtual Result IsA(IReflectedClass* other) = 0;
    // The constructor, named after the class; the mask as given (see the mask letters below).
    virtual Result RegisterConstructor(const char* mask, NativeCallback callback, void* user) = 0;
    // The clone, move and to-string hooks: names "clone", "move", "toString", mask "t".
    virtual Result RegisterClone(NativeCallback callback, void* user) = 0;
    virtual Result RegisterMove(NativeCallback callback, void* user) = 0;
    virtual Result RegisterToString(NativeCallback callback, void* user) = 0;
    // A method; its mask normally starts with "t".
    virtual Result RegisterFunction(const char* name, const char* mask, NativeCallback callback, void* user) = 0;
    // A property of the value type (VALUE_*); a null setter makes it read-only; both accessors are
    // called with 'this' (mask "t").
    virtual Result AddProperty(void* user, const char* name, uint8_t type, NativeCallback getter,
                               NativeCallback setter) = 0;
};

// A namespace of the script API. Scripts see a module's entries under module.<name>.
class IReflectedNamespace : public IUnknown {
public:
    // Removes everything in it. Only the module namespace and those below it, and only during
    // RegisterModule (before scripts have seen them); -2 otherwise.
    virtual Result Clear() = 0;
    // The child of exactly that name; otherwise the error text becomes "Namespace %s not found." and
    // -5 is returned with null.
    virtual Result GetNamespace(const char* name, IReflectedNamespace** out) = 0;
    // The child of that name, created when missing.
    virtual Result AddNamespace(const char* name, IReflectedNamespace** out) = 0;
    // Mask letters: b bool, i int32, f float, s string, c function, x instance, z vector2D,
    // v vector3D, t this-call, | optional arguments follow, * any further arguments, . any type.
    virtual Result RegisterFunction(const char* name, const char* mask, NativeCallback callback, void* user) = 0;
    // As for classes, but the accessors are called without 'this'.
    virtual Result AddProperty(void* user, const char* name, uint8_t type, NativeCallback getter,
                               NativeCallback setter) = 0;
    // Always a new class (even when the name exists), with the base class or none.
    virtual Result NewClass(IReflectedClass** out, const char* name, IReflectedClass* base) = 0;
    virtual const char* GetName() = 0;
};

// The scripting host.
class IScripting : public IUnknown {
public:
    // The global namespace.
    virtual Result GetGlobal(IReflectedNamespace** out) = 0;
    // A full garbage collection in every script language.
    virtual Result CollectGarbage() = 0;
    virtual Result GetDefineHandlers(IDefineHandlers** out) = 0;
};

// The named integer constants every script environment receives. Definitions made during
// RegisterModule are there before any script runs.
class IDefineHandlers : public IUnknown {
public:
    virtual Result DefineSigned(const char* name, int32_t value) = 0;
    virtual Result DefineUnsigned(const char* name, uint32_t value) = 0;
};

// Makes script values; each stores a new value (one reference) into out and returns 0, -6 for a
// null out.
class IArgumentFactory : public IUnknown {
public:
    virtual Result CreateNull(IArgument** out) = 0;
    virtual Result CreateBoolean(IArgument** out, bool value) = 0;
    virtual Result CreateString(IArgument** out, const char* text, size_t length) = 0;
    virtual Result CreateStringZ(IArgument** out, const char* text) = 0;
    // The object's own value (an element or an object); -7 and null when it yields none.
    virtual Result CreateObject(IArgument** out, IBaseObject* object) = 0;
    virtual Result CreateVector2D(IArgument** out, float x, float y) = 0;
    virtual Result CreateVector3D(IArgument** out, float x, float y, float z) = 0;
    // Always -2 and null.
    virtual Result CreateVector4D(IArgument** out, float x, float y, float z, float w) = 0;
    // 16 floats row by row.
    virtual Result CreateMatrix4x4(IArgument** out, const float* m) = 0;
    virtual Result CreateInt32(IArgument** out, int32_t value) = 0;
    // A 32-bit integer holding the same bits: values above 2147483647 read as negative.
    virtual Result CreateUInt32(IArgument** out, uint32_t value) = 0;
    virtual Result CreateInt64(IArgument** out, int64_t value) = 0;
    virtual Result CreateUInt64(IArgument** out, uint64_t value) = 0;
    virtual Result CreateSingle(IArgument** out, float value) = 0;
    virtual Result CreateDouble(IArgument** out, double value) = 0;
    virtual Result CreateArray(IArgument** out) = 0;
    virtual Result CreateDictionary(IArgument** out) = 0;
    virtual Result CreateUndefined(IArgument** out) = 0;
    // A function value calling the callback (a script may store it, call it, or use it as a handler).
    virtual Result CreateFunction(IArgument** out, IScripting* host, NativeCallback callback, void* user) = 0;
};

// The state of one native call; valid only while the callback runs. Argument indexes are 0-based;
// error texts count from 1. The Check methods set the call's error on refusal, so a callback can
// simply return false.
class INativeState : public IUnknown {
public:
    // printf-style; the text becomes the error the calling script sees. Returns 0 (false), the value a
    // failing callback returns: `return state->SetError("...") != 0;` reads oddly, so write
    // `state->SetError("..."); return false;`.
    virtual Result SetError(const char* format, ...) = 0;
    // -4 and null beyond the last argument.
    virtual Result GetArgument(size_t index, IArgument** out) = 0;
    virtual bool CheckBoolean(size_t index, bool& value) = 0;
    virtual bool CheckInt32(size_t index, int32_t& value) = 0;
    virtual bool CheckUInt32(size_t index, uint32_t& value) = 0;
    virtual bool CheckInt64(size_t index, int64_t& value) = 0;
    virtual bool CheckUInt64(size_t index, uint64_t& value) = 0;
    virtual bool CheckSingle(size_t index, float& value) = 0;
    virtual bool CheckDouble(size_t index, double& value) = 0;
    // The text (valid until the callback returns) or null after setting the error.
    virtual const char* CheckString(size_t index, size_t* length) = 0;
    // A vector, or an array of two (three) numbers; the outputs are written only on success.
    virtual bool CheckVector2D(size_t index, float& x, float& y) = 0;
    virtual bool CheckVector3D(size_t index, float& x, float& y, float& z) = 0;
    // Always false; writes nothing and sets no error.
    virtual bool CheckVector4D(size_t index, float& x, float& y, float& z, float& w) = 0;
    virtual bool CheckMatrix4x4(size_t index, float* out) = 0;
    // An object of the class (or derived); with allowNull also null/undefined, which stores null.
    virtual bool CheckClass(IReflectedClass* wanted, size_t index, bool allowNull, IBaseObject** out) = 0;
    // Any object.
    virtual bool CheckObject(size_t index, IBaseObject** out) = 0;
    virtual bool CheckFunction(size_t index, IFunction** out) = 0;
    // Always false with null; sets no error (take streams with GetArgument and IArgument::ToStream).
    virtual bool CheckStream(size_t index, IStream** out) = 0;
    // 'this' of a method call, of the class when wanted is given; errors "'this' is null" and
    // "%s expected for 'this'".
    virtual bool CheckThis(IBaseObject** out, IReflectedClass* wanted) = 0;
    // As CheckThis, but -5 without error text when there is no 'this', -1 with the error for a wrong
    // class.
    virtual Result GetThis(IBaseObject** out, IReflectedClass* wanted) = 0;
    // One result per call: every Return method gives -7 and adds nothing once a result is set.
    virtual Result Return(IArgument* value) = 0; // a copy of the value
    virtual Result ReturnNull() = 0;
    virtual Result ReturnUndefined() = 0;
    virtual Result ReturnBoolean(bool value) = 0;
    virtual Result ReturnString(const char* text, size_t length) = 0;
    virtual Result ReturnStringZ(const char* text) = 0;
    virtual Result ReturnInt32(int32_t value) = 0;
    virtual Result ReturnUInt32(uint32_t value) = 0; // a 32-bit integer with the same bits
    virtual Result ReturnInt64(int64_t value) = 0;
    virtual Result ReturnUInt64(uint64_t value) = 0; // a 64-bit integer with the same bits
    virtual Result ReturnSingle(float value) = 0;
    virtual Result ReturnDouble(double value) = 0;
    virtual Result ReturnVector2D(float x, float y) = 0;
    virtual Result ReturnVector3D(float x, float y, float z) = 0;
    virtual Result ReturnVector4D(float x, float y, float z, float w) = 0; // -2 (or -7)
    virtual Result ReturnMatrix4x4(const float* m) = 0;
    virtual Result ReturnObject(IBaseObject* object) = 0;
    // A new script Stream object holding the stream.
    virtual Result ReturnStream(IStream* stream) = 0;
};

// The module being loaded, handed to RegisterModule. It lives at least until RegisterModule returns;
// keep it longer (for Log from callbacks) only with AddRef, and Release it at the latest in
// UnregisterModule.
class IModuleInterface : public IUnknown {
public:
    // Stores 1 and 1; returns 1.
    virtual Result GetAPIVersion(uint32_t& major, uint32_t& minor) = 0;
    // IID_IArgumentFactory: a new factory. IID_IBaseObject: a new plain native object whose only
    // reference is the interface stored (it dies with the interface unless a script took it). -5 for
    // any other identifier.
    virtual Result CreateInstance(const tUUID& id, void** out) = 0;
    virtual Result GetScripting(IScripting** out) = 0;
    // The module namespace; before SetInternalName: null, -1 and the module's registration fails with
    // "Module not registered".
    virtual Result GetNamespace(IReflectedNamespace** out) = 0;
    // Makes module.<name> the module namespace (shared with every module of that name). A second call
    // fails the registration with "Module already registered".
    virtual Result SetInternalName(const char* name) = 0;
    // One log line of the level (LOG_*); -4 above LOG_CRITICAL.
    virtual Result Log(uint32_t level, const char* text) = 0;
    // Makes the text the current error text and marks the registration failed; returns 1.
    virtual Result SetError(const char* text) = 0;
    // The current error text (a copy, overwritten by the next call).
    virtual const char* GetError() = 0;
};

} // namespace Interfaces
} // namespace Tessera3D

// The entry points a module exports (plain C names):
//
//   TESSERA_MODULE_EXPORT void* RegisterModule(void* namespaceHandle,
//                                              Tessera3D::Interfaces::IModuleInterface* module);
//       Required. Registers the module; the value returned is kept and given to UnregisterModule.
//       namespaceHandle is opaque (the namespace made from MODULE_NAME, or null): reach your namespace
//       through SetInternalName and GetNamespace. Call module->SetError to fail the registration.
//   TESSERA_MODULE_EXPORT void UnregisterModule(void* value);
//       Optional. Called once at shutdown, before the library is unloaded.
//   TESSERA_MODULE_NAME("name")
//       Optional: exports the variable MODULE_NAME (const char*). The server makes module.<name>
//       before calling RegisterModule.
#define TESSERA_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#define TESSERA_MODULE_NAME(name)                                                                              \
    extern "C" {                                                                                                 \
    __attribute__((visibility("default"))) const char* MODULE_NAME = name;                                       \
    }

// The types of the entry points, as the server looks them up.
typedef void* (*TesseraRegisterModuleProc)(void* namespaceHandle, Tessera3D::Interfaces::IModuleInterface* module);
typedef void (*TesseraUnregisterModuleProc)(void* value);
