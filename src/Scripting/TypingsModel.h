#pragma once
// What the typings generators share: the parameters read from an argument mask, the qualified name of
// every class, and the event and constant lists in a stable order.
#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Typings.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Tessera3D::Typings {

// One script-visible parameter of a mask. A rest parameter stands for '*' (any further arguments).
struct tParameter {
    std::string m_Name;
    char m_Letter = '.';
    bool m_bOptional = false;
    bool m_bRest = false;
};

// The parameters the mask documents ('t' is the object a method is called on, not a parameter). The
// tree keeps no parameter names: each is named after its kind and position.
std::vector<tParameter> ReadMask(const char* mask);

// A class with the dotted path scripts reach it by ("Vec3", "gta.Object").
struct tClass {
    const ReflectedClass* m_pClass = nullptr;
    std::string m_Path;
    int m_Depth = 0; // how many base classes it has
};

class CModel {
public:
    explicit CModel(const tTypingsSource& source);

    const ReflectedNamespace* GetGlobal() const { return m_pGlobal; }
    // Every class in a walk of the namespaces, bases before derived classes.
    const std::vector<tClass>& GetClasses() const { return m_Classes; }
    // The dotted path of a class of the tree; empty for one not in it.
    std::string GetPath(const ReflectedClass* pClass) const;
    // The well-known classes by which masks name vectors, and the event object classes; null when absent.
    const ReflectedClass* GetVector2D() const { return m_pVector2D; }
    const ReflectedClass* GetVector3D() const { return m_pVector3D; }
    const ReflectedClass* GetMatrix() const { return m_pMatrix; }
    const ReflectedClass* GetEventClass(bool bCancellable) const {
        return bCancellable ? m_pCancellableEvent : m_pEvent;
    }
    // Constants, each name once (the last definition wins, as in the scripts).
    const std::vector<CDefineHandlers::tDefine>& GetConstants() const { return m_Constants; }
    const std::vector<const EventHandlers::CEventType*>& GetEvents() const { return m_Events; }

private:
    void Walk(const ReflectedNamespace* pNamespace, const std::string& prefix);

    const ReflectedNamespace* m_pGlobal = nullptr;
    std::vector<tClass> m_Classes;
    std::unordered_map<const ReflectedClass*, std::string> m_Paths;
    const ReflectedClass* m_pVector2D = nullptr;
    const ReflectedClass* m_pVector3D = nullptr;
    const ReflectedClass* m_pMatrix = nullptr;
    const ReflectedClass* m_pEvent = nullptr;
    const ReflectedClass* m_pCancellableEvent = nullptr;
    std::vector<CDefineHandlers::tDefine> m_Constants;
    std::vector<const EventHandlers::CEventType*> m_Events;
};

// True when a child namespace of the same name hides the entry: bindings set namespaces last.
bool IsHiddenByNamespace(const ReflectedNamespace& ns, const std::string& name);
// True for a name made of letters, digits and underscores that does not start with a digit.
bool IsIdentifier(const std::string& name);
// True when the word is in the null-terminated list.
bool IsOneOf(const std::string& word, const char* const* words);
// The text as a double-quoted string literal of Lua and Squirrel alike (line breaks become spaces).
std::string Quoted(const std::string& text);
// Text that stays inside a one-line comment.
std::string OneLine(const std::string& text);
// The mask with its parameters as a comment suffix, e.g. "mask \"sx|i\"".
std::string DescribeMask(const char* mask);

} // namespace Tessera3D::Typings
