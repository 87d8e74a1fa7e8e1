#pragma once
// Desktop notifications with notify-send.
#include <string>
#include <vector>

namespace quorvel::services {

// How a backup ended: its snapshot complete, made without some files that
// could not be read, or not made.
enum class Outcome { Complete, Partial, Failed };

// Argument vector after "notify-send": app name, urgency, icon, title, body.
std::vector<std::string> notify_args(const std::string& target_name, Outcome outcome, const std::string& detail);
std::vector<std::string> notify_args(const std::string& target_name, bool ok, const std::string& detail);

// A target without a recent enough backup: "Backup overdue — NAME", critical.
std::vector<std::string> overdue_notify_args(const std::string& target_name, const std::string& detail);

// Waits for notify-send; its output is discarded and its result ignored.
void notify_desktop(const std::string& target_name, Outcome outcome, const std::string& detail);
void notify_desktop(const std::string& target_name, bool ok, const std::string& detail);
void notify_overdue(const std::string& target_name, const std::string& detail);

}  // namespace quorvel::services
