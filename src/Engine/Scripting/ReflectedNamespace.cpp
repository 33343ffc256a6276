/*
 * A script namespace holding nested namespaces, classes, functions and properties, each owned
 * through unique_ptr, so returned pointers stay valid until Clear. Lookups search only this level,
 * never parent or child namespaces. Creating a class named Stream, Matrix4x4, Vec2 or Vec3 also
 * records it as this namespace's special class of that kind, and Clear resets these records.
 */
#include "Engine/ReflectedNamespace.h"

#include <cstring>
#include "Interfaces/InterfaceLifetime.h"

namespace Tessera3D {

ReflectedNamespace::ReflectedNamespace(const char* name) : m_Name(name ? name : "") {}

ReflectedNamespace::~ReflectedNamespace() {
    ForgetModuleInterfaces(this);
    Clear();
}

ReflectedNamespace* ReflectedNamespace::FindNamespace(const char* name) const {
    if (!name) return nullptr;
    for (const auto& pNamespace : m_Namespaces) {
        if (pNamespace->m_Name == name) return pNamespace.get();
    }
    return nullptr;
}

ReflectedNamespace* ReflectedNamespace::AddNamespace(const char* name) {
    // Adding an existing name returns the namespace already there, so repeated registrations merge
    // into one.
    if (ReflectedNamespace* pNamespace = FindNamespace(name)) return pNamespace;
    m_Namespaces.push_back(std::make_unique<ReflectedNamespace>(name));
    return m_Namespaces.back().get();
}

ReflectedClass* ReflectedNamespace::NewClass(const char* name, ReflectedClass* pBaseClass) {
    // Classes are not deduplicated. A second class of the same name is appended, FindClass still
    // returns the first, and a special-class pointer moves to the newer one.
    m_Classes.push_back(std::make_unique<ReflectedClass>(name, pBaseClass));
    ReflectedClass* pClass = m_Classes.back().get();
    if (name) {
        if (!strcmp(name, "Stream")) m_pStreamClass = pClass;
        else if (!strcmp(name, "Matrix4x4")) m_pMatrixClass = pClass;
        else if (!strcmp(name, "Vec2")) m_pVector2DClass = pClass;
        else if (!strcmp(name, "Vec3")) m_pVector3DClass = pClass;
    }
    return pClass;
}

ReflectedClass* ReflectedNamespace::FindClass(const char* name) const {
    if (!name) return nullptr;
    for (const auto& pClass : m_Classes) {
        if (!strcmp(pClass->GetName(), name)) return pClass.get();
    }
    return nullptr;
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(const ScriptFunction& function, void* pUser, bool bObsolete) {
    auto pFunction = std::make_unique<ReflectedFunction>();
    pFunction->m_bObsolete = bObsolete;
    pFunction->m_Function = function;
    pFunction->m_pUser = pUser;
    // Duplicate names are kept, and FindFunction returns the earliest registration.
    m_Functions.push_back(std::move(pFunction));
    return m_Functions.back().get();
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(const char* name, const char* mask, NativeCallback pfnCallback,
                                                        void* pUser, bool bObsolete) {
    return RegisterFunction(ScriptFunction(name, mask, pfnCallback), pUser, bObsolete);
}

ReflectedFunction* ReflectedNamespace::FindFunction(const char* name) const {
    if (!name) return nullptr;
    for (const auto& pFunction : m_Functions) {
        if (pFunction->m_Function.m_Name == name) return pFunction.get();
    }
    return nullptr;
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pUser, const char* name, uint8_t type, NativeCallback pfnGetter,
                                                   NativeCallback pfnSetter, bool bObsolete) {
    // Unlike the class version, which uses "t", these accessors are wrapped with an empty mask.
    return AddProperty(pUser, name, type, ScriptFunction("", "", pfnGetter), ScriptFunction("", "", pfnSetter), bObsolete);
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pUser, const char* name, uint8_t type,
                                                   const ScriptFunction& getter, const ScriptFunction& setter,
                                                   bool bObsolete) {
    m_Properties.push_back(ReflectedProperty::Make(pUser, name, type, getter, setter, bObsolete));
    return m_Properties.back().get();
}

ReflectedProperty* ReflectedNamespace::FindProperty(const char* name) const {
    if (!name) return nullptr;
    for (const auto& pProperty : m_Properties) {
        if (pProperty->m_Name == name) return pProperty.get();
    }
    return nullptr;
}

void ReflectedNamespace::Clear() {
    m_Functions.clear();
    m_Properties.clear();
    // Later classes first: a binding's record of a derived class goes before that of its base.
    for (auto it = m_Classes.rbegin(); it != m_Classes.rend(); ++it) (*it)->Clear();
    m_Classes.clear();
    // Each nested namespace is emptied first; its destructor then calls ForgetModuleInterfaces and
    // Clear again on the emptied namespace.
    for (auto& pNamespace : m_Namespaces) pNamespace->Clear();
    m_Namespaces.clear();
    // These pointed into m_Classes, which is now empty, so they are reset.
    m_pStreamClass = nullptr;
    m_pMatrixClass = nullptr;
    m_pVector2DClass = nullptr;
    m_pVector3DClass = nullptr;
}

} // namespace Tessera3D
