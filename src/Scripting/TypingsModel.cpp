/*
 * Turns the reflected scripting tree and the event registry into flat, ordered lists for the
 * typings generators. ReadMask converts an argument mask into named parameters. CModel's
 * constructor walks the namespaces recursively to record each class with its dotted path, then
 * orders classes by base-class depth, merges constants by name and copies the event types. After
 * construction the model is only read through its getters. The small string helpers quote text,
 * flatten it onto one line and test names for the generated output.
 */
#include "TypingsModel.h"

#include "Engine/ReflectedClass.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace Tessera3D::Typings {

namespace {

// Gives the stem that ReadMask puts in front of a parameter's position number. Any letter not
// listed, for example '.', gets the generic stem "value".
const char* NameOfKind(char letter) {
    switch (letter) {
    case 'b': return "flag";
    case 'i': return "integer";
    case 'f': return "number";
    case 's': return "text";
    case 'c': return "callback";
    case 'x': return "object";
    case 'z': return "vector2";
    case 'v': return "vector3";
    default: return "value";
    }
}

} // namespace

std::vector<tParameter> ReadMask(const char* mask) {
    std::vector<tParameter> parameters;
    bool optional = false;
    // A null mask is read as an empty one, so it yields no parameters.
    for (const char* p = mask ? mask : ""; *p; ++p) {
        const char letter = *p;
        // 't' is skipped before any name is made, so it takes no name and does not count toward
        // the numbering of the parameters after it.
        if (letter == 't') continue;
        // '|' is not a parameter itself; every parameter after it is marked optional.
        if (letter == '|') {
            optional = true;
            continue;
        }
        if (letter == '*') {
            // Nothing can follow a rest parameter: the rest of the mask is folded into it.
            tParameter rest;
            // The rest parameter keeps the default letter '.' and is never marked optional, even
            // after a '|'.
            rest.m_Name = "rest";
            rest.m_bRest = true;
            parameters.push_back(rest);
            break;
        }
        tParameter parameter;
        parameter.m_Letter = letter;
        parameter.m_bOptional = optional;
        // The number is the count of parameters read so far plus one. For mask "tsi|f": 't' is
        // skipped, 's' becomes text1, 'i' becomes integer2, and 'f' becomes the optional number3.
        parameter.m_Name = NameOfKind(letter) + std::to_string(parameters.size() + 1);
        parameters.push_back(parameter);
    }
    return parameters;
}

// Both sources may be null. Without scripting, only the event list is filled and every class and
// constant getter returns null or an empty list.
CModel::CModel(const tTypingsSource& source) {
    if (const CScripting* pScripting = source.m_pScripting) {
        m_pGlobal = &pScripting->m_Global;
        m_pVector2D = pScripting->GetVector2DClass();
        m_pVector3D = pScripting->GetVector3DClass();
        m_pMatrix = pScripting->GetMatrixClass();
        // Walk must run first, because the depth pass and the sort below work on the entries it
        // appends and GetPath reads the map it fills.
        Walk(m_pGlobal, "");
        // A stable sort keeps the walk's order among classes of the same depth.
        for (tClass& entry : m_Classes) {
            // The depth counts the base-class chain and stops at 64, so any chain of 64 bases or
            // more gets depth 64.
            for (const ReflectedClass* p = entry.m_pClass->GetBaseClass(); p && entry.m_Depth < 64; p = p->GetBaseClass())
                ++entry.m_Depth;
        }
        // A base class has fewer ancestors than each class derived from it, so sorting by depth
        // puts bases before their derived classes.
        std::stable_sort(m_Classes.begin(), m_Classes.end(),
                         [](const tClass& a, const tClass& b) { return a.m_Depth < b.m_Depth; });
        m_pEvent = m_pGlobal->FindClass("Event");
        m_pCancellableEvent = m_pGlobal->FindClass("CancellableEvent");
        if (const CDefineHandlers* pDefines = pScripting->GetDefineHandlers()) {
            // Maps each constant name to its slot in m_Constants. A redefinition overwrites that
            // slot, so a name keeps the position of its first definition but takes its last value.
            // For A=1, B=2, A=3 the result is [A=3, B=2].
            std::unordered_map<std::string, size_t> index;
            for (const CDefineHandlers::tDefine& define : *pDefines) {
                auto found = index.find(define.m_Name);
                if (found != index.end()) {
                    m_Constants[found->second] = define;
                } else {
                    index.emplace(define.m_Name, m_Constants.size());
                    m_Constants.push_back(define);
                }
            }
        }
    }
    if (source.m_pEvents) {
        // Events are stored in the order GetEventTypes returns them.
        for (const EventHandlers::CEventType* pType : source.m_pEvents->GetEventTypes()) m_Events.push_back(pType);
    }
}

// The classes of a namespace are appended before those of its child namespaces. Each level adds
// its name and a dot to the prefix, so class Object in namespace gta gets the path "gta.Object".
void CModel::Walk(const ReflectedNamespace* pNamespace, const std::string& prefix) {
    for (const auto& pClass : pNamespace->m_Classes) {
        tClass entry;
        entry.m_pClass = pClass.get();
        entry.m_Path = prefix + pClass->GetName();
        m_Paths[pClass.get()] = entry.m_Path;
        m_Classes.push_back(entry);
    }
    for (const auto& pChild : pNamespace->m_Namespaces) Walk(pChild.get(), prefix + pChild->GetName() + ".");
}

std::string CModel::GetPath(const ReflectedClass* pClass) const {
    auto found = m_Paths.find(pClass);
    // Returns a copy of the path; a class the walk never reached gives an empty string.
    return found == m_Paths.end() ? std::string() : found->second;
}

bool IsHiddenByNamespace(const ReflectedNamespace& ns, const std::string& name) {
    return ns.FindNamespace(name.c_str()) != nullptr;
}

bool IsIdentifier(const std::string& name) {
    // The cast to unsigned char keeps std::isdigit and std::isalnum defined for bytes above 0x7F.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    // Bytes of 0x80 and above are rejected before std::isalnum is called, so a locale cannot make
    // a non-ASCII letter count as part of an identifier.
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return c < 0x80 && (std::isalnum(c) || c == '_'); });
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Only the double quote and the backslash are escaped. For a"b followed by a newline, the
        // result is "a\"b " with a trailing space.
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\n' || c == '\r') c = ' ';
        quoted += c;
    }
    return quoted + "\"";
}

bool IsOneOf(const std::string& word, const char* const* words) {
    // The list must end with a null pointer; the loop stops only there.
    for (; *words; ++words) {
        if (word == *words) return true;
    }
    return false;
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

// A null mask is shown as an empty one: mask "".
std::string DescribeMask(const char* mask) { return std::string("mask \"") + (mask ? mask : "") + "\""; }

} // namespace Tessera3D::Typings
