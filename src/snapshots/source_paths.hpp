#pragma once
// A path given to `ls` or `restore` as this machine names it
// ("~/Documents/letters/x.txt", "/home/u/Documents/x", "letters/x.txt" in
// ~/Documents) turned into the path the snapshot stores it under, from where
// each source lands in a snapshot. Pure: the home and current folders are
// given.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::snapshots {

// Where one source lands: its local folder (or file), absolute, and the
// content path it has in a snapshot: its name, or "" when its entries go to
// the snapshot root (a source ending in "/" on an ssh target).
struct SourcePlace {
    std::string local;
    std::string stored;
};

// The path to look up in a snapshot for what the user gave:
// - a path starting with "~" is a local path below the home folder;
// - any other path whose first part is the name a source has at the top of
//   the snapshot is already in the snapshot's form and stays as it is;
// - otherwise a path that lies inside a source, taken as absolute or from the
//   current folder, becomes that source's stored name and the rest of the
//   path below the source (the most specific source when several hold it);
// - anything else stays as given (the snapshot's form, as `ls` shows it).
// `home` is "" when unknown; `current` is absolute.
std::string stored_path(std::string_view given, const std::vector<SourcePlace>& places, const std::string& current,
                        const std::string& home);

}  // namespace quorvel::snapshots
