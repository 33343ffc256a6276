#pragma once
// A scripting host with the registries scripts reach and their API on its global namespace, set up as
// the server sets them up: events (with the resource and host events declared), commands, timers, key
// binds, XML and the built-in constants; the log is captured for the host's lifetime. Tests put their
// VM, natives and further constants on top.
#include "ScriptingTestUtil.h"

#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/ServerEvents.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

namespace ScriptingTest {

class CScriptApiHost {
public:
    CScriptApiHost() {
        ReflectedNamespace* pGlobal = &m_Host.m_Global;
        m_Events.RegisterFunctions(pGlobal);
        m_Commands.RegisterFunctions(pGlobal);
        m_Timers.RegisterFunctions(pGlobal);
        m_KeyBinds.RegisterFunctions(pGlobal);
        m_Xml.RegisterFunctions(pGlobal);
        DeclareEvents(m_Events, GetResourceEventDeclarations());
        DeclareEvents(m_Events, GetHostEventDeclarations());
        DefineBuiltinConstants(&m_Defines);
        m_Host.SetDefineHandlers(&m_Defines);
    }
    CScriptApiHost(const CScriptApiHost&) = delete;
    CScriptApiHost& operator=(const CScriptApiHost&) = delete;

    // First, so that it outlives the host and catches what the VMs log as they close.
    CLogCapture m_Log;
    CScripting m_Host;
    CDefineHandlers m_Defines;
    EventHandlers::CEventHandlers m_Events;
    CCommandHandlers m_Commands;
    TimerHandlers::CTimerHandlers m_Timers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_Xml;
};

} // namespace ScriptingTest
