/*
 * Computes a calibration from raw samples: their mean, the greatest sample less the least, and the
 * correction that would move the mean onto the reference.
 */
#include "commission/calibration.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qm560 {

Calibration calibrate(long present, long reference, const std::vector<long> &samples)
{
    Calibration c;
    c.present = present;
    if (samples.empty())
        return c;
    const double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
    c.mean = sum / double(samples.size());
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    c.spread = *high - *low;
    // Present 50, reference 2500, mean 2480.4: wanted 69.6, corrected 70.
    const double wanted = double(present) + double(reference) - *c.mean;
    c.corrected = std::lround(wanted);
    c.refused = c.corrected < -kCorrectionLimit || c.corrected > kCorrectionLimit;
    return c;
}

} // namespace qm560
