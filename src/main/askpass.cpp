/*
 * Answers an ssh password prompt: with QUORVEL_ASKPASS set, writes QUORVEL_SSH_SECRET, lossily
 * decoded, plus a line feed to stdout and exits 0, even without a secret.
 */
#include "main/askpass.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/environment.hpp"
#include "platform/text.hpp"

namespace quorvel {

void askpass_hook() {
    if (!platform::get_env("QUORVEL_ASKPASS")) return;
    if (auto secret = platform::get_env("QUORVEL_SSH_SECRET")) {
        const std::string text = text::decode_lossy(*secret) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    std::exit(0);
}

}  // namespace quorvel
