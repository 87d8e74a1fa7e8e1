// bench_fixture: what bench/run.sh sets up, and the exact command lines of
// its references, taken from the program's own builders.
//
//   bench_fixture free-port
//       A loopback TCP port nobody listens on right now.
//   bench_fixture tree DIR COUNT
//       COUNT files of pseudo-random bytes (0..11 KiB, 5.5 KiB on average) in
//       folders of 100 under DIR; the same tree every time.
//   bench_fixture snapshot-dirs DIR COUNT
//       COUNT empty folders named like snapshots, one an hour going back
//       from 2025-06-30T23-00-00.
//   bench_fixture rsync-argv CONFIG TARGET TIMESTAMP
//   bench_fixture finalize-argv CONFIG TARGET TIMESTAMP
//   bench_fixture rclone-copy-argv CONFIG TARGET TIMESTAMP
//       The program and arguments that `quorvel run` starts for the target's
//       transfer into the work folder of snapshot TIMESTAMP, its finalisation
//       ssh call, or the rclone copy of its first source (no previous
//       snapshot reused), each word ended by a NUL byte.
//   bench_fixture rsync-line CONFIG TARGET TIMESTAMP [first]
//       The "$ rsync ..." line that the run prints for that transfer (first:
//       as for the target's first snapshot, without --link-dest).
//   bench_fixture check-argv CONFIG TARGET SNAPSHOT
//   bench_fixture ls-argv CONFIG TARGET SNAPSHOT
//   bench_fixture delete-argv CONFIG TARGET SNAPSHOT
//       What `check`, `ls -R` (the whole snapshot) and a `prune` deleting
//       that one snapshot start for the target: the rsync comparison, the
//       rsync listing, the ssh call of the deletion.
//   bench_fixture restore-names-argv CONFIG TARGET SNAPSHOT [PATH]
//   bench_fixture restore-argv CONFIG TARGET SNAPSHOT TO [PATH]
//       The two children of `restore -t TARGET -s SNAPSHOT --to TO [PATH]`:
//       the ssh call that names the snapshot's entries (or the paths asked
//       for that are missing), then the rsync that copies them.
//   bench_fixture restore-input NAME...
//       What that rsync reads on its standard input for these entries.
//   bench_fixture history CONFIG LINES
//       A run history of LINES lines beside CONFIG (see history_lines.hpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "config/config.hpp"
#include "history_lines.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rclone/rclone.hpp"
#include "rsync/restore.hpp"
#include "rsync/rsync.hpp"
#include "services/history.hpp"
#include "snapshots/content.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace {

using namespace quorvel;

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int rc = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        std::printf("%u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
        rc = 0;
    }
    close(fd);
    return rc;
}

