#include "LoadTest/LoadStats.h"

#include <algorithm>
#include <cmath>

double CLatencySamples::Percentile(double p) const {
    if (m_Samples.empty()) return 0;
    std::vector<double> sorted(m_Samples);
    const size_t rank = static_cast<size_t>(std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(sorted.size())));
    const size_t index = rank == 0 ? 0 : rank - 1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(index), sorted.end());
    return sorted[index];
}

double CLatencySamples::Max() const {
    return m_Samples.empty() ? 0 : *std::max_element(m_Samples.begin(), m_Samples.end());
}
