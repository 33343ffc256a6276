/*
 * Compresses a list of byte pieces into a range-coded stream and decodes it back, using an
 * adaptive context model of up to order two. Each byte is tried in the longest known context
 * first. A context that has not seen the byte codes an escape, and the next shorter context is
 * tried, down to an order-0 table kept as a Fenwick tree over all 256 values, where an escape
 * marks the end of the stream. Contexts are nodes linked by parent indices, and their symbol lists
 * sit in a shared arena. Encoder and decoder change the model in the same order, and both reset it
 * at the same byte when nodes run low.
 */
#include "Network/RangeCoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tessera3D {

namespace {

// A byte leaves once its top eight bits are settled. The range is kept at or above RANGE_BOTTOM,
// so dividing it by a total of at most TOTAL_LIMIT (65280) leaves a step of at least one.
constexpr uint32_t RANGE_TOP = 1u << 24;
constexpr uint32_t RANGE_BOTTOM = 1u << 16;
// Order 0: each value's frequency starts at this minimum and a coded value gains the delta; the
// escape (the end of the stream) starts at one.
constexpr uint32_t ROOT_SYMBOL_DELTA = 3;
constexpr uint32_t ROOT_SYMBOL_MINIMUM = 1;
constexpr uint32_t ROOT_ESCAPE_MINIMUM = 1;
// Higher orders: a symbol gains this delta, a context's escape this one whenever a symbol is added.
constexpr uint32_t CONTEXT_ORDER = 2;
constexpr uint32_t CONTEXT_SYMBOL_DELTA = 2;
constexpr uint32_t CONTEXT_ESCAPE_DELTA = 5;
// A count or total above these halves the context's frequencies (counts stay within a byte).
constexpr uint32_t ROOT_COUNT_LIMIT = 0xFF - 2 * ROOT_SYMBOL_DELTA + ROOT_SYMBOL_MINIMUM;
// Checked against the count before its gain, so a stored count reaches at most 255: a context
// count of 251 becomes 253 without halving, and 253 becomes 255 and is halved to 128.
constexpr uint32_t CONTEXT_COUNT_LIMIT = 0xFF - 2 * CONTEXT_SYMBOL_DELTA;
constexpr uint32_t TOTAL_LIMIT = RANGE_BOTTOM - 0x100;
// Contexts are at most CONTEXT_ORDER long: a walk down the links takes no more steps than that.
constexpr int MAX_WALK = CONTEXT_ORDER + 1;

// The coder's interval; bytes leave from the top once they are settled.
class CEncoder {
public:
    CEncoder(uint8_t* pOut, size_t limit) : m_pOut(pOut), m_pEnd(pOut + limit) {}

    // Narrows the interval to [under, under + count) out of total. A settled top byte is emitted.
    // When the range falls below RANGE_BOTTOM while the top byte is still unsettled, the range is
    // cut to end at the next multiple of RANGE_BOTTOM and the byte is emitted anyway.
    bool Encode(uint32_t under, uint32_t count, uint32_t total) {
        m_Range /= total;
        m_Low += under * m_Range;
        m_Range *= count;
        for (;;) {
            if ((m_Low ^ (m_Low + m_Range)) >= RANGE_TOP) {
                if (m_Range >= RANGE_BOTTOM) return true;
                m_Range = -m_Low & (RANGE_BOTTOM - 1);
            }
            if (m_pOut >= m_pEnd) return false;
            *m_pOut++ = static_cast<uint8_t>(m_Low >> 24);
            m_Range <<= 8;
            m_Low <<= 8;
        }
    }
    // The low end's remaining bytes; the decoder reads zeros after them.
    bool Flush() {
        // Example: a low end of 0x12340000 gives the two bytes 0x12 and 0x34, and then stops.
        while (m_Low) {
            if (m_pOut >= m_pEnd) return false;
            *m_pOut++ = static_cast<uint8_t>(m_Low >> 24);
            m_Low <<= 8;
        }
        return true;
    }
    uint8_t* Position() const { return m_pOut; }

private:
    uint8_t* m_pOut;
    uint8_t* m_pEnd;
    uint32_t m_Low = 0;
    uint32_t m_Range = ~0u;
};

class CDecoder {
public:
    // Primes the code with the first four bytes. Reads past the end give zeros, which match the
    // zeros Flush leaves unwritten.
    CDecoder(const uint8_t* pIn, size_t size) : m_pIn(pIn), m_pEnd(pIn + size) {
        for (int i = 0; i < 4; ++i) m_Code = m_Code << 8 | NextByte();
    }

