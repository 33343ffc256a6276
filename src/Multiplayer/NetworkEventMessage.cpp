/*
 * Writes a network event's name followed by its argument array. A message with no arguments writes
 * a single zero byte in their place, and reading creates the array when it is missing.
 */
#include "Multiplayer/NetworkEventMessage.h"

using namespace Tessera3D;

bool CNetworkEventMessage::Write(CBinaryWriter& writer) const {
    if (!writer.WriteString(m_Name)) return false;
    if (!m_pArguments) return writer.WriteUInt8(0);
    return m_pArguments->Write(writer.GetStream());
}

bool CNetworkEventMessage::ReadName(CBinaryReader& reader) { return reader.ReadString(m_Name) && !reader.HasError(); }

bool CNetworkEventMessage::ReadArguments(CBinaryReader& reader) {
    if (!m_pArguments) m_pArguments = MakeStrong<CArgumentArray>();
    return m_pArguments->Read(reader.GetStream());
}
