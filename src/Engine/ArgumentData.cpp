// Copies of script values as plain data, bounded in nesting and size: what may outlive the script
// environment the value came from.
#include "Engine/Argument.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"

namespace Tessera3D {

namespace {

// Every copied value costs this much on top of its payload, so even a tree of nils and numbers is
// bounded. A budget of 64 admits at most four scalar values.
constexpr size_t VALUE_COST = 16;

// Takes the cost only when all of it fits. A failed charge leaves the budget unchanged.
bool Charge(size_t& budget, size_t cost) {
    if (cost > budget) return false;
    budget -= cost;
    return true;
}

} // namespace

// Returns a new value holding one reference, or null. It is null when depth exceeds
// MAX_ARGUMENT_NESTING, when the shared budget runs out, or for a kind that cannot be data.
// Charges already made stay taken after a failure.
CArgument* CArgument::CopyAsData(unsigned depth, size_t& budget) const {
    if (depth > MAX_ARGUMENT_NESTING || !Charge(budget, VALUE_COST)) return nullptr;
    switch (m_Type) {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED:
    case ARGUMENT_BOOLEAN:
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
        return Clone();
    case ARGUMENT_STRING:
    case ARGUMENT_BYTES: {
        size_t size = 0;
        // Strings and bytes also pay their encoded size. GetSize refuses lengths beyond 32 bits,
        // so such a value never copies.
        if (!GetSize(size) || !Charge(budget, size)) return nullptr;
        return Clone();
    }
    case ARGUMENT_ARRAY: {
        const auto* pArray = static_cast<const CArgumentArray*>(this);
        Strong<CArgumentArray> pCopy = Strong<CArgumentArray>::Adopt(new CArgumentArray(pArray->GetCount()));
        for (const Strong<CArgument>& pItem : *pArray) {
            // A null slot becomes nil. If any item fails, the copy is abandoned and pCopy releases
            // the partial array on return.
            CArgument* pData = pItem ? pItem->CopyAsData(depth + 1, budget) : CArgument::Create(ARGUMENT_NIL);
            if (!pData) return nullptr;
            pCopy->Append(pData);
        }
        return pCopy.Detach();
    }
    case ARGUMENT_MAP: {
        const auto* pMap = static_cast<const CArgumentMap*>(this);
        Strong<CArgumentMap> pCopy = Strong<CArgumentMap>::Adopt(new CArgumentMap(pMap->GetCount()));
        for (const CArgumentMap::Entry& entry : *pMap) {
            // Each key is charged by its byte length before its value is copied.
            if (!Charge(budget, entry.first.size())) return nullptr;
            CArgument* pData = entry.second ? entry.second->CopyAsData(depth + 1, budget) : CArgument::Create(ARGUMENT_NIL);
            if (!pData) return nullptr;
            pCopy->Set(entry.first, pData);
        }
        return pCopy.Detach();
    }
    // Kinds not listed above, such as objects, element references and functions, yield null, and
    // so does any array or map that contains one.
    default:
        return nullptr;
    }
}

} // namespace Tessera3D
