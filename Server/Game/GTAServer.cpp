/*
 * Runs the GTA-family game server: construction builds the element manager and game layer,
 * registers the supported games and the message handlers, and then registers the script API.
 * ParseConfig collects the anticheat files with their MD5 digests and loads the chosen game's
 * constants. Each joining client is sent the list of anticheat paths, and AcceptsMessage limits it
 * to the file-check answer until HandleGameFileCheck matches every digest and sets
 * m_bGameFilesVerified.
 */
#include "GTAServer.h"

#include "GTAClient.h"
#include "GTAServerManager.h"
#include "GameLayer.h"
#include "Host/ServerConfiguration.h"
#include "Host/ServerVersion.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Engine/Scripting.h"
#include "Engine/TesseraHBF.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/ReplicationScriptApi.h"

#include <cstring>

using namespace Tessera3D;

CGTAServer::CGTAServer() {
    // The manager must exist before the game layer, which is given GetManager().
    SetManager(std::make_unique<CGTAServerManager>(this, &GetMachines()));
    GetResourceMgr().SetElements(&m_ResourceElements);
    m_pGameLayer = std::make_unique<CGameLayer>(GetManager(), &GetSettings(), &GetEventHandlers());
    DefineServerConstants();
    m_Games.Register(GAME_GTA_III, "gta:iii");
    m_Games.Register(GAME_GTA_VC, "gta:vc");
    m_Games.Register(GAME_GTA_SA, "gta:sa");
    m_Games.Register(GAME_GTA_IV, "gta:iv");
    m_Games.Register(GAME_BULLY, "bully");
    m_pGameLayer->RegisterMessages(GetMessageTable());
    // The file-check answer is the only message AcceptsMessage lets through before verification.
    GetMessageTable().Add(PACKET_GAME_FILE_CHECK, [this](CNetMachine* pClient, Stream* pStream) {
        HandleGameFileCheck(static_cast<CGTAClient*>(pClient), pStream);
    });
    GetMessageTable().Add(PACKET_NETWORK_EVENT, [this](CNetMachine* pClient, Stream* pStream) {
        // Network events over the client's rate limit are dropped without reply.
        if (!WithinLimit(pClient, CSessionHandler::LIMIT_NETWORK_EVENT)) return;
        GetResourceMgr().GetNetworkHandlers().HandleMessage(pClient, pStream, GetManager());
    });
    // The element manager's script API: the common part, then the game layer's.
    RegisterReplicationScriptApi(&GetScripting().m_Global, &GetResourceMgr().GetDefineHandlers(), GetManager());
    GetGameManager()->RegisterFunctions(&GetScripting().m_Global, &GetResourceMgr().GetDefineHandlers());
}

CGTAServerManager* CGTAServer::GetGameManager() const { return static_cast<CGTAServerManager*>(GetManager()); }

CGTAServer::~CGTAServer() {
    // Resources stop while their elements can still be taken away; then the game is gone for them.
    GetResourceMgr().ClearAllResources();
    GetResourceMgr().SetElements(nullptr);
}

bool CGTAServer::CResourceElements::LoadMap(const CElementChunk* pMap, CResource* pResource) {
    return m_pServer->GetGameManager()->LoadMap(pMap, pResource);
}

size_t CGTAServer::CResourceElements::DestroyElementsOfResource(CResource* pResource) {
    return m_pServer->GetGameManager()->DestroyElementsOfResource(pResource);
}

void CGTAServer::ProcessFrame(double frameTime) {
    // The game layer advances before scripts see OnProcess, which receives the frame time as its
    // only argument.
    m_pGameLayer->Process(frameTime);
    CArgumentArray arguments(1);
    arguments.AddNumber(frameTime);
    TriggerEvent("OnProcess", arguments);
}

