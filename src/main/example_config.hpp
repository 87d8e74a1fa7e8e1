#pragma once
// The commented example configuration that `init` writes.
#include <string>

namespace quorvel {

// 87 lines of UTF-8 text, each ending in CR LF on every system, so the file is
// the same wherever it was written.
std::string example_config_text();

}  // namespace quorvel
