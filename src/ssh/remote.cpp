// The command lines sent to the destination host's shell, and the one remote
// operation that stands by itself: turning a work folder into a snapshot.
//
// Every path and name in a remote command is single-quoted; the only text
// outside quotes is fixed program text and the ".incomplete-*" and
// ".deleting-*" wildcards, which the remote shell must expand.
#include "ssh/remote.hpp"

#include "platform/child_errors.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "ssh/ssh.hpp"
#include "ssh/work_folders.hpp"

namespace quorvel::ssh {

namespace {

constexpr std::string_view k_work_prefix = "/.incomplete-";

}  // namespace

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string machine_id_command() {
    return "cat /etc/machine-id";
}

std::string snapshot_base(const config::Target& target) {
    // ls, rm, mv, ln and dirname would read a relative path beginning with "-" as options.
    return platform::not_an_option(std::string(text::strip_trailing_slashes(target.dest)) + "/" + target.name);
}

std::string destination_check_command(const config::Target& target) {
    const std::string d = shell_quote(platform::not_an_option(target.dest));
    return "if [ -e " + d + " ]; then [ -w " + d + " ] && echo writable || echo readonly; else p=$(dirname " + d +
           "); [ -w \"$p\" ] && echo parent-writable || echo no-access; fi";
}

std::string listing_command(const config::Target& target) {
    const std::string b = shell_quote(snapshot_base(target));
    // A folder: each entry's name followed by a NUL byte (the one byte no
    // name can hold, so a name with a line break or blanks arrives as it is),
    // then the marker and, when `latest` is a link, its target exactly as
    // stored (readlink's line break and the "." that keeps the command
    // substitution from dropping others are cut off). Hidden entries are no
    // snapshots and are left out, but for what a deletion that was cut off
    // left, which the next prune removes. Otherwise the nearest existing parent
    // decides: a folder that can be searched means the target's folder does
    // not exist yet (no snapshots, status 0); anything else is an error with
    // its reason on standard error.
    return "b=" + b +
           "; if [ -d \"$b\" ]; then if [ ! -r \"$b\" ] || [ ! -x \"$b\" ]; then echo \"$b: permission denied (the "
           "ssh user cannot look inside it)\" >&2; exit 1; fi; for e in \"$b\"/* \"$b\"/" +
           std::string(k_deleting_prefix) +
           "*; do if [ -e \"$e\" ] || [ -L \"$e\" "
           "]; then printf '%s\\0' \"${e##*/}\"; fi; done; printf '%s\\0' " +
           std::string(k_listing_latest_marker) +
           "; l=$(readlink \"$b/latest\" && printf .) && printf '%s\\0' \"${l%?.}\"; exit 0; fi; p=\"$b\"; while [ ! "
           "-e \"$p\" ] && [ ! -L \"$p\" ] && [ \"$p\" != \"$(dirname \"$p\")\" ]; do p=$(dirname \"$p\"); done; if [ "
           "\"$p\" = \"$b\" ]; then echo \"$b is not a folder (check dest)\" >&2; exit 1; fi; if [ ! -d \"$p\" ]; then "
           "echo \"$p is not a folder (check dest)\" >&2; exit 1; fi; if [ ! -x \"$p\" ]; then echo \"$p: permission "
           "denied (the ssh user cannot look inside it)\" >&2; exit 1; fi";
}

std::string delete_command(const config::Target& target, const std::vector<std::string>& snapshots,
                           const std::vector<std::string>& leftovers) {
    const std::string hidden = "\"$b/" + std::string(k_deleting_prefix) + "$n\"";
    // r: the status; "$@": the folders this command renamed, so that it
    // removes only its own (another deleter removes what it renamed).
    std::string command = "b=" + shell_quote(snapshot_base(target)) + "; r=0; set --; ";
    if (!snapshots.empty()) {
        command += "for n in";
        for (const auto& name : snapshots) command += " " + shell_quote(name);
        // The name check comes first: mv would move the snapshot inside a
        // folder of that name. A snapshot gone by the time of the rename
        // was renamed by another deleter: it is that one's to remove.
        command += "; do if [ -e \"$b/$n\" ] || [ -L \"$b/$n\" ]; then if [ -e " + hidden + " ] || [ -L " + hidden +
                   " ]; then echo \"" + std::string(k_deleting_prefix) +
                   "$n is in the way: the snapshot stays until a prune has removed that\" >&2; r=" +
                   std::to_string(k_delete_not_moved) + "; elif mv \"$b/$n\" " + hidden + "; then set -- \"$@\" " +
                   hidden +
                   "; elif [ -e \"$b/$n\" ] || [ -L \"$b/$n\" ]; then r=" + std::to_string(k_delete_not_moved) +
                   "; fi; fi; done; ";
        command += "if [ $# -gt 0 ] && ! rm -rf \"$@\" && [ $r = 0 ]; then r=" + std::to_string(k_delete_not_removed) +
                   "; fi; ";
    }
    if (!leftovers.empty()) {
        command += "for n in";
        for (const auto& name : leftovers) command += " " + shell_quote(name);
        command += "; do rm -rf " + hidden + " || { [ $r = 0 ] && r=" + std::to_string(k_delete_leftovers_stay) +
                   "; }; done; ";
    }
    return command + "exit $r";
}

std::string remove_command(const std::vector<std::string>& paths) {
    std::string out = "rm -rf";
    for (const auto& path : paths) out += " " + shell_quote(platform::not_an_option(path));
    return out;
}

std::string finalize_command(const config::Target& target, const std::string& timestamp, bool clear_partials,
                             const std::string& run_id) {
    const std::string base = snapshot_base(target);
    const std::string snapshot = shell_quote(base + "/" + timestamp);
    const std::string work = shell_quote(base + std::string(k_work_prefix) + timestamp);
    // The guard comes first: when the name is already taken, mv would move the
    // work folder inside the existing snapshot. Refusing leaves the work folder
    // as it is and `latest` unchanged, and the backup reports the failure.
    std::string command = "[ ! -e " + snapshot + " ] && ";
    // A work folder whose lease is another run's was taken over while this
    // run could not renew its lease (stopped for longer than it lasts): it
    // is not this run's to finalise.
    command += "{ " + lease_is_runs_test(work, run_id) + " || exit " + std::to_string(k_finalize_not_ours) +
               "; } && rm -f " + work + "/" + std::string(k_lease_file) + " " + work + "/" +
               std::string(k_lease_file_new) + " && ";
    // Then the partial files rsync kept for files it no longer sends (gone
    // from the sources, or taken from `latest` after all) go; a folder of
    // that name that cannot be removed does not stop the snapshot (listings,
    // restores and checks leave such folders out). A fresh work folder that
    // rsync filled without a fault holds none: no walk through the tree then.
    if (clear_partials) {
        command += "{ find " + work + " -name " + shell_quote(std::string(k_partial_folder)) +
                   " -type d -prune -exec rm -rf {} +; true; } && ";
    }
    return command + "mv " + work + " " + snapshot + " && ln -sfn " + shell_quote(timestamp) + " " +
           shell_quote(base + "/latest");
}

std::string missing_paths_command(const std::string& folder, const std::vector<std::string>& paths) {
    std::string words;
    for (const auto& path : paths) words += " " + shell_quote(platform::not_an_option(path));
    return "cd " + shell_quote(platform::not_an_option(folder)) + " || exit 3; for p in" + words +
           "; do if [ ! -e \"$p\" ] && [ ! -L \"$p\" ]; then printf '%s\\0' \"${p#./}\"; fi; done";
}

std::string entry_names_command(const std::string& folder) {
    // The three patterns cover every name but "." and ".."; a pattern that
    // matches nothing stays as it is and is dropped by the test.
    return "cd " + shell_quote(platform::not_an_option(folder)) +
           " || exit 3; for p in * .[!.]* ..?*; do if [ -e \"$p\" ] || [ -L \"$p\" ]; then printf '%s\\0' "
           "\"$p\"; fi; done";
}

std::vector<std::string> nul_separated(std::string_view output) {
    std::vector<std::string> names;
    while (!output.empty()) {
        const std::size_t end = output.find('\0');
        names.emplace_back(output.substr(0, end));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return names;
}

Status finalize_snapshot(const config::Target& target, const std::string& timestamp, bool clear_partials,
                         const std::string& run_id) {
    const auto command = ssh_finalize_command(target, finalize_command(target, timestamp, clear_partials, run_id));
    auto done = platform::started(platform::run(command, platform::shared()), "ssh to finalize the snapshot");
    if (!done) return fail(std::move(done.error()));
    if (done->status.code() == k_finalize_not_ours) {
        return fail("could not finalize the snapshot: another backup took its work folder .incomplete-" + timestamp +
                    " over while this one could not renew its lease (was it stopped or cut off for long?)");
    }
    if (!done->status.success()) {
        return fail("could not finalize the snapshot (ssh exit " + std::to_string(done->status.display_code()) +
                    ") — it remains as .incomplete-" + timestamp + " on the target and will not be listed");
    }
    return {};
}

}  // namespace quorvel::ssh
