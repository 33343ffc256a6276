/*
 * Limits how much a resource can grow its folder on disk. The first measurement fixes a baseline,
 * writes through CBudgetedStream are charged only for the bytes that extend a file, and a file
 * about to be truncated has its old size credited back.
 */
#include "Scripting/ResourceDiskBudget.h"

#include <sys/stat.h>

#include <filesystem>

namespace Tessera3D {

void CResourceDiskBudget::Measure(const std::string& diskFolder) {
    // Measures only once; later calls keep the running total.
    if (m_bMeasured) return;
    m_bMeasured = true;
    namespace fs = std::filesystem;
    std::error_code error;
    uint64_t total = 0;
    // Links are not followed: what they point at is not the resource's to grow.
    for (fs::recursive_directory_iterator it(diskFolder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code failed;
        if (it->is_symlink(failed) || !it->is_regular_file(failed)) continue;
        const uintmax_t size = it->file_size(failed);
        if (!failed) total += size;
    }
    m_Baseline = m_Used = total;
}

void CResourceDiskBudget::OnTruncate(const std::string& diskFile) {
    struct stat status;
    if (lstat(diskFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // Clamped at zero so the total cannot wrap.
    m_Used = m_Used > size ? m_Used - size : 0;
}

bool CResourceDiskBudget::Charge(uint64_t growth) {
    if (!IsLimited() || growth == 0) {
        m_Used += growth;
        return true;
    }
    // The limit sits on top of the baseline. The test subtracts rather than adds, so it cannot
    // overflow.
    const uint64_t allowed = m_Baseline + m_Limit;
    if (m_Used > allowed || growth > allowed - m_Used) return false;
    m_Used += growth;
    return true;
}

size_t CBudgetedStream::Write(const void* pBuffer, size_t size) {
    if (size == 0) return m_pFile->Write(pBuffer, size);
    const int64_t position = m_pFile->Tell();
    const int64_t length = m_pFile->GetLength();
    if (position < 0 || length < 0) return 0;
    // Only bytes past the end are charged: with length 10, writing 10 bytes at position 4 charges
    // 4.
    const uint64_t end = static_cast<uint64_t>(position) + size;
    const uint64_t growth = end > static_cast<uint64_t>(length) ? end - static_cast<uint64_t>(length) : 0;
    if (!m_pBudget->Charge(growth)) return 0;
    return m_pFile->Write(pBuffer, size);
}

} // namespace Tessera3D