    // The position of the next symbol within a context of this total.
    uint32_t Read(uint32_t total) {
        m_Range /= total;
        // Leaves m_Range divided by total. Decode must follow with the under and count the encoder
        // used for the symbol the result falls in.
        return (m_Code - m_Low) / m_Range;
    }
    // Takes the symbol's range after Read.
    void Decode(uint32_t under, uint32_t count) {
        m_Low += under * m_Range;
        m_Range *= count;
        for (;;) {
            // Renormalises exactly as Encode does, shifting one input byte into the code for each
            // byte the encoder emitted.
            if ((m_Low ^ (m_Low + m_Range)) >= RANGE_TOP) {
                if (m_Range >= RANGE_BOTTOM) return;
                m_Range = -m_Low & (RANGE_BOTTOM - 1);
            }
            m_Code = m_Code << 8 | NextByte();
            m_Range <<= 8;
            m_Low <<= 8;
        }
    }

private:
    uint32_t NextByte() { return m_pIn < m_pEnd ? *m_pIn++ : 0; }

    const uint8_t* m_pIn;
    const uint8_t* m_pEnd;
    uint32_t m_Low = 0;
    uint32_t m_Code = 0;
    uint32_t m_Range = ~0u;
};

} // namespace

// Empties the model: the arena and every root link are cleared. Each of the 256 values starts at
// the minimum, with one escape, for a total of 257.
void CRangeCoder::Reset() {
    m_NextNode = 1; // node 0 is the order-0 context
    m_Nodes[0] = CNode{};
    m_ArenaUsed = 0;
    m_RootEscapes = ROOT_ESCAPE_MINIMUM;
    m_RootTotal = ROOT_ESCAPE_MINIMUM + 256 * ROOT_SYMBOL_MINIMUM;
    memset(m_RootNode, 0, sizeof(m_RootNode));
    memset(m_RootCount, 0, sizeof(m_RootCount));
    // Every value at the minimum: node i covers the lowbit(i) values ending at i.
    m_Fenwick[0] = 0;
    // Example: node 12 covers byte values 8 to 11 and holds 4.
    for (uint32_t i = 1; i <= 256; ++i) m_Fenwick[i] = static_cast<uint16_t>((i & -i) * ROOT_SYMBOL_MINIMUM);
}

uint16_t CRangeCoder::NewNode() {
    // Returns 0 when the array is full. Callers treat 0 as failure, since node 0 is never a
    // symbol.
    if (m_NextNode >= NODE_COUNT) return 0;
    const uint16_t index = static_cast<uint16_t>(m_NextNode++);
    m_Nodes[index] = CNode{};
    return index;
}

uint32_t CRangeCoder::RootUnder(uint8_t value) const {
    uint32_t sum = 0;
    // Sums the frequencies of every value below value by clearing the low bit each step: value 6
    // adds node 6 (values 4 and 5) and node 4 (values 0 to 3).
    for (uint32_t i = value; i > 0; i &= i - 1) sum += m_Fenwick[i];
    return sum;
}

void CRangeCoder::RootAdd(uint8_t value, uint32_t delta) {
    for (uint32_t i = value + 1u; i <= 256; i += i & -i) m_Fenwick[i] = static_cast<uint16_t>(m_Fenwick[i] + delta);
}

