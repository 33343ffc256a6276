/*
 * Handlers for the host's console commands: say forwards chat for a client caller, exit asks the
 * server to quit, and the unhandled handler logs an error for unknown commands.
 */
#include "ConsoleCommands.h"

#include "BaseServer.h"

using namespace Tessera3D;

CNetMachine* GetCommandClient(CBaseObject* client) { return KindCast<CNetMachine>(client); }

void CSayCommandHandler::Execute(const char*, const char* parameters, CBaseObject* client) {
    CNetMachine* pClient = GetCommandClient(client);
    if (!pClient) return;
    m_pServer->UserChat(pClient, parameters ? parameters : "");
}

void CExitCommandHandler::Execute(const char*, const char*, CBaseObject*) { m_pServer->RequestQuit(); }

void CUnhandledCommandHandler2::Execute(const char* command, const char*, CBaseObject* client) {
    CNetMachine* pClient = GetCommandClient(client);
    // Logs only when there is no caller, or the caller is a client flagged as console; any other
    // caller gets nothing.
    if (client && (!pClient || !pClient->m_bConsole)) return;
    GetOwner()->GetLogger()->LogFormatted(
        LOGTYPE_ERROR, "'%s' is not recognized as an internal or external command, operable program or batch file.",
        command ? command : "");
}
