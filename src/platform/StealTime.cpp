/*
 * Picks one processor's steal count out of text laid out like /proc/stat, scanning line by line
 * for its label and then number by number to the eighth.
 */
#include "platform/StealTime.h"

#include <charconv>
#include <string>

namespace ostravine {

std::optional<std::int64_t> ParseStealTicks(std::string_view procStat, int cpu) {
    if (cpu < 0) return std::nullopt;
    // The trailing space keeps processor 1 from matching the "cpu10" line.
    const std::string label = "cpu" + std::to_string(cpu) + " ";
    std::size_t at = 0;
    while (at < procStat.size()) {
        std::size_t end = procStat.find('\n', at);
        if (end == std::string_view::npos) end = procStat.size();
        std::string_view line = procStat.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, label.size()) != label) continue;
        line.remove_prefix(label.size());
        // user nice system idle iowait irq softirq steal
        for (int field = 1;; ++field) {
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            // A line with fewer than eight numbers gives nothing rather than 0, so callers can
            // tell a missing count from no steal.
            if (line.empty()) return std::nullopt;
            std::int64_t value = 0;
            const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
            if (error != std::errc()) return std::nullopt;
            if (field == 8) return value;
            line.remove_prefix(static_cast<std::size_t>(next - line.data()));
        }
    }
    return std::nullopt;
}

}  // namespace ostravine
