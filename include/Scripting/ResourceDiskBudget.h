#pragma once
// The bytes a resource's scripts may add to its folder. The folder is measured the first time the
// resource writes; from then on every truncation gives its file's size back and every write that makes
// a file longer is charged its growth, measured against the file's real length at that moment, so
// several streams on one file are charged once. A write that would go past the budget writes nothing.
// Each file or folder a script creates costs one disk block, so empty files cannot use up the disk's
// entries for free.
#include "Engine/References.h"
#include "Engine/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tessera3D {

class CResourceDiskBudget {
public:
    static constexpr uint64_t ENTRY_COST = 4096;

    // limit: bytes the folder may grow by (0: no budget).
    explicit CResourceDiskBudget(uint64_t limit) : m_Limit(limit) {}

    uint64_t GetLimit() const { return m_Limit; }
    bool IsLimited() const { return m_Limit > 0; }
    // Measures the folder once (a walk that follows no links).
    void Measure(const std::string& diskFolder);
    // A file of the folder is about to be truncated to nothing.
    void OnTruncate(const std::string& diskFile);
    // Whether the folder may grow by growth bytes; charges them when it may.
    bool Charge(uint64_t growth);
    // Bytes the folder holds beyond what it held when measured (never below zero).
    uint64_t GetGrowth() const { return m_Used > m_Baseline ? m_Used - m_Baseline : 0; }

private:
    uint64_t m_Limit;
    bool m_bMeasured = false;
    uint64_t m_Baseline = 0;
    uint64_t m_Used = 0;
};

// A writable file of a resource: writes that make the file longer are charged to the budget first.
class CBudgetedStream : public Stream {
public:
    CBudgetedStream(Stream* pFile, std::shared_ptr<CResourceDiskBudget> pBudget) : m_pFile(pFile), m_pBudget(std::move(pBudget)) {}

    size_t Read(void* pBuffer, size_t size) override { return m_pFile->Read(pBuffer, size); }
    size_t Write(const void* pBuffer, size_t size) override;
    bool Seek(int64_t offset, int origin) override { return m_pFile->Seek(offset, origin); }
    int64_t Tell() override { return m_pFile->Tell(); }
    int64_t GetLength() override { return m_pFile->GetLength(); }
    bool SetModifiedTime(time_t time) override { return m_pFile->SetModifiedTime(time); }
    bool GetModifiedTime(time_t& time) override { return m_pFile->GetModifiedTime(time); }

private:
    Strong<Stream> m_pFile;
    // Shared: a stream may outlive its resource's start, or the resource.
    std::shared_ptr<CResourceDiskBudget> m_pBudget;
};

} // namespace Tessera3D