int make_tree(const std::string& dir, unsigned long count) {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&state] {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    };
    std::vector<unsigned char> bytes(11 * 1024);
    mkdir(dir.c_str(), 0755);
    for (unsigned long i = 0; i < count; ++i) {
        const std::string folder = dir + "/d" + std::to_string(i / 100);
        if (i % 100 == 0 && mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(folder.c_str());
            return 1;
        }
        const std::size_t size = next() % bytes.size();
        for (std::size_t b = 0; b < size; b += 8) {
            const std::uint64_t word = next();
            for (std::size_t k = 0; k < 8 && b + k < size; ++k)
                bytes[b + k] = static_cast<unsigned char>(word >> (8 * k));
        }
        const std::string path = folder + "/f" + std::to_string(i) + ".bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, size, f) != size || std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}

int make_snapshot_dirs(const std::string& dir, unsigned long count) {
    auto t = date::local_days{date::year{2025} / 6 / 30} + std::chrono::hours{23};
    for (unsigned long i = 0; i < count; ++i, t -= std::chrono::hours{1}) {
        const std::string path = dir + "/" + date::format("%Y-%m-%dT%H-%M-%S", t);
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}

std::optional<config::Target> load_target(const std::string& path, const std::string& name) {
    auto config = config::load_config(path);
    if (!config) {
        std::fprintf(stderr, "bench_fixture: %s\n", config.error().chain().c_str());
        return std::nullopt;
    }
    for (const auto& t : config->target) {
        if (t.name == name) return t;
    }
    std::fprintf(stderr, "bench_fixture: no target %s in %s\n", name.c_str(), path.c_str());
    return std::nullopt;
}

// quorvel links against `latest` only when the destination has one (the
// first snapshot is a full copy); the bench's destinations are folders of
// this machine, so the fixture looks the same way. first: as for a first
// snapshot, whatever the folder holds now.
std::vector<std::string> transfer_args(const config::Target& target, const std::string& timestamp, bool first = false) {
    const std::string base = ssh::snapshot_base(target);
    const bool link = !first && std::filesystem::is_symlink(base + "/latest");
    return rsync::rsync_args(target, base + "/.incomplete-" + timestamp + "/", link ? "../latest" : "", false);
}

// Each word ended by a NUL byte, the program first.
int print_argv(const platform::Command& command) {
    std::fwrite(command.program.c_str(), 1, command.program.size() + 1, stdout);
    for (const auto& a : command.args) std::fwrite(a.c_str(), 1, a.size() + 1, stdout);
    return 0;
}

// One of the command lines that `quorvel run` starts for the target and
// snapshot timestamp, printed as bench/run.sh reads it.
int print_command(const std::string& what, const config::Target& target, const std::string& timestamp,
                  bool first = false) {
    if (what == "rsync-line") {
        std::printf("$ %s\n", text::display_command("rsync", transfer_args(target, timestamp, first)).c_str());
        return 0;
    }
    platform::Command command{"rsync", transfer_args(target, timestamp), {}};
    // A fresh work folder that rsync filled without a fault, as in the measured runs.
    // The run's lease, which `quorvel run` writes when it makes the work
    // folder, then the finalisation.
    if (what == "finalize-argv") {
        const std::string work = ssh::shell_quote(ssh::snapshot_base(target) + "/.incomplete-" + timestamp);
        command = ssh::ssh_finalize_command(target, "printf '%s\\n' 'quorvel-lease 1 run=bench pid=0' > " + work +
                                                        "/.quorvel-lease && " +
                                                        ssh::finalize_command(target, timestamp, false, "bench"));
    }
    if (what == "rclone-copy-argv") {
        const auto copy = rclone::copy_command(target, target.sources.at(0), timestamp, std::nullopt, false);
        command = {copy.program, copy.args, {}};
    }
    return print_argv(command);
}

// The children of the other commands for one snapshot; `extra` holds the
// arguments after SNAPSHOT.
int print_snapshot_command(const std::string& what, const config::Target& target, const std::string& snapshot,
                           const std::vector<std::string>& extra) {
    if (what == "check-argv" && extra.empty())
        return print_argv({"rsync", rsync::rsync_check_args(target, snapshot), {}});
    if (what == "ls-argv" && extra.empty())
        return print_argv({"rsync", rsync::list_files_args(target, {snapshot, "", true}), {}});
    if (what == "delete-argv" && extra.empty())
        return print_argv(ssh::ssh_command(target, ssh::delete_command(target, {snapshot}, {})));
    const std::string folder = ssh::snapshot_base(target) + "/" + snapshot;
    if (what == "restore-names-argv" && extra.size() <= 1) {
        return print_argv(ssh::ssh_command(
            target, extra.empty() ? ssh::entry_names_command(folder) : ssh::missing_paths_command(folder, extra)));
    }
    if (what == "restore-argv" && (extra.size() == 1 || extra.size() == 2)) {
        snapshots::RestoreRequest request;
        request.snapshot = snapshot;
        request.to = extra[0];
        if (extra.size() == 2) request.paths = {extra[1]};
        return print_argv({"rsync", rsync::restore_args(target, request), {}});
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "free-port" && argc == 2) return free_port();
    if (what == "tree" && argc == 4) return make_tree(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (what == "snapshot-dirs" && argc == 4) return make_snapshot_dirs(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (what == "rsync-line" && argc == 6 && std::string(argv[5]) == "first") {
        const auto target = load_target(argv[2], argv[3]);
        if (!target) return 1;
        return print_command(what, *target, argv[4], true);
    }
    if ((what == "rsync-argv" || what == "finalize-argv" || what == "rclone-copy-argv" || what == "rsync-line") &&
        argc == 5) {
        const auto target = load_target(argv[2], argv[3]);
        if (!target) return 1;
        return print_command(what, *target, argv[4]);
    }
    if ((what == "check-argv" || what == "ls-argv" || what == "delete-argv" || what == "restore-names-argv" ||
         what == "restore-argv") &&
        argc >= 5) {
        const auto target = load_target(argv[2], argv[3]);
        if (!target) return 1;
        const int rc = print_snapshot_command(what, *target, argv[4], std::vector<std::string>(argv + 5, argv + argc));
        if (rc != 2) return rc;
    }
    if (what == "restore-input") {
        const std::string input = rsync::files_from(std::vector<std::string>(argv + 2, argv + argc));
        std::fwrite(input.data(), 1, input.size(), stdout);
        return 0;
    }
    if (what == "history" && argc == 4) {
        if (quorvel::platform::write_file(services::history_path(argv[2]),
                                          bench::history_lines(std::strtoull(argv[3], nullptr, 10))))
            return 0;
        std::fprintf(stderr, "bench_fixture: could not write the history beside %s\n", argv[2]);
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: bench_fixture free-port | tree DIR COUNT | snapshot-dirs DIR COUNT |\n"
        "       {rsync-argv|finalize-argv|rclone-copy-argv|rsync-line} CONFIG TARGET TIMESTAMP |\n"
        "       {check-argv|ls-argv|delete-argv} CONFIG TARGET SNAPSHOT |\n"
        "       restore-names-argv CONFIG TARGET SNAPSHOT [PATH] | restore-argv CONFIG TARGET SNAPSHOT TO [PATH] |\n"
        "       restore-input NAME... | history CONFIG LINES\n");
    return 2;
}
