#pragma once
// The native closures through which Squirrel reaches the reflected API. Each carries what it calls as
// free variables: a function entry the ScriptFunction and its user value, a property accessor the
// namespace or class, a class hook the ReflectedClass.
#include "Squirrel/Squirrel.h"

namespace Tessera3D {

class CFunction;
class CSqScripting;

namespace SqNatives {

// Free variables: ScriptFunction*, user value. Static functions take every parameter after 'this'.
Squirrel::Integer StaticFunction(Squirrel::HVM vm);
// The same for methods: 'this' is the instance's native object.
Squirrel::Integer Method(Squirrel::HVM vm);
// The class's constructor: binds the instance under construction to the object it returns.
Squirrel::Integer Constructor(Squirrel::HVM vm);

// Namespace delegate (free variable: ReflectedNamespace*). Anything but a property throws null, which
// the VM reports as its missing-index error.
Squirrel::Integer NamespaceGet(Squirrel::HVM vm);
Squirrel::Integer NamespaceSet(Squirrel::HVM vm);

// Class members (free variable: ReflectedClass*).
Squirrel::Integer ClassGet(Squirrel::HVM vm);
Squirrel::Integer ClassSet(Squirrel::HVM vm);
Squirrel::Integer ClassTypeOf(Squirrel::HVM vm);
Squirrel::Integer ClassToString(Squirrel::HVM vm);
Squirrel::Integer ClassCloned(Squirrel::HVM vm);
Squirrel::Integer RefuseInheritance(Squirrel::HVM vm);
Squirrel::Integer RefuseCloning(Squirrel::HVM vm);

// Pushes a native closure that calls the function value (it keeps one reference to it).
void PushFunctionValue(Squirrel::HVM vm, CFunction* pFunction);
// The function value of a closure made by PushFunctionValue, or null for any other value.
CFunction* GetFunctionValue(Squirrel::HVM vm, Squirrel::Integer index);

// Pushes a new native closure with the free variables (user pointers) and name, with an optional
// parameter check.
void PushClosure(Squirrel::HVM vm, Squirrel::NativeFunction pfn, const char* name, void* pFirst, void* pSecond = nullptr,
                 Squirrel::Integer paramCount = 0, const char* mask = nullptr);

} // namespace SqNatives
} // namespace Tessera3D
