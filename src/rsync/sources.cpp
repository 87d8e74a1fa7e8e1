// How the sources of an ssh target reach rsync and where each lands in the
// snapshot. A source given as "folder" becomes the snapshot entry "folder";
// one given as "folder/" contributes the folder's entries to the snapshot
// root. rsync copies a symbolic link given as an argument as the link itself,
// so a source that links to a folder is written in rsync's relative form
// "parent/./name/", which copies the folder's content under the link's name.
#include <algorithm>
#include <map>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "ssh/remote.hpp"
#include "ssh/work_folders.hpp"

namespace quorvel::rsync {

namespace {

bool contents_only(const std::string& path) {
    return path.size() > 1 && path.back() == '/';
}

}  // namespace

std::string stored_name(const std::string& source) {
    const std::string path = platform::expand_home(source);
    if (contents_only(path)) return "";
    const std::string name = platform::last_component(path);
    return name == ".." ? "" : name;
}

std::string relative_form(const LocalSource& source) {
    if (contents_only(source.path) || source.path == "/") {
        const std::string folder(text::strip_trailing_slashes(source.path));
        return (folder == "/" ? "" : folder) + "/./";
    }
    const std::string name = platform::last_component(source.path);
    if (name.empty() || name == "..") return source.path + "/./";
    const std::string parent = platform::parent_of(source.path);
    std::string form = parent.empty() ? "./" + name : (parent == "/" ? "/./" : parent + "/./") + name;
    if (source.folder_link) form += '/';
    return form;
}

SourceArguments source_arguments(const std::vector<LocalSource>& sources) {
    SourceArguments args;
    args.relative = std::ranges::any_of(sources, [](const LocalSource& s) { return s.folder_link; });
    for (const LocalSource& source : sources) args.paths.push_back(args.relative ? relative_form(source) : source.path);
    return args;
}

std::vector<LocalSource> local_sources(const config::Target& target) {
    std::vector<LocalSource> sources;
    for (const std::string& source : target.sources) {
        std::string path = to_rsync_path(platform::expand_home(source));
        const std::string plain(text::strip_trailing_slashes(path));
        const bool folder_link =
            !contents_only(path) && platform::is_symbolic_link(plain) && platform::is_directory(plain);
        sources.push_back({std::move(path), folder_link});
    }
    return sources;
}

std::optional<std::string> top_level_collision(const std::vector<SourceEntries>& sources) {
    std::map<std::string, const std::string*> owner;
    for (const SourceEntries& source : sources) {
        for (const std::string& name : source.names) {
            const auto [at, added] = owner.try_emplace(name, &source.source);
            if (added) continue;
            const std::string& first = *at->second;
            const std::string where = first == source.source ? "source '" + first + "'"
                                                             : "sources '" + first + "' and '" + source.source + "'";
            return where + " both put '" + name +
                   "' at the top of the snapshot, and one would silently replace the other. Back up the folder "
                   "itself (no trailing '/'), or move one source to a separate target.";
        }
    }
    return std::nullopt;
}

namespace {

// Each source's names at the top of a snapshot, from this machine's folders;
// `known` turns false for a source whose names cannot be told (a folder
// given with "/" that cannot be listed, a root, a path ending in "..").
std::vector<SourceEntries> sources_at_top(const config::Target& target, bool& known) {
    known = true;
    std::vector<SourceEntries> sources;
    for (const std::string& source : target.sources) {
        const std::string path = platform::expand_home(source);
        SourceEntries entries{source, {}};
        if (contents_only(path)) {
            if (auto names = platform::folder_entries(path)) {
                entries.names = std::move(*names);
            } else {
                known = false;
            }
        } else if (const std::string name = platform::last_component(path); !name.empty() && name != "..") {
            entries.names.push_back(name);
        } else {
            known = false;
        }
        sources.push_back(std::move(entries));
    }
    return sources;
}

}  // namespace

Status check_top_level_names(const config::Target& target) {
    // A source that cannot be listed is left to rsync, which names the fault.
    bool known = true;
    if (auto collision = top_level_collision(sources_at_top(target, known))) return fail(*collision);
    return {};
}

std::optional<std::vector<std::string>> top_level_names(const config::Target& target) {
    bool known = true;
    const std::vector<SourceEntries> sources = sources_at_top(target, known);
    if (!known) return std::nullopt;
    std::vector<std::string> names;
    for (const SourceEntries& source : sources) names.insert(names.end(), source.names.begin(), source.names.end());
    return names;
}

std::vector<std::string> entries_of_no_source(const std::vector<std::string>& present,
                                              const std::vector<std::string>& expected) {
    std::vector<std::string> stale;
    for (const std::string& entry : present) {
        // The lease (and its replacement being written) are the run's own.
        if (entry == ssh::k_partial_folder || entry == ssh::k_lease_file || entry == ssh::k_lease_file_new) continue;
        if (std::find(expected.begin(), expected.end(), entry) == expected.end()) stale.push_back(entry);
    }
    return stale;
}

}  // namespace quorvel::rsync