bool CGTAServer::ParseConfig(CServerConfiguration& config) {
    // A failed base parse stops here, so no anticheat files or constants are loaded.
    if (!CBaseServer::ParseConfig(config)) return false;
    ParseAnticheat(config);
    // Reads GetSettings().m_Game, so it runs after the base parse.
    LoadGameConstants();
    return m_pGameLayer->ParseConfig(config);
}

void CGTAServer::DefineServerConstants() {
    // The resource manager's table, which already holds the built-in constants.
    CDefineHandlers& defines = GetDefineHandlers();
    defines.Define("SERVER_VERSION_MAJOR", int32_t(SERVER_VERSION_MAJOR));
    defines.Define("SERVER_VERSION_MINOR", int32_t(SERVER_VERSION_MINOR));
    defines.Define("SERVER_VERSION_PATCH", int32_t(SERVER_VERSION_PATCH));
    defines.Define("GAME_UNKNOWN", int32_t(GAME_UNKNOWN));
    defines.Define("GAME_GTA_III", int32_t(GAME_GTA_III));
    defines.Define("GAME_GTA_VC", int32_t(GAME_GTA_VC));
    defines.Define("GAME_GTA_SA", int32_t(GAME_GTA_SA));
    defines.Define("GAME_GTA_IV", int32_t(GAME_GTA_IV));
    defines.Define("GAME_GTA_IV_EFLC", int32_t(GAME_GTA_IV));
    defines.Define("GAME_BULLY", int32_t(GAME_BULLY));
    defines.Define("GAME_MAFIA_ONE", int32_t(GAME_MAFIA_ONE));
    defines.Define("GAME_MAFIA_TWO", int32_t(GAME_MAFIA_TWO));
    defines.Define("GAME_MAFIA_THREE", int32_t(GAME_MAFIA_THREE));
    defines.Define("GAME_MAFIA_ONE_DE", int32_t(GAME_MAFIA_ONE_DE));
}

void CGTAServer::LoadGameConstants() {
    const char* path = nullptr;
    const char* name = nullptr;
    switch (GetSettings().m_Game) {
    case GAME_GTA_III: path = "/DADIdudivare/GTAIIIEnums.h", name = "GTAIIIEnums.h"; break;
    case GAME_GTA_VC: path = "/DADIdudivare/GTAVCEnums.h", name = "GTAVCEnums.h"; break;
    case GAME_GTA_SA: path = "/DADIdudivare/GTASAEnums.h", name = "GTASAEnums.h"; break;
    case GAME_GTA_IV: path = "/DADIdudivare/GTAIVEnums.h", name = "GTAIVEnums.h"; break;
    // Games without a constants header load nothing.
    default: return;
    }
    Context* pContext = GGlobal.m_pContext;
    Strong<Stream> pHeader = pContext && pContext->GetFileSystem() ? pContext->GetFileSystem()->Open(path, false) : nullptr;
    // A missing header is skipped silently.
    if (pHeader) GetDefineHandlers().Process(pHeader.Get(), name);
}

void CGTAServer::ParseAnticheat(CServerConfiguration& config) {
    CElementChunk* pAnticheat = config.FindElement("anticheat");
    if (!pAnticheat) return;
    for (CElementChunk* pFile = pAnticheat->FindElement("file"); pFile; pFile = pFile->GetNextSameNameElement()) {
        const char* path = pFile->Attribute("path");
        const char* source = pFile->Attribute("src");
        // Entries that lack path or src are logged and skipped, and the remaining files keep their
        // config order.
        if (!path) LogError("Anticheat file in config without path attribute!");
        else if (!source) LogError("Anticheat file %s in config without src attribute!", path);
        else AddFileToAnticheat(path, source);
    }
}

