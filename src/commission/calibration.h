#pragma once

#include <optional>
#include <vector>

namespace qm560 {

// One measured value calibrated against a reference instrument, all in hundredths of the
// value's unit (as the registers hold them).
struct Calibration {
    std::optional<double> mean; // of the samples; nothing without samples
    long spread = 0;            // greatest sample less the least
    long present = 0;           // the correction the unit has now
    long corrected = 0;         // present + reference - mean, to a hundredth
    bool refused = true;        // no samples, or outside -10.00 to 10.00
};

inline constexpr long kCorrectionLimit = 1000; // 10.00 either way

// The new correction for a unit whose readings (already corrected by `present`) were samples,
// against the reference's reading. Rounded half away from zero to a hundredth.
Calibration calibrate(long present, long reference, const std::vector<long> &samples);

} // namespace qm560
