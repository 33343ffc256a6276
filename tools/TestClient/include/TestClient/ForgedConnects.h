#pragma once
// Forged transport connects: ENet connect commands (52 bytes) sent to a server on the loopback network
// from many loopback source addresses, as a flood from spoofed addresses arrives. One socket sends them
// all, choosing each datagram's source address, and receives whatever the server sends back to any of
// those addresses; nothing ever answers the server, so no handshake completes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CForgedConnects {
public:
    // Sources run through 127.B.C.D with B from firstByte up, skipping addresses ending in 0 or 255.
    explicit CForgedConnects(uint8_t firstByte = 100);
    ~CForgedConnects();
    CForgedConnects(const CForgedConnects&) = delete;
    CForgedConnects& operator=(const CForgedConnects&) = delete;

    // False when the socket could not be set up.
    bool IsValid() const { return m_Socket >= 0; }
    uint16_t GetPort() const { return m_Port; }

    // The connect datagram as an ENet client would send it, with the given connection id.
    static std::vector<uint8_t> MakeConnect(uint32_t connectID);
    // One connect from the next source address to 127.0.0.1:port; false when it could not be sent.
    bool SendNext(uint16_t serverPort);
    // One connect from the given source address (host order) with the given connection id.
    bool SendFrom(uint32_t source, uint32_t connectID, uint16_t serverPort);
    // Any datagram from the given source address, from the same port as the connects.
    bool SendBytesFrom(uint32_t source, const std::vector<uint8_t>& datagram, uint16_t serverPort);
    // Takes every datagram waiting for any source address.
    void Receive();

    size_t GetSent() const { return m_Sent; }
    size_t GetRepliedDatagrams() const { return m_ReplyDatagrams; }
    size_t GetRepliedBytes() const { return m_ReplyBytes; }
    // The most datagrams any one source address received; those one address received.
    size_t GetMostRepliesToOneSource() const;
    size_t GetRepliesTo(uint32_t source) const;

private:
    uint32_t NextSource();

    int m_Socket = -1;
    uint16_t m_Port = 0;
    uint32_t m_NextSource;
    uint32_t m_NextConnectID = 1;
    size_t m_Sent = 0;
    size_t m_ReplyDatagrams = 0;
    size_t m_ReplyBytes = 0;
    std::map<uint32_t, size_t> m_RepliesBySource;
};
