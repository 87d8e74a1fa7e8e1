/*
 * Formats the list of unreadable files as one summary or as report lines, naming at most
 * k_unreadable_named files. It also keeps that list free of repeats in first-reported order.
 */
#include "snapshots/unreadable.hpp"

#include <algorithm>

namespace quorvel::snapshots {

namespace {

std::string more_text(std::size_t total) {
    // Callers use this only when total exceeds k_unreadable_named, so the subtraction cannot wrap;
    // 13 files give "… and 3 more".
    return "… and " + std::to_string(total - k_unreadable_named) + " more";
}

}  // namespace

std::string unreadable_summary(const std::vector<std::string>& files) {
    std::string text = std::to_string(files.size()) + " file(s) could not be read";
    // The first name follows ": " and the later ones follow ", ".
    for (std::size_t i = 0; i < files.size() && i < k_unreadable_named; ++i) text += (i == 0 ? ": " : ", ") + files[i];
    if (files.size() > k_unreadable_named) text += ", " + more_text(files.size());
    return text;
}

std::vector<std::string> unreadable_lines(const std::string& snapshot, const std::vector<std::string>& files) {
    std::vector<std::string> lines;
    lines.push_back("  warning: " + std::to_string(files.size()) +
                    " file(s) could not be read and are not in snapshot " + snapshot + ":");
    for (std::size_t i = 0; i < files.size() && i < k_unreadable_named; ++i) lines.push_back("    " + files[i]);
    if (files.size() > k_unreadable_named) lines.push_back("    " + more_text(files.size()));
    return lines;
}

void add_unreadable(std::vector<std::string>& files, std::string name) {
    // A linear search keeps the first report's position; a repeat is dropped.
    if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(std::move(name));
}

}  // namespace quorvel::snapshots
