#pragma once
// Host keys that ssh learns on first contact (StrictHostKeyChecking=
// accept-new): ssh trusts and records such a key without a word, so the
// program names it once, with its fingerprint, for the user to compare with
// the server's.
//
// ssh's own settings say where it records keys: `ssh -G` with the target's
// options prints them as ssh will use them (the user's ~/.ssh/config, a
// wrapper's -F, ~ and % tokens already expanded), including the first
// UserKnownHostsFile (the file ssh writes to) and the name the key is
// recorded under. The file is read before the first contact and after each
// one; when it has changed, `ssh-keygen -l -F` tells the fingerprints of the
// host's entries, and those on lines that were not in the file before were
// learnt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/process.hpp"

namespace quorvel::ssh {

// What `ssh -G` says about recording the target's host key.
struct KnownHostsSetting {
    // The value of userknownhostsfile: the files, separated by spaces (ssh
    // prints them so; a path holding a space cannot be told apart there).
    std::string files;
    // The name the key is recorded under: the HostKeyAlias when set, else the
    // host name, in the "[host]:port" form for a port other than 22.
    std::string name;
};

// ssh -G with the target's base options and its login: prints the settings
// ssh would use, without contacting the host.
platform::Command ssh_settings_command(const config::Target& target);
// From that output; none when it lacks the host name or the files (or names
// "none": ssh then records nothing).
std::optional<KnownHostsSetting> known_hosts_setting(std::string_view ssh_g_output);

// The arguments after "ssh-keygen" that list the fingerprints of the entries
// for name in file.
std::vector<std::string> fingerprint_lookup_args(const std::string& name, const std::string& file);

struct RecordedKey {
    std::size_t line = 0;  // in the known-hosts file, from 1
    std::string type;      // "ED25519", "ECDSA", "RSA", ...
    std::string fingerprint;
};
// From that lookup's output: a "# Host {name} found: line {n}" line, then
// "{name} {type} {fingerprint}", for each entry.
std::vector<RecordedKey> recorded_keys(std::string_view keygen_output);

// The entries among `recorded` whose lines in the file's text `now` are not
// lines of `before`: the keys ssh learnt in between.
std::vector<RecordedKey> learnt_keys(const std::vector<RecordedKey>& recorded, std::string_view before,
                                     std::string_view now);

// "  warning: learnt the host key of {host}:{port} ({type} {fingerprint}) —
// compare it with the server's"; several keys are joined with ", ".
std::string learnt_key_warning(const std::string& host, std::uint16_t port, const std::vector<RecordedKey>& keys);

// Watches one target's contacts for a newly learnt host key and warns once.
// Does nothing for a target with strict_host_key (ssh learns no key then).
class HostKeyWatch {
public:
    // Before the target's first contact (later calls do nothing): where ssh
    // records the key, and that file's text.
    void before_contact(const config::Target& target);
    // After each contact: warns when ssh learnt the key; then stops watching.
    void after_contact();

private:
    bool started_ = false;
    bool watching_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    KnownHostsSetting setting_;
    std::string file_;  // "" until a file of the setting exists
    std::string before_;
};

}  // namespace quorvel::ssh