// Descends from the largest step, taking a block whenever its sum still fits in what is left of
// code. With every value at the minimum, code 5 takes nodes 4 and 5 and returns value 5 with under
// 5.
uint8_t CRangeCoder::RootFind(uint32_t code, uint32_t& under) const {
    uint32_t position = 0, rest = code;
    for (uint32_t step = 256; step; step >>= 1) {
        if (position + step <= 256 && m_Fenwick[position + step] <= rest) {
            position += step;
            rest -= m_Fenwick[position];
        }
    }
    under = code - rest;
    return static_cast<uint8_t>(position);
}

void CRangeCoder::RescaleRoot() {
    uint32_t total = 0;
    for (uint32_t value = 0; value < 256; ++value) {
        // Halves each count, rounding up, so 1 stays 1 and 255 becomes 128. Each leaf is then set
        // to the halved count plus the minimum.
        m_RootCount[value] = static_cast<uint8_t>(m_RootCount[value] - (m_RootCount[value] >> 1));
        total += m_RootCount[value];
        m_Fenwick[value + 1] = static_cast<uint16_t>(m_RootCount[value] + ROOT_SYMBOL_MINIMUM);
    }
    // Builds the Fenwick sums in place: in increasing order, each node adds its total into the
    // block above it.
    for (uint32_t i = 1; i <= 256; ++i) {
        const uint32_t up = i + (i & -i);
        if (up <= 256) m_Fenwick[up] = static_cast<uint16_t>(m_Fenwick[up] + m_Fenwick[i]);
    }
    m_RootEscapes -= m_RootEscapes >> 1;
    m_RootTotal = total + m_RootEscapes + 256 * ROOT_SYMBOL_MINIMUM;
}

void CRangeCoder::RescaleContext(CNode& context) {
    uint8_t* pCounts = m_Counts + context.m_Offset;
    uint32_t total = 0;
    for (uint32_t i = 0; i < context.m_Size; ++i) {
        pCounts[i] = static_cast<uint8_t>(pCounts[i] - (pCounts[i] >> 1));
        total += pCounts[i];
    }
    context.m_Escapes = static_cast<uint16_t>(context.m_Escapes - (context.m_Escapes >> 1));
    context.m_Total = static_cast<uint16_t>(total + context.m_Escapes);
}

// Returns the sum of the counts of the symbols whose value is below value. Sets position to the
// slot holding value, or to size when the value is absent. The slots are in arrival order, so all
// of them are examined.
uint32_t CRangeCoder::CountsBelow(const uint8_t* pValues, const uint8_t* pCounts, uint32_t size, uint8_t value,
                                  uint32_t& position) {
    position = size;
    uint32_t sum = 0;
#if defined(__SSE2__)
    // Unsigned byte order through the signed compare: both sides biased by 0x80.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i target = _mm_set1_epi8(static_cast<char>(value ^ 0x80));
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Takes 16 slots at a time. In the last block the valid mask keeps only the lanes below size:
    // a size of 20 keeps lanes 0 to 3 of the second block.
    for (uint32_t at = 0; at < size; at += 16) {
        const uint32_t left = size - at;
        const __m128i valid = left >= 16 ? _mm_set1_epi8(-1) : _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(left)), lanes);
        const __m128i values = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pValues + at)), bias);
        const __m128i below = _mm_and_si128(_mm_cmplt_epi8(values, target), valid);
        const __m128i counts = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pCounts + at)), below);
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        sum += static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        const int equal = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(values, target), valid));
        // The lowest equal lane is kept. Update adds a value to a context only when it is absent,
        // so each value appears at most once.
        if (equal && position == size) position = at + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(equal)));
    }
#else
    for (uint32_t i = 0; i < size; ++i) {
        if (pValues[i] < value) sum += pCounts[i];
        else if (pValues[i] == value) position = i;
    }
#endif
    return sum;
}

