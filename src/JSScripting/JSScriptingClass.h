#pragma once
// The JavaScript side of one reflected class: its engine class record, its prototype in the main
// global and its constructor; and the definition of classes, namespaces, functions and accessors.
#include "Engine/ReflectedNamespace.h"

#include "JSRuntime.h"

namespace Tessera3D {

class CJSReferenceable;

// The engine class description. It must outlive every object of the class, so the runtime keeps it
// until the context is destroyed once the class itself is gone.
struct tJSClassRecord {
    JSClass m_Class{};
    char m_Name[64] = {};
};

class CJSScriptingClass {
public:
    // The class name is cut to 63 characters. pReflected is null for the root class.
    CJSScriptingClass(CJSRuntime* pRuntime, const char* name, ReflectedClass* pReflected);
    ~CJSScriptingClass();
    CJSScriptingClass(const CJSScriptingClass&) = delete;
    CJSScriptingClass& operator=(const CJSScriptingClass&) = delete;

    // Makes the prototype (inheriting from the parent's, if any) in the current realm.
    bool Initialise(CJSScriptingClass* pParent);

    const JSClass* GetJSClass() const { return &m_pRecord->m_Class; }
    const char* GetName() const { return m_pRecord->m_Name; }
    ReflectedClass* GetReflectedClass() const { return m_pReflected; }
    CJSReferenceable* GetPrototype() const { return m_pPrototype; }
    bool HasConstructHandler() const { return m_pReflected != nullptr; }
    bool AllowsSubclassing() const { return m_bAllowSubclassing; }
    // The runtime is gone: destruction only frees memory.
    void Orphan() { m_pRuntime = nullptr; m_pPrototype = nullptr; }

    // True for objects made from any of our class records.
    static bool IsOurs(const JSClass* pClass);

private:
    CJSRuntime* m_pRuntime;
    std::unique_ptr<tJSClassRecord> m_pRecord;
    CJSReferenceable* m_pPrototype = nullptr;
    bool m_bAllowSubclassing = true;
    ReflectedClass* m_pReflected;
};

// The JavaScript class of a reflected class for this VM, or null when not defined yet.
CJSScriptingClass* GetJSClass(const ReflectedClass* pClass);

// Defines every class of the namespace tree not yet known (in the main realm).
bool DefineClasses(CJSRuntime* pRuntime, ReflectedNamespace* pNamespace);
// Publishes the namespace's classes, functions, properties and child namespaces on the object (in an
// environment's realm).
bool DefineNamespace(CJSRuntime* pRuntime, ReflectedNamespace* pNamespace, JS::HandleObject target);

} // namespace Tessera3D
