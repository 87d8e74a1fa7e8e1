/*
 * Builds the sh texts that list, claim, take over, remove and lease the hidden work folders beside
 * an ssh target's snapshots, and parses what the two listing texts print. The listing loop leaves
 * shell variables ($b for the target folder, $f once any work folder was seen) that the rest of
 * the same text reads. A lease is always compared as the text $(cat) gives, with trailing line
 * breaks stripped, both when listed and when tested again. Removal and take-over go ahead only
 * while the lease is still the one listed.
 */
#include "ssh/work_folders.hpp"

#include "ssh/remote.hpp"

namespace quorvel::ssh {

namespace {

// Its leading dot hides each work folder from the snapshot listing, which leaves hidden names out.
constexpr std::string_view k_work_prefix = "/.incomplete-";

std::string work_path(const config::Target& target, const std::string& timestamp) {
    return snapshot_base(target) + std::string(k_work_prefix) + timestamp;
}

std::string lease_of(const std::string& quoted_folder) {
    return quoted_folder + "/" + std::string(k_lease_file);
}

// The loop that prints each work folder; sets f when it found one.
std::string listing_loop(const config::Target& target) {
    // A folder the ssh user cannot read or enter fails with status 1 instead of listing as empty,
    // and so does a missing one whose parent cannot be entered. When nothing matches, the glob
    // stays the literal pattern, which neither -e nor -L accepts, so nothing is printed. A link or
    // file gets kind o and no lease.
    const std::string b = shell_quote(snapshot_base(target));
    return "b=" + b +
           "; if [ -d \"$b\" ] && { [ ! -r \"$b\" ] || [ ! -x \"$b\" ]; }; then echo \"$b: permission denied (the "
           "ssh user cannot look inside it)\" >&2; exit 1; fi; p=$(dirname \"$b\"); if [ ! -d \"$b\" ] && [ -d \"$p\" "
           "] && [ ! -x \"$p\" ]; then echo \"$p: permission denied (the ssh user cannot look inside it)\" >&2; exit "
           "1; fi; f=''; for w in \"$b\"/.incomplete-*; do if [ -e \"$w\" "
           "] || [ -L \"$w\" ]; then f=1; if [ -d \"$w\" ] && [ ! -L \"$w\" ]; then k=d; l=$(cat \"$w/" +
           std::string(k_lease_file) + "\" 2>/dev/null); else k=o; l=''; fi; printf '%s\\0%s\\0%s\\0' \"${w##*/}\" " +
           "\"$k\" \"$l\"; fi; done";
}

// Writes the lease into the (quoted) folder through a new file renamed over
// the old one.
std::string write_lease(const std::string& quoted_work, const std::string& lease) {
    // printf adds one line break, which $(cat) strips again on reading; the rename within the
    // folder swaps the whole file at once.
    return "printf '%s\\n' " + shell_quote(lease) + " > " + quoted_work + "/" + std::string(k_lease_file_new) +
           " && mv -f " + quoted_work + "/" + std::string(k_lease_file_new) + " " + lease_of(quoted_work);
}

// A new work folder of that name, claimed by mkdir (which fails when the
// name exists), with the lease in it.
std::string new_work(const config::Target& target, const std::string& quoted_work, const std::string& lease) {
    // The plain mkdir is the claim. If it fails and the name exists in any form, status 4;
    // otherwise it is tried again with its error shown, and a bare exit passes on mkdir's status.
    return "mkdir -p " + shell_quote(snapshot_base(target)) + " || exit; if ! mkdir " + quoted_work +
           " 2>/dev/null; then if [ -e " + quoted_work + " ] || [ -L " + quoted_work + " ]; then exit " +
           std::to_string(k_work_name_taken) + "; fi; mkdir " + quoted_work + " || exit; fi; " +
           write_lease(quoted_work, lease) + " || exit";
}

// A missing lease file reads as empty, so it matches only an entry listed with no lease.
std::string lease_still(const std::string& quoted_folder, const std::string& lease) {
    return "[ \"$(cat " + lease_of(quoted_folder) + " 2>/dev/null)\" = " + shell_quote(lease) + " ]";
}

// An entry listed as a link or file goes only while it is still not a real folder, so a work
// folder made under that name meanwhile stays. The first failing rm ends the whole text with its
// status.
std::string removals(const config::Target& target, const std::vector<WorkEntry>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        const std::string w = shell_quote(snapshot_base(target) + "/" + entry.name);
        if (entry.is_folder) {
            out += "if " + lease_still(w, entry.lease) + "; then rm -rf " + w + " || exit; fi; ";
        } else {
            out += "if [ -L " + w + " ] || [ ! -d " + w + " ]; then rm -rf " + w + " || exit; fi; ";
        }
    }
    return out;
}

}  // namespace