// When value is in the context, reports its under and count, raises its count by
// CONTEXT_SYMBOL_DELTA and returns its node. Otherwise it reports count 0, which the caller codes
// as an escape, and appends the value with count CONTEXT_SYMBOL_DELTA and a new node. A return of
// 0 means the arena or the node array ran out. The context's total is left for the caller.
uint16_t CRangeCoder::Update(uint16_t index, uint8_t value, uint32_t& under, uint32_t& count) {
    CNode& context = m_Nodes[index];
    const uint32_t size = context.m_Size;
    uint32_t position = 0;
    const uint32_t below = CountsBelow(m_Values + context.m_Offset, m_Counts + context.m_Offset, size, value, position);
    if (position < size) {
        uint8_t& symbolCount = m_Counts[context.m_Offset + position];
        under = below;
        count = symbolCount;
        symbolCount = static_cast<uint8_t>(count + CONTEXT_SYMBOL_DELTA);
        return m_Symbols[context.m_Offset + position];
    }
    under = 0;
    count = 0;
    if (size == context.m_Capacity) {
        // A full list moves to a fresh run twice its size, starting at four. The old run stays
        // unused in the arena until Reset.
        const uint32_t capacity = size ? size * 2 : 4;
        if (m_ArenaUsed + capacity > ARENA_SIZE) return 0;
        const uint32_t offset = static_cast<uint32_t>(m_ArenaUsed);
        m_ArenaUsed += capacity;
        memcpy(m_Values + offset, m_Values + context.m_Offset, size);
        memcpy(m_Counts + offset, m_Counts + context.m_Offset, size);
        memcpy(m_Symbols + offset, m_Symbols + context.m_Offset, size * sizeof(uint16_t));
        context.m_Offset = offset;
        context.m_Capacity = static_cast<uint16_t>(capacity);
    }
    const uint16_t symbol = NewNode();
    if (!symbol) return 0;
    const uint32_t at = context.m_Offset + size;
    m_Values[at] = value;
    m_Counts[at] = static_cast<uint8_t>(CONTEXT_SYMBOL_DELTA);
    m_Symbols[at] = symbol;
    context.m_Size = static_cast<uint16_t>(size + 1);
    return symbol;
}

