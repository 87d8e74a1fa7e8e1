// The parsing rules of the command line, as one table through
// parse_command_line: what parses (and into what), and what is a usage error
// (exit status 2, with its message).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main/cli.hpp"

using namespace quorvel;

namespace {

// Puts "quorvel" in as argv[0] and builds a null-terminated argv whose pointers point into the
// local copy args, which stays alive through the call.
cli::Cli parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quorvel");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return cli::parse_command_line(static_cast<int>(args.size()), argv.data());
}

// std::get throws when the parse gave some other command, so the test fails rather than reading
// the wrong one.
const cli::Run& run_of(const cli::Cli& c) {
    return std::get<cli::Run>(c.command);
}

// The text as a regular expression that matches it literally.
std::string literally(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// A case either has an empty usage_error with a predicate or has a message with parsed left null;
// the loop calls parsed only in the first case.
struct Case {
    std::vector<std::string> args;
    std::string usage_error;                      // empty: the arguments parse
    std::function<bool(const cli::Cli&)> parsed;  // what the parse gives
};

}  // namespace

TEST(CommandLine, ParsingRules) {
    // The message gives the value exactly as typed, quoted, so empty, spaced or full-width values
    // show unchanged.
    const auto not_a_port = [](const std::string& v) {
        return "--port: '" + v + "' is not a port number (0 to 65535)";
    };
    const auto flag_value = [](const std::string& flag, const std::string& arg) {
        return flag + " is a flag and takes no value: " + arg;
    };
    const Case cases[] = {
        // A value after "=" may be empty, and is then present.
        {{"run", "--password=", "--host", "h"},
         "",
         [](const cli::Cli& c) { return run_of(c).adhoc.password == "" && run_of(c).adhoc.host == "h"; }},
        {{"run", "--password", "", "--host=h"},
         "",
         [](const cli::Cli& c) { return run_of(c).adhoc.password == "" && run_of(c).adhoc.host == "h"; }},
        {{"run", "--crypt-password=", "--crypt-salt=s"},
         "",
         [](const cli::Cli& c) {
             // Setting only --crypt-password must leave password unset rather than empty.
             return run_of(c).adhoc.crypt_password == "" && run_of(c).adhoc.crypt_salt == "s" &&
                    !run_of(c).adhoc.password;
         }},
        {{"run", "--source=", "--source=b", "--exclude="},
         "",
         [](const cli::Cli& c) {
             // "--source=" keeps an empty element, so two --source options give two entries, the
             // first "".
             return run_of(c).adhoc.sources == std::vector<std::string>{"", "b"} &&
                    run_of(c).adhoc.excludes == std::vector<std::string>{""};
         }},
        {{"--config=", "verify"}, "", [](const cli::Cli& c) { return c.config.empty(); }},
        {{"run", "--user=a=b"}, "", [](const cli::Cli& c) { return run_of(c).adhoc.user == "a=b"; }},
        // A value is a value, whatever it looks like.
        {{"run", "--password", "--dry-run=no"},
         "",
         [](const cli::Cli& c) { return run_of(c).adhoc.password == "--dry-run=no" && !run_of(c).dry_run; }},
        {{"-c", "run", "list", "-tnas"},
         "",
         [](const cli::Cli& c) { return c.config == "run" && std::get<cli::List>(c.command).target == "nas"; }},
        // --port: plain decimal digits, 0 to 65535.
        {{"run"}, "", [](const cli::Cli& c) { return run_of(c).adhoc.port == 22; }},
        {{"run", "--port", "0"}, "", [](const cli::Cli& c) { return run_of(c).adhoc.port == 0; }},
        {{"run", "--port=65535"}, "", [](const cli::Cli& c) { return run_of(c).adhoc.port == 65535; }},
        {{"run", "--port", "022"}, "", [](const cli::Cli& c) { return run_of(c).adhoc.port == 22; }},  // not octal
        {{"run", "--port", "0x16"}, not_a_port("0x16"), nullptr},
        {{"run", "--port", "1e2"}, not_a_port("1e2"), nullptr},
        {{"run", "--port", "+22"}, not_a_port("+22"), nullptr},
        {{"run", "--port", " 22"}, not_a_port(" 22"), nullptr},
        {{"run", "--port", "22 "}, not_a_port("22 "), nullptr},
        {{"run", "--port="}, not_a_port(""), nullptr},
        {{"run", "--port", "-1"}, not_a_port("-1"), nullptr},
        {{"run", "--port", "65536"}, not_a_port("65536"), nullptr},
        {{"run", "--port", "18446744073709551638"}, not_a_port("18446744073709551638"), nullptr},
        {{"run", "--port", "２２"}, not_a_port("２２"), nullptr},
        // A flag takes no value.
        {{"run", "--dry-run"}, "", [](const cli::Cli& c) { return run_of(c).dry_run; }},
        {{"run", "--strict-host-key"}, "", [](const cli::Cli& c) { return run_of(c).adhoc.strict_host_key; }},
        {{"run", "--dry-run=no"}, flag_value("--dry-run", "--dry-run=no"), nullptr},
        {{"run", "--dry-run=true"}, flag_value("--dry-run", "--dry-run=true"), nullptr},
        {{"prune", "--dry-run="}, flag_value("--dry-run", "--dry-run="), nullptr},
        {{"init", "--force=1"}, flag_value("--force", "--force=1"), nullptr},
        {{"run", "--strict-host-key=yes"}, flag_value("--strict-host-key", "--strict-host-key=yes"), nullptr},
        {{"--version=1"}, flag_value("--version", "--version=1"), nullptr},
        // An unknown subcommand is named, with the known ones.
        {{"foo"}, "unknown command 'foo' — the commands are init, verify, run, list, check, prune", nullptr},
        {{"-c", "x.toml", "frobnicate", "run"},
         "unknown command 'frobnicate' — the commands are init, verify",
         nullptr},
        {{"-c", "x.toml"}, "A subcommand is required", nullptr},
        {{"list"}, "--target is required", nullptr},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Each argument is wrapped in brackets so empty ones and spaces show in the trace, e.g.
        // {"run", "--port="} gives "[run] [--port=] ".
        for (const auto& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        // Usage errors end the process, so they go through EXPECT_EXIT, which runs parse in a
        // child and needs exit code 2 and the message in its stderr.
        if (c.usage_error.empty()) {
            EXPECT_TRUE(c.parsed(parse(c.args)));
        } else {
            EXPECT_EXIT(parse(c.args), ::testing::ExitedWithCode(2), literally(c.usage_error));
        }
    }
}
