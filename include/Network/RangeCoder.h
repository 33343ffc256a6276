#pragma once
// The adaptive range coder of ENet's datagram compression, kept byte for byte compatible with the
// library (every ENet peer decodes what it encodes, and it decodes what they encode) but laid out for
// speed: the order-0 context keeps its 256 frequencies in a Fenwick tree, higher-order contexts keep
// their few symbols in short lists sorted by value.
//
// The model, per datagram, starting empty: every byte is coded in the context of the one or two
// bytes before it (a context is the node of the byte last coded in its own parent context), falling
// back to shorter contexts through escapes, and finally to the order-0 context, where every byte
// value has a frequency of at least one. A context's escape frequency grows with every new symbol in
// it; frequencies are halved when a count or a total grows too large; the node pool holds 4096 nodes
// and the whole model starts again when it runs out. The end of the stream is the order-0 escape,
// which the flushed tail of zeros decodes to.
#include <cstddef>
#include <cstdint>

namespace Tessera3D {

struct CRangeCoderInput {
    const uint8_t* m_pData;
    size_t m_Size;
};

class CRangeCoder {
public:
    static constexpr size_t NODE_COUNT = 4096;

    // Codes the pieces (inLimit bytes in all) into out; the coded size, or 0 when it would need more
    // than outLimit bytes or there is nothing to code.
    size_t Compress(const CRangeCoderInput* pPieces, size_t pieceCount, size_t inLimit, uint8_t* pOut, size_t outLimit);
    // Decodes in into out; the decoded size, or 0 when the input is not a valid stream or would
    // decode to more than outLimit bytes.
    size_t Decompress(const uint8_t* pIn, size_t inLimit, uint8_t* pOut, size_t outLimit);

private:
    // A node is a symbol of its context and, as the context of what follows that symbol, owns the
    // symbols seen after it, in the order they came, in three parallel runs of the arena (values,
    // counts, nodes): a lookup and the sum of the counts below a value take one vector step per 16
    // symbols instead of a walk.
    struct CNode {
        uint32_t m_Offset;  // the context's runs in the arena
        uint16_t m_Size;
        uint16_t m_Capacity;
        uint16_t m_Parent;  // the node of the same byte in the next shorter context; 0: order 0
        uint16_t m_Escapes;
        uint16_t m_Total;
    };
    // Room for every context's runs: a run of capacity c is replaced by one of 2c when full (4 at
    // first), so a context of s symbols has taken at most 4 + 4s slots, and a model has at most
    // NODE_COUNT contexts and symbols.
    static constexpr size_t ARENA_SIZE = 8 * NODE_COUNT;

    void Reset();
    // A node, or 0 when the arena has no room left (never, by the bound above).
    uint16_t NewNode();
    // Order 0: frequencies with the minimum of one included, in a Fenwick tree over the 256 values.
    uint32_t RootUnder(uint8_t value) const;
    void RootAdd(uint8_t value, uint32_t delta);
    // The value whose order-0 range holds code (code below the values' total).
    uint8_t RootFind(uint32_t code, uint32_t& under) const;
    void RescaleRoot();
    void RescaleContext(CNode& context);
    // Finds (or, when absent, inserts with the update as its count) the symbol of the value in a
    // higher-order context: its node, the summed counts of the values below it, and its count before
    // the update (0 when it was inserted). 0 when there is no room for it.
    uint16_t Update(uint16_t context, uint8_t value, uint32_t& under, uint32_t& count);
    // Over a context's run: the counts of the values below the value, and where the value is (size
    // when absent).
    static uint32_t CountsBelow(const uint8_t* pValues, const uint8_t* pCounts, uint32_t size, uint8_t value,
                                uint32_t& position);

    CNode m_Nodes[NODE_COUNT];
    size_t m_NextNode = 0;
    size_t m_ArenaUsed = 0;
    // Vector steps read up to 15 bytes past a run's end.
    uint8_t m_Values[ARENA_SIZE + 16];
    uint8_t m_Counts[ARENA_SIZE + 16];
    uint16_t m_Symbols[ARENA_SIZE];
    // Order 0: escapes and total as in every context, and per value its node and count.
    uint32_t m_RootEscapes = 0;
    uint32_t m_RootTotal = 0;
    uint16_t m_RootNode[256];
    uint8_t m_RootCount[256];
    uint16_t m_Fenwick[257]; // 1-based, over count + 1 of each value
};

} // namespace Tessera3D
