/*
 * Writes the scripting interface as XML files and editor typings into a Documentation folder under
 * the file system root. The command handler resolves the folder, then Dump writes one file for
 * each source that is set (defines, event types, commands and the reflected namespace tree),
 * followed by typings built from the same scripting and event sources. DebugDumpNamespace walks
 * namespaces depth-first and uses m_Classes to nest each class inside its base class's element
 * when that base was written earlier in the same walk. Write failures are not reported, and Dump
 * returns true whenever the folder name is non-empty.
 */
#include "Scripting/DumpDocumentation.h"

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/FileSystem.h"
#include "Engine/Log.h"
#include "Engine/Scripting.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/Typings.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace Tessera3D {

namespace {

// Written as an XML comment at the top of Documentation.xml, ahead of the Function elements whose
// Mask attribute it describes.
const char kMaskLegend[] = "\n"
                           "        Mask Values\n"
                           "\n"
                           "        b - bool\n"
                           "        i - int32\n"
                           "        f - float\n"
                           "        s - string\n"
                           "        c - function/callback\n"
                           "        x - class/instance\n"
                           "        z - vector2D\n"
                           "        v - vector3D\n"
                           "        t - thiscall\n"
                           "        | - optional arguments\n"
                           "        * - infinite arguments\n"
                           "        . - any type\n"
                           "    ";

// The name the documentation gives a property's value type; null for types it does not name.
const char* GetDocumentedTypeName(uint8_t type) {
    // Float and double both become "number". A nullptr result makes WriteProperty leave out the
    // Type attribute rather than write an empty one.
    switch (type) {
    case ARGUMENT_NIL: return "void";
    case ARGUMENT_BOOLEAN: return "bool";
    case ARGUMENT_STRING: return "string";
    case ARGUMENT_INTEGER: return "int";
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE: return "number";
    case ARGUMENT_NETOBJECT: return "NetObject";
    case ARGUMENT_OBJECT: return "Object";
    case ARGUMENT_VECTOR2D: return "Vector2D";
    case ARGUMENT_VECTOR3D: return "Vector3D";
    case ARGUMENT_VECTOR4D: return "Vector4D";
    case ARGUMENT_MATRIX4X4: return "Matrix4x4";
    case ARGUMENT_LONGINTEGER: return "int64";
    default: return nullptr;
    }
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

pugi::xml_document NewDocument() {
    pugi::xml_document document;
    // Each generated XML file starts with a version 1.0 declaration node before its single root
    // element.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    return document;
}

void Save(const pugi::xml_document& document, const std::string& path) {
    // A file that cannot be written is skipped; the others are still written.
    document.save_file(path.c_str(), "    ", pugi::format_default);
}

void WriteProperty(pugi::xml_node parent, const ReflectedProperty& property) {
    pugi::xml_node element = parent.append_child("Property");
    element.append_attribute("Name") = property.GetName();
    element.append_attribute("ReadOnly") = TrueFalse(property.IsReadOnly());
    element.append_attribute("Obsolete") = TrueFalse(property.m_bObsolete);
    if (const char* type = GetDocumentedTypeName(property.m_Type)) element.append_attribute("Type") = type;
}

void WriteFunction(pugi::xml_node parent, const ReflectedFunction& function) {
    pugi::xml_node element = parent.append_child("Function");
    element.append_attribute("Name") = function.m_Function.GetName();
    element.append_attribute("Mask") = function.m_Function.GetMask();
    element.append_attribute("RequiredArguments") = function.m_Function.GetRequiredArgumentCount();
    element.append_attribute("Obsolete") = TrueFalse(function.m_bObsolete);
}

} // namespace

// Resolves the virtual root "/" to a real path. The result is empty when there is no context or
// file system, or when resolution fails, and Execute then does nothing. A separator is added only
// when missing, so "/srv/game" gives "/srv/game/Documentation".
std::string GetDocumentationFolder() {
    Context* pContext = GGlobal.m_pContext;
    CFileSystem* pFileSystem = pContext ? pContext->GetFileSystem() : nullptr;
    std::string root;
    if (!pFileSystem || !pFileSystem->ResolvePath("/", root) || root.empty()) return std::string();
    if (root.back() != '/' && root.back() != '\\') root += '/';
    return root + "Documentation";
}

// The command name, parameters and client are ignored. The log line is written even when some
// files could not be saved.
void CDumpDocumentationCommandHandler::Execute(const char*, const char*, CBaseObject*) {
    const std::string folder = GetDocumentationFolder();
    if (folder.empty()) return;
    Dump(folder);
    Log("Documentation dumped");
}

bool CDumpDocumentationCommandHandler::Dump(const std::string& folder) {
    if (folder.empty()) return false;
    // The mkdir result is ignored. An existing folder is fine, and if creation fails, each save
    // below fails and is skipped.
    mkdir(folder.c_str(), 0755);
    const std::string prefix = folder + "/";

    if (CDefineHandlers* pDefines = m_pScripting ? m_pScripting->GetDefineHandlers() : nullptr) {
        pugi::xml_document document = NewDocument();
        pugi::xml_node root = document.append_child("Defines");
        for (const CDefineHandlers::tDefine& define : *pDefines) {
            pugi::xml_node element = root.append_child("Define");
            element.append_attribute("Name") = define.m_Name.c_str();
            // The value is written as signed or unsigned according to m_bUnsigned, so a large
            // unsigned define does not appear negative.
            if (define.m_bUnsigned) element.append_attribute("Value") = define.GetUnsigned();
            else element.append_attribute("Value") = define.GetSigned();
        }
        Save(document, prefix + "Defines.xml");
    }

    if (m_pEvents) {
        pugi::xml_document document = NewDocument();
        pugi::xml_node root = document.append_child("EventTypes");
        for (const EventHandlers::CEventType* pType : m_pEvents->GetEventTypes()) {
            // Each EventType element is preceded by a comment holding its description. Arguments
            // is left out when the count is -1.
            root.append_child(pugi::node_comment).set_value(pType->GetDescription().c_str());
            pugi::xml_node element = root.append_child("EventType");
            element.append_attribute("Name") = pType->GetName().c_str();
            element.append_attribute("Hash") = pType->GetKey();
            if (pType->GetArgumentCount() != -1) element.append_attribute("Arguments") = pType->GetArgumentCount();
            element.append_attribute("CanPreventDefault") = TrueFalse(pType->IsCancellable());
        }
        Save(document, prefix + "EventTypes.xml");
    }

    if (m_pCommands) {
        // In the order of the keys, so that the file does not depend on the hash table's layout.
        std::vector<const CCommandHandler*> handlers;
        for (const auto& entry : m_pCommands->GetHandlers()) handlers.push_back(entry.second.get());
        std::sort(handlers.begin(), handlers.end(),
                  [](const CCommandHandler* a, const CCommandHandler* b) { return a->GetKey() < b->GetKey(); });
        pugi::xml_document document = NewDocument();
        pugi::xml_node root = document.append_child("Commands");
        for (const CCommandHandler* pHandler : handlers) {
            pugi::xml_node element = root.append_child("Command");
            element.append_attribute("Name") = pHandler->GetName().c_str();
            // Hash is the same CRC32 name key the handler map uses, so it matches what Trigger
            // looks up.
            element.append_attribute("Hash") = pHandler->GetKey();
        }
        Save(document, prefix + "Commands.xml");
    }

    if (m_pScripting) {
        pugi::xml_document document = NewDocument();
        pugi::xml_node root = document.append_child("Documentation");
        root.append_child(pugi::node_comment).set_value(kMaskLegend);
        // The walk fills m_Classes with class pointers mapped to their elements. These elements
        // belong to this document only.
        DebugDumpNamespace(&m_pScripting->m_Global, root);
        // Cleared after the walk, so a later dump cannot nest classes inside elements of a
        // document that no longer exists.
        m_Classes.clear();
        Save(document, prefix + "Documentation.xml");

        // The editor typings, from the same tree; like the XML files, one that cannot be written is skipped.
        tTypingsSource source;
        // Only the scripting and event sources are given to the typings writers; command handlers
        // are not part of them.
        source.m_pScripting = m_pScripting;
        source.m_pEvents = m_pEvents;
        WriteTypeScriptTypings(source, prefix + "corvid.d.ts");
        WriteLuaTypings(source, prefix + "corvid.lua");
        WriteLuacheckGlobals(source, prefix + ".luacheckrc");
        WriteSquirrelStubs(source, prefix + "corvid.nut");
    }
    return true;
}

// Writes properties, then functions, then classes, then recurses into child namespaces, so every
// class of a namespace is placed before any class of its children. A class whose base comes later
// in the walk, or has not been written in this dump, is placed in its own namespace element
// instead of under the base.
void CDumpDocumentationCommandHandler::DebugDumpNamespace(ReflectedNamespace* pNamespace, pugi::xml_node parent) {
    pugi::xml_node element = parent.append_child("Namespace");
    element.append_attribute("Name") = pNamespace->GetName();
    for (const auto& pProperty : pNamespace->m_Properties) WriteProperty(element, *pProperty);
    for (const auto& pFunction : pNamespace->m_Functions) WriteFunction(element, *pFunction);
    for (const auto& pClass : pNamespace->m_Classes) {
        // Inside the base class's element when that was written already during this dump.
        auto base = m_Classes.find(pClass->GetBaseClass());
        // The null check keeps classes without a base directly in the namespace, even if a null
        // key were ever present in m_Classes.
        pugi::xml_node container = pClass->GetBaseClass() && base != m_Classes.end() ? base->second : element;
        pugi::xml_node classElement = container.append_child("Class");
        classElement.append_attribute("Name") = pClass->GetName();
        for (const auto& pProperty : pClass->m_Properties) WriteProperty(classElement, *pProperty);
        for (const auto& pMethod : pClass->m_Methods) WriteFunction(classElement, *pMethod);
        // Recorded after its own members are written, so classes derived from it that come later
        // are appended after those members.
        m_Classes[pClass.get()] = classElement;
    }
    for (const auto& pChild : pNamespace->m_Namespaces) DebugDumpNamespace(pChild.get(), element);
}

} // namespace Tessera3D
