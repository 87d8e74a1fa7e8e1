#pragma once
// Who and where the running program is, as far as another run of it (on
// this machine or another) needs to know to tell whether it still runs.
#include <string>

namespace quorvel::platform {

struct ProcessIdentity {
    std::string host;  // the machine's host name
    std::string user;  // the account's name (its uid in decimal when it has none)
    long long pid = 0;
    // Changes at every start of the machine (Linux: the kernel's boot id);
    // empty where the system gives none.
    std::string boot_id;
    // The process-id space the pid belongs to (Linux: the pid namespace), so
    // that two containers that share a kernel and a host name do not read
    // each other's pids; empty where the system gives none.
    std::string pid_space;
};

ProcessIdentity this_process();

// The process of this id exists in this program's process-id space (it may
// belong to another user). Where that cannot be told (Windows), true.
bool process_alive(long long pid);

}  // namespace quorvel::platform
