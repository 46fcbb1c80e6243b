#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace qm560 {

// "1-12,15": the stations in the order given, each once; stations 1 to 250. Nothing when the
// text is not such a list.
std::optional<std::vector<int>> stationList(const QString &text);

} // namespace qm560