bool CGTAServer::AddFileToAnticheat(const char* gamePath, const char* sourcePath) {
    Log("Adding anticheat file %s. Game path: %s", sourcePath, gamePath);
    if (!sourcePath || !*sourcePath) {
        LogWarn("An anticheat file path is blank.");
        return false;
    }
    Context* pContext = GGlobal.m_pContext;
    Strong<Stream> pFile = pContext && pContext->GetFileSystem() ? pContext->GetFileSystem()->Open(sourcePath, false) : nullptr;
    if (!pFile) {
        LogWarn("Failed to read anticheat file %s.", sourcePath);
        return false;
    }
    CMD5Hash md5;
    uint8_t buffer[1024];
    // Reads 1024-byte chunks until Read returns 0, so a file of any size is hashed.
    for (size_t read; (read = pFile->Read(buffer, sizeof(buffer))) > 0;) md5.Add(buffer, read);
    uint8_t digest[CMD5Hash::DIGEST_SIZE];
    md5.Finish(digest);
    CAnticheatFile file{gamePath, sourcePath, {}};
    memcpy(file.m_Digest.data(), digest, sizeof(digest));
    // The list order fixes both the order of the request paths and the position each answer digest
    // is compared against.
    m_AnticheatFiles.push_back(std::move(file));
    return true;
}

CNetMachine* CGTAServer::NewMachine() {
    auto* pClient = new CGTAClient(&GetMachines());
    // Trainers are allowed unless the console variable "trainers" says 0.
    if (CVarSystem::CVar* pVar = GetCVars().Find("trainers")) pClient->m_bTrainers = strtol(pVar->m_Value.c_str(), nullptr, 10) != 0;
    return pClient;
}

void CGTAServer::OnPlayerJoined(CNetMachine* pClient) { m_pGameLayer->OnPlayerJoined(pClient); }

void CGTAServer::OnPlayerJoin(CNetMachine* pClient) {
    CGameFileCheckRequest request;
    // The request is sent even when the list is empty, and the client's answer is still what sets
    // verification.
    for (const CAnticheatFile& file : m_AnticheatFiles) request.m_Paths.push_back(file.m_GamePath);
    if (auto pPacket = BuildMessage(request)) pClient->SendPacket(pPacket.Get());
}

bool CGTAServer::AcceptsMessage(const CNetMachine& client, uint32_t id) const {
    const bool verified = static_cast<const CGTAClient&>(client).m_bGameFilesVerified;
    // Before verification only PACKET_GAME_FILE_CHECK passes; afterwards it is refused, so the
    // check cannot be answered twice.
    return id == PACKET_GAME_FILE_CHECK ? !verified : verified;
}

void CGTAServer::HandleGameFileCheck(CGTAClient* pClient, Stream* pStream) {
    std::string address;
    // The address text is needed for the log lines, and a peer without one is disconnected.
    if (!GetAddressText(pClient->m_pPeer, address)) {
        GetTransport()->Disconnect(pClient->m_pPeer, DISCONNECT_FAILED);
        return;
    }
    CGameFileCheckAnswer answer;
    ReadMessage(pStream, answer);
    // For example, with three configured files and an answer count of two, the client is
    // disconnected before any digest is compared.
    if (answer.m_Count != m_AnticheatFiles.size()) {
        LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED]", address.c_str());
        GetTransport()->Disconnect(pClient->m_pPeer, DISCONNECT_FILE_CHECK_FAILED);
        return;
    }
    for (size_t i = 0; i < m_AnticheatFiles.size(); ++i) {
        // The index is bounds-checked because m_Count can differ from the number of digests
        // actually read.
        if (i >= answer.m_Digests.size() || answer.m_Digests[i] != m_AnticheatFiles[i].m_Digest) {
            LogWarn("CONNECT: %s revoked connection [CRC CHECK FAILED - %s]", address.c_str(),
                    m_AnticheatFiles[i].m_GamePath.c_str());
            GetTransport()->Disconnect(pClient->m_pPeer, DISCONNECT_FILE_CHECK_FAILED);
            return;
        }
    }
    // Reached only when every configured digest matched in order.
    pClient->m_bGameFilesVerified = true;
}
