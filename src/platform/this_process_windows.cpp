// Windows form: the names come from the environment Windows sets for every
// process; there is no boot id, and whether a process lives is not asked
// (another run's lease then ends only by its age).
#include <windows.h>

#include "platform/environment.hpp"
#include "platform/this_process.hpp"

namespace quorvel::platform {

ProcessIdentity this_process() {
    ProcessIdentity me;
    me.host = get_env_text("COMPUTERNAME").value_or("");
    me.user = get_env_text("USERNAME").value_or("");
    me.pid = static_cast<long long>(GetCurrentProcessId());
    return me;
}

bool process_alive(long long /*pid*/) {
    return true;
}

}  // namespace quorvel::platform
