/*
 * Builds notify-send argument vectors for ended and overdue backups and runs notify-send with
 * them. The bool overloads map ok to Complete or Failed and forward to the Outcome versions, so a
 * partial backup can only be announced through the Outcome overload. Every sender goes through
 * run_notify_send, which waits for the program, discards its output and ignores whether it could
 * run.
 */
#include "services/notify.hpp"

#include <utility>

#include "platform/process.hpp"

namespace quorvel::services {

std::vector<std::string> notify_args(const std::string& target_name, Outcome outcome, const std::string& detail) {
    switch (outcome) {
        case Outcome::Complete:
            // Complete is the only case with normal urgency; a partial, failed or overdue backup
            // is sent as critical.
            return {"-a", "Quorvel", "-u", "normal", "-i", "quorvel", "Backup complete — " + target_name, detail};
        case Outcome::Partial:
            // Critical like a failure: the files it names are in no new
            // snapshot until someone acts.
            return {"-a",  "Quorvel", "-u", "critical", "-i", "dialog-warning", "Backup partial — " + target_name,
                    detail};
        case Outcome::Failed:
            // Failed leaves the switch, so the failure vector below is also what any value outside
            // the three enumerators gets, and the function always returns.
            break;
    }
    return {"-a", "Quorvel", "-u", "critical", "-i", "dialog-error", "Backup failed — " + target_name, detail};
}

std::vector<std::string> notify_args(const std::string& target_name, bool ok, const std::string& detail) {
    return notify_args(target_name, ok ? Outcome::Complete : Outcome::Failed, detail);
}

std::vector<std::string> overdue_notify_args(const std::string& target_name, const std::string& detail) {
    return {"-a", "Quorvel", "-u", "critical", "-i", "dialog-warning", "Backup overdue — " + target_name, detail};
}

namespace {

void run_notify_send(std::vector<std::string> args) {
    // Standard input is inherited while both output streams are discarded, so nothing notify-send
    // prints reaches this program's output.
    const platform::Streams streams{platform::Input::Inherit, {}, platform::Output::Discard, platform::Output::Discard};
    (void)platform::run({"notify-send", std::move(args), {}}, streams);
}

}  // namespace

void notify_desktop(const std::string& target_name, Outcome outcome, const std::string& detail) {
    run_notify_send(notify_args(target_name, outcome, detail));
}

void notify_overdue(const std::string& target_name, const std::string& detail) {
    run_notify_send(overdue_notify_args(target_name, detail));
}

void notify_desktop(const std::string& target_name, bool ok, const std::string& detail) {
    notify_desktop(target_name, ok ? Outcome::Complete : Outcome::Failed, detail);
}

}  // namespace quorvel::services