size_t CRangeCoder::Compress(const CRangeCoderInput* pPieces, size_t pieceCount, size_t inLimit, uint8_t* pOut,
                             size_t outLimit) {
    if (!pPieces || pieceCount == 0 || inLimit == 0 || !pOut) return 0;
    Reset();
    CEncoder encoder(pOut, outLimit);
    // predicted is the node of the longest current context, and order is how many bytes that
    // context spans, up to CONTEXT_ORDER.
    uint16_t predicted = 0;
    uint32_t order = 0;
    size_t left = inLimit;
    for (size_t piece = 0; piece < pieceCount && left > 0; ++piece) {
        const uint8_t* pData = pPieces[piece].m_pData;
        const size_t size = pPieces[piece].m_Size < left ? pPieces[piece].m_Size : left;
        left -= size;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t value = pData[i];
            // The new symbols of this byte are linked from the longest context down.
            uint16_t* pLink = &predicted;
            bool coded = false;
            int steps = 0;
            // Walks from the longest context toward order 0. Each context passed learns the byte,
            // and the new symbols are chained so that each one's parent is the symbol one context
            // shorter.
            for (uint16_t index = predicted; index != 0; ++steps) {
                if (steps >= MAX_WALK) return 0;
                uint32_t under = 0, count = 0;
                const uint16_t symbol = Update(index, value, under, count);
                if (!symbol) return 0;
                CNode& context = m_Nodes[index];
                *pLink = symbol;
                pLink = &m_Nodes[symbol].m_Parent;
                const uint32_t total = context.m_Total;
                // In a context the escape holds the codes [0, escapes), and each symbol sits at
                // escapes + under.
                if (count > 0) {
                    if (!encoder.Encode(context.m_Escapes + under, count, total)) return 0;
                } else {
                    // A context with no symbols yet has escapes 0 and codes nothing for its
                    // escape; the decoder skips the same contexts.
                    if (context.m_Escapes > 0 && context.m_Escapes < total &&
                        !encoder.Encode(0, context.m_Escapes, total))
                        return 0;
                    // Each new symbol adds 5 to the escapes and 7 to the total, counting the
                    // symbol's own 2: after its first symbol a context holds escapes 5 of a total
                    // of 7.
                    context.m_Escapes = static_cast<uint16_t>(context.m_Escapes + CONTEXT_ESCAPE_DELTA);
                    context.m_Total = static_cast<uint16_t>(context.m_Total + CONTEXT_ESCAPE_DELTA);
                }
                context.m_Total = static_cast<uint16_t>(context.m_Total + CONTEXT_SYMBOL_DELTA);
                if (count > CONTEXT_COUNT_LIMIT || context.m_Total > TOTAL_LIMIT) RescaleContext(context);
                if (count > 0) {
                    coded = true;
                    break;
                }
                index = context.m_Parent;
            }
            if (!coded) {
                // No context knew the byte, so it is coded at order 0, after the root escape range
                // that stands for the end of the stream.
                const uint32_t count = m_RootCount[value] + ROOT_SYMBOL_MINIMUM;
                if (!m_RootNode[value] && !(m_RootNode[value] = NewNode())) return 0;
                *pLink = m_RootNode[value];
                if (!encoder.Encode(m_RootEscapes + RootUnder(value), count, m_RootTotal)) return 0;
                m_RootCount[value] = static_cast<uint8_t>(m_RootCount[value] + ROOT_SYMBOL_DELTA);
                RootAdd(value, ROOT_SYMBOL_DELTA);
                m_RootTotal += ROOT_SYMBOL_DELTA;
                if (count > ROOT_COUNT_LIMIT || m_RootTotal > TOTAL_LIMIT) RescaleRoot();
            }
            // predicted is now the byte's node in the longest context, one byte longer than
            // before. Once that would pass CONTEXT_ORDER, its parent, one byte shorter, is used
            // instead.
            if (order >= CONTEXT_ORDER)
                predicted = m_Nodes[predicted].m_Parent;
            else
                ++order;
            // The decoder resets at the same byte, which keeps the two models in step.
            if (m_NextNode >= NODE_COUNT - CONTEXT_ORDER) {
                Reset();
                predicted = 0;
                order = 0;
            }
        }
    }
    if (!encoder.Flush()) return 0;
    return static_cast<size_t>(encoder.Position() - pOut);
}

