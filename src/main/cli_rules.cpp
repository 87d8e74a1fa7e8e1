#include "main/cli_rules.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace quorvel::cli {

namespace {

// An option as the parser finds it from `app`: its own options first, then
// those of the commands around it (options such as --config are accepted
// after a subcommand name).
const CLI::Option* find_option(const CLI::App* app, const std::string& name) {
    for (; app != nullptr; app = app->get_parent()) {
        if (const CLI::Option* opt = app->get_option_no_throw(name)) return opt;
    }
    return nullptr;
}

const CLI::App* find_subcommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->check_name(name)) return sub;
    }
    return nullptr;
}

// How many of the following arguments the parser takes as the option's
// values when none is given inside the same argument.
std::size_t values_taken(const CLI::Option& opt) {
    return static_cast<std::size_t>(std::max(0, std::min(opt.get_type_size_min(), opt.get_items_expected_min())));
}

bool is_flag(const CLI::Option& opt) {
    return opt.get_items_expected_max() == 0;
}

std::string known_commands(const CLI::App& app) {
    std::string out;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!out.empty()) out += ", ";
        out += sub->get_name();
    }
    return out;
}

}  // namespace

std::vector<std::string> apply_parsing_rules(const CLI::App& app, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size() + 1);
    const CLI::App* current = &app;
    std::size_t i = 0;
    // Copies the next `count` arguments unread: they are values.
    auto take_values = [&](std::size_t count) {
        for (; count > 0 && i < args.size(); --count) out.push_back(args[i++]);
    };
    while (i < args.size()) {
        const std::string& arg = args[i++];
        if (arg == "--") {
            // Everything after it is a positional argument; the parser judges it.
            out.push_back(arg);
            take_values(args.size() - i);
            break;
        }
        if (arg.starts_with("--")) {
            const std::size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const CLI::Option* opt = find_option(current, name);
            const bool has_value = eq != std::string::npos;
            // An unknown option is handed on as it is: the parser reports it.
            const bool takes_values = opt != nullptr && !is_flag(*opt);
            if (opt != nullptr && !takes_values && has_value) {
                throw CLI::ArgumentMismatch(name + " is a flag and takes no value: " + arg);
            }
            if (takes_values && has_value && eq + 1 == arg.size()) {
                out.push_back(name);
                out.emplace_back();
                continue;
            }
            out.push_back(arg);
            if (takes_values && !has_value) take_values(values_taken(*opt));
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // Short options, possibly grouped: flags may be followed by more
            // letters; a value option takes the rest of the argument or the
            // next one.
            out.push_back(arg);
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const CLI::Option* opt = find_option(current, std::string("-") + arg[at]);
                if (opt == nullptr) break;
                if (is_flag(*opt)) continue;
                if (at + 1 == arg.size()) take_values(values_taken(*opt));
                break;
            }
            continue;
        }
        if (const CLI::App* sub = find_subcommand(*current, arg)) {
            current = sub;
        } else if (current == &app) {
            throw CLI::ExtrasError("unknown command '" + arg + "' — the commands are " + known_commands(app),
                                   CLI::ExitCodes::ExtrasError);
        }
        out.push_back(arg);
    }
    return out;
}

std::optional<std::uint16_t> decimal_port(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace quorvel::cli