std::string list_work_command(const config::Target& target) {
    return listing_loop(target);
}

// Example of the readlink step: a link to snap prints snap and a line feed, the dot follows, and
// ${l%?.} takes off both. A missing link leaves l empty, so the field is a bare NUL byte.
std::string scan_or_start_work_command(const config::Target& target, const std::string& timestamp,
                                       const std::string& lease) {
    // readlink's line feed and a dot are added and taken off again, so that
    // a target ending in line feeds is printed exactly as stored.
    return listing_loop(target) + "; l=$(readlink \"$b/latest\" 2>/dev/null && printf .); printf '%s\\0' \"${l%?.}\"" +
           "; if [ -z \"$f\" ]; then " + new_work(target, shell_quote(work_path(target, timestamp)), lease) + "; fi";
}

std::vector<WorkEntry> parse_work_listing(std::string_view output) {
    const std::vector<std::string> fields = nul_separated(output);
    std::vector<WorkEntry> entries;
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3)
        entries.push_back(WorkEntry{fields[i], fields[i + 1] == "d", fields[i + 2]});
    return entries;
}

std::optional<WorkScan> parse_work_scan(std::string_view output) {
    // The listing's fields, then `latest`'s: each ends in a NUL byte.
    if (output.empty() || output.back() != '\0') return std::nullopt;
    std::vector<std::string> fields = nul_separated(output);
    // One work folder gives name, kind, lease and latest: four fields, and 4 % 3 is 1.
    if (fields.size() % 3 != 1) return std::nullopt;
    WorkScan scan;
    if (!fields.back().empty()) scan.latest = std::move(fields.back());
    // Stopping at i + 3 keeps the last field, latest, out of the triples.
    for (std::size_t i = 0; i + 3 < fields.size(); i += 3)
        scan.entries.push_back(WorkEntry{fields[i], fields[i + 1] == "d", fields[i + 2]});
    return scan;
}

std::string remove_work_command(const config::Target& target, const std::vector<WorkEntry>& entries) {
    // The trailing true keeps the text from being empty when entries is empty, and gives status 0
    // once all removals passed.
    return removals(target, entries) + "true";
}

std::string start_work_command(const config::Target& target, const std::string& timestamp, const std::string& lease,
                               const std::vector<WorkEntry>& removed, const std::optional<WorkEntry>& take_over) {
    const std::string work = shell_quote(work_path(target, timestamp));
    std::string command = removals(target, removed) + "t=''; ";
    if (take_over) {
        const std::string old = shell_quote(snapshot_base(target) + "/" + take_over->name);
        // The rename is tried only while the new name is free, since mv onto an existing folder
        // would move the old one inside it.
        command += "if [ ! -e " + work + " ] && [ ! -L " + work + " ] && " + lease_still(old, take_over->lease) +
                   " && mv " + old + " " + work + "; then t=" + shell_quote(take_over->name) + "; fi; ";
    }
    // An empty t (no take-over, or it was refused) claims a new folder, which exits 4 if the name
    // is taken.
    command += "if [ -z \"$t\" ]; then " + new_work(target, work, lease) + "; else " + write_lease(work, lease) +
               " || exit; echo \"$t\"; " + entry_names_command(work_path(target, timestamp)) + "; fi";
    return command;
}

std::string lease_is_runs_test(const std::string& quoted_work, const std::string& run_id) {
    // The id is quoted so glob characters in it match literally; the lease must hold " run=" then
    // the id then a space.
    return "case \"$(cat " + lease_of(quoted_work) + " 2>/dev/null)\" in *' run='" + shell_quote(run_id) +
           "' '*) true;; *) false;; esac";
}

std::string renew_lease_command(const config::Target& target, const std::string& timestamp, const std::string& run_id,
                                const std::string& lease) {
    const std::string work = shell_quote(work_path(target, timestamp));
    return "if " + lease_is_runs_test(work, run_id) + "; then " + write_lease(work, lease) + "; else exit " +
           std::to_string(k_lease_lost) + "; fi";
}

std::string release_lease_command(const config::Target& target, const std::string& timestamp,
                                  const std::string& run_id) {
    const std::string work = shell_quote(work_path(target, timestamp));
    // With no else, a lease that is not the run's is left and the status is 0.
    return "if " + lease_is_runs_test(work, run_id) + "; then rm -f " + lease_of(work) + "; fi";
}

}  // namespace quorvel::ssh