size_t CRangeCoder::Decompress(const uint8_t* pIn, size_t inLimit, uint8_t* pOut, size_t outLimit) {
    if (!pIn || inLimit == 0 || !pOut) return 0;
    Reset();
    CDecoder decoder(pIn, inLimit);
    uint8_t* const pStart = pOut;
    uint8_t* const pEnd = pOut + outLimit;
    uint16_t predicted = 0;
    uint32_t order = 0;
    for (;;) {
        uint8_t value = 0;
        uint16_t found = 0;   // the symbol the byte was decoded from
        uint16_t context = 0; // its context (0: order 0)
        int steps = 0;
        for (uint16_t index = predicted; index != 0; index = m_Nodes[index].m_Parent) {
            if (++steps > MAX_WALK) return 0;
            CNode& c = m_Nodes[index];
            // An empty context escapes without a coded symbol.
            if (c.m_Escapes == 0 || c.m_Escapes >= c.m_Total) continue;
            const uint32_t total = c.m_Total;
            uint32_t code = decoder.Read(total);
            if (code < c.m_Escapes) {
                decoder.Decode(0, c.m_Escapes);
                continue;
            }
            code -= c.m_Escapes;
            // The symbols are kept in arrival order: find the smallest value whose counts, with
            // those of every value below it, pass the code.
            const uint8_t* pValues = m_Values + c.m_Offset;
            const uint8_t* pCounts = m_Counts + c.m_Offset;
            // Binary search over byte values for the largest value whose counts below are at most
            // code. For symbols 10 (count 2) and 40 (count 7) with code 4, the counts below 40 are
            // 2 and below 41 are 9, so low is 40, under is 2, and 4 falls in [2, 9).
            uint32_t low = 0, high = 256, position = 0;
            while (high - low > 1) {
                const uint32_t middle = (low + high) / 2;
                if (CountsBelow(pValues, pCounts, c.m_Size, static_cast<uint8_t>(middle), position) <= code)
                    low = middle;
                else
                    high = middle;
            }
            const uint32_t under = CountsBelow(pValues, pCounts, c.m_Size, static_cast<uint8_t>(low), position);
            if (position == c.m_Size || code >= under + pCounts[position]) return 0; // beyond every symbol
            const uint32_t count = pCounts[position];
            decoder.Decode(c.m_Escapes + under, count);
            m_Counts[c.m_Offset + position] = static_cast<uint8_t>(count + CONTEXT_SYMBOL_DELTA);
            c.m_Total = static_cast<uint16_t>(c.m_Total + CONTEXT_SYMBOL_DELTA);
            value = pValues[position];
            found = m_Symbols[c.m_Offset + position];
            if (count > CONTEXT_COUNT_LIMIT || c.m_Total > TOTAL_LIMIT) RescaleContext(c);
            context = index;
            break;
        }
        if (!found) {
            uint32_t code = decoder.Read(m_RootTotal);
            if (code < m_RootEscapes) break; // the end of the stream
            code -= m_RootEscapes;
            // A code past the range of the last value cannot come from Compress.
            if (code >= m_RootTotal - m_RootEscapes) return 0;
            uint32_t under = 0;
            value = RootFind(code, under);
            const uint32_t count = m_RootCount[value] + ROOT_SYMBOL_MINIMUM;
            decoder.Decode(m_RootEscapes + under, count);
            if (!m_RootNode[value] && !(m_RootNode[value] = NewNode())) return 0;
            found = m_RootNode[value];
            m_RootCount[value] = static_cast<uint8_t>(m_RootCount[value] + ROOT_SYMBOL_DELTA);
            RootAdd(value, ROOT_SYMBOL_DELTA);
            m_RootTotal += ROOT_SYMBOL_DELTA;
            if (count > ROOT_COUNT_LIMIT || m_RootTotal > TOTAL_LIMIT) RescaleRoot();
        }
        // The contexts that escaped learn the byte, as the encoder's did.
        uint16_t* pLink = &predicted;
        steps = 0;
        // Every context from predicted down to the one that coded the byte learns it. That context
        // was already updated above, so the walk stops just before it, or at index 0 when the byte
        // came from order 0.
        for (uint16_t index = predicted; index != context; index = m_Nodes[index].m_Parent) {
            if (index == 0 || ++steps > MAX_WALK) return 0;
            uint32_t under = 0, count = 0;
            const uint16_t symbol = Update(index, value, under, count);
            if (!symbol) return 0;
            CNode& c = m_Nodes[index];
            *pLink = symbol;
            pLink = &m_Nodes[symbol].m_Parent;
            if (count == 0) {
                c.m_Escapes = static_cast<uint16_t>(c.m_Escapes + CONTEXT_ESCAPE_DELTA);
                c.m_Total = static_cast<uint16_t>(c.m_Total + CONTEXT_ESCAPE_DELTA);
            }
            c.m_Total = static_cast<uint16_t>(c.m_Total + CONTEXT_SYMBOL_DELTA);
            if (count > CONTEXT_COUNT_LIMIT || c.m_Total > TOTAL_LIMIT) RescaleContext(c);
        }
        *pLink = found;
        if (pOut >= pEnd) return 0;
        *pOut++ = value;
        if (order >= CONTEXT_ORDER)
            predicted = m_Nodes[predicted].m_Parent;
        else
            ++order;
        if (m_NextNode >= NODE_COUNT - CONTEXT_ORDER) {
            Reset();
            predicted = 0;
            order = 0;
        }
    }
    return static_cast<size_t>(pOut - pStart);
}

} // namespace Tessera3D
