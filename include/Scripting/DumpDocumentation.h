#pragma once
// The "dumpdoc" console command: writes the script API as four XML files into Documentation/ of the
// server folder (the folder mounted at the file system's root), generated from the live registries:
// Defines.xml (constants), EventTypes.xml, Commands.xml and Documentation.xml (namespaces, functions,
// classes and properties, each class nested in its base class).
#include "Scripting/CommandHandlers.h"

#include <pugixml.hpp>

#include <string>
#include <unordered_map>

namespace Tessera3D {

class CScripting;
class ReflectedNamespace;
class ReflectedClass;
namespace EventHandlers { class CEventHandlers; }

class CDumpDocumentationCommandHandler : public CCommandHandler {
public:
    CDumpDocumentationCommandHandler(CScripting* pScripting, EventHandlers::CEventHandlers* pEvents,
                                     CCommandHandlers* pCommands)
        : m_pScripting(pScripting), m_pEvents(pEvents), m_pCommands(pCommands) {}

    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

    // Writes the four files into the folder (created when missing); a file that cannot be written is
    // skipped. False when the folder is empty.
    bool Dump(const std::string& folder);
    // One Namespace element for the namespace, with its properties, functions, classes and child
    // namespaces, appended to the parent.
    void DebugDumpNamespace(ReflectedNamespace* pNamespace, pugi::xml_node parent);

private:
    CScripting* m_pScripting;
    EventHandlers::CEventHandlers* m_pEvents;
    CCommandHandlers* m_pCommands;
    // The element written for each class during one dump, so that derived classes go inside it.
    std::unordered_map<const ReflectedClass*, pugi::xml_node> m_Classes;
};

// The folder the dump writes into: the host folder of the file system's root with "Documentation"
// appended; empty when the root is not a folder on disk.
std::string GetDocumentationFolder();

} // namespace Tessera3D
