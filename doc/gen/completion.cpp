/*
 * Builds the bash completion script for quorvel from the parsed help pages in a CompletionInput:
 * the top-level page, one page per command, and fixed value words. bash_completion cuts the static
 * prelude just before its main `_quorvel()` function and splices in three generated helpers there.
 * `_quorvel_takes_value` and `_quorvel_names_config` recognise option names. `_quorvel_value`
 * completes an option's value by its value name. After the prelude comes a per-command `case` that
 * fills the prelude's `local words`, and the fixed ending filters those words against the word
 * under the cursor. The helpers all group options by value name, so every option sharing a value
 * name completes the same way.
 */
#include "gen/completion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace quorvel::docgen {

namespace {

// Value names whose value is a path on this machine.
constexpr std::string_view k_path_values[] = {"CONFIG", "KEY", "SOURCES", "FILE", "PATH", "DIR", "FOLDER"};
// The value name of a target.
constexpr std::string_view k_target_value = "TARGET";
// The value name of the configuration file.
constexpr std::string_view k_config_value = "CONFIG";

// Reads the `name` of every [[target]] table of a configuration file, one a
// line. A line-based reading of the TOML that covers how such files are
// written (basic and literal strings, comments, blank lines, sub-tables such
// as [target.retention] between targets); it runs without the program, so
// completing never starts a backup tool or reads a secret.
constexpr std::string_view k_prelude =
    R"sh(# bash completion for quorvel                             -*- shell-script -*-
# Made from the program's own help when it was built.

# The target names of a quorvel configuration file, one a line.
_quorvel_targets()
{
    [[ -r $1 && -f $1 ]] || return 0
    awk '
        /^[ \t]*\[/ {
            header = $0
            sub(/#.*$/, "", header)
            gsub(/[ \t]/, "", header)
            in_target = (header == "[[target]]")
            next
        }
        in_target && /^[ \t]*name[ \t]*=/ {
            v = $0
            sub(/^[ \t]*name[ \t]*=[ \t]*/, "", v)
            q = substr(v, 1, 1)
            if (q == "\047") {
                end = index(substr(v, 2), "\047")
                if (end > 0) print substr(v, 2, end - 1)
                next
            }
            if (q != "\"") next
            out = ""
            for (i = 2; i <= length(v); i++) {
                c = substr(v, i, 1)
                if (c == "\\") { i++; out = out substr(v, i, 1); continue }
                if (c == "\"") { print out; break }
                out = out c
            }
        }' "$1" 2>/dev/null
}

# Adds the lines of standard input that begin with $1 to COMPREPLY, quoted
# for the command line.
_quorvel_reply_lines()
{
    local line
    while IFS= read -r line; do
        [[ -n $line && $line == "$1"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
}

_quorvel()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev= config= command= word i
    COMPREPLY=()
    ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits "--target=nas" into "--target", "=" and "nas".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # The command, and the configuration file named before the cursor.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if _quorvel_takes_value "$word"; then
            ((i++))
            [[ ${COMP_WORDS[i]-} == = ]] && ((i++))
            if ((i < COMP_CWORD)) && _quorvel_names_config "$word"; then
                config=${COMP_WORDS[i]}
            fi
        elif [[ -z $command && $word != -* && $word != = ]]; then
            command=$word
        fi
    done
    config=${config#[\"\']}
    config=${config%[\"\']}
    [[ $config == "~/"* ]] && config=$HOME/${config#"~/"}
    if [[ -z $config ]]; then
        # Where the program looks without -c: here, then the user's and the
        # machine's configuration folders.
        local user_config=${XDG_CONFIG_HOME-}
        [[ $user_config == /* ]] || user_config=$HOME/.config
        for config in quorvel.toml "$user_config/quorvel/quorvel.toml" /etc/quorvel/quorvel.toml; do
            [[ -e $config ]] && break
        done
    fi

    if _quorvel_takes_value "$prev"; then
        _quorvel_value "$prev" "$cur" "$config"
        return 0
    fi

    local words
)sh";

// Closes the generated `case $command`: compgen keeps the words of `$words` that start with
// `$cur`, and `complete -F` binds the function to the `quorvel` command.
constexpr std::string_view k_ending = R"sh(    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return 0
}

complete -F _quorvel quorvel
)sh";

// Keeps the first occurrence of each string in its original order, with a linear search per
// element; e.g. {"-c", "--config", "-c"} gives {"-c", "--config"}.
std::vector<std::string> unique(std::vector<std::string> v) {
    std::vector<std::string> out;
    for (auto& s : v) {
        if (std::ranges::find(out, s) == out.end()) out.push_back(std::move(s));
    }
    return out;
}

// Collects every name, short and long, of every non-positional option in page order; duplicates
// stay, so callers pass the result through unique.
std::vector<std::string> option_names(const HelpPage& page) {
    std::vector<std::string> out;
    for (const auto& g : page.groups) {
        for (const auto& o : g.options) {
            if (o.is_positional()) continue;
            out.insert(out.end(), o.names.begin(), o.names.end());
        }
    }
    return out;
}

// Every option of every command that takes a value, grouped by value name.
std::map<std::string, std::vector<std::string>> value_options(const CompletionInput& in) {
    std::map<std::string, std::vector<std::string>> out;
    auto add = [&](const HelpPage& page) {
        for (const auto& g : page.groups) {
            for (const auto& o : g.options) {
                if (o.is_positional() || o.value.empty()) continue;
                auto& names = out[o.value];
                names.insert(names.end(), o.names.begin(), o.names.end());
            }
        }
    };
    add(in.top);
    for (const auto& [name, page] : in.commands) add(page);
    for (auto& [value, names] : out) names = unique(std::move(names));
    return out;
}

std::string pattern(const std::vector<std::string>& names) {
    // The names joined by "|" form one bash `case` pattern, e.g. {"-t", "--target"} gives
    // "-t|--target".
    return fmt::format("{}", fmt::join(names, "|"));
}

std::string words(const std::vector<std::string>& names) {
    return fmt::format("{}", fmt::join(names, " "));
}

// The allowed values of the options that list them, by value name.
std::map<std::string, std::vector<std::string>> option_choices(const CompletionInput& in) {
    std::map<std::string, std::vector<std::string>> out;
    auto add = [&](const HelpPage& page) {
        for (const auto& g : page.groups) {
            for (const auto& o : g.options) {
                // Keyed by value name, not by option: if two pages list choices for the same value
                // name, the page visited last wins, and any option sharing that value name is
                // offered these choices.
                if (!o.is_positional() && !o.choices.empty()) out[o.value] = o.choices;
            }
        }
    };
    add(in.top);
    for (const auto& [name, page] : in.commands) add(page);
    return out;
}

// The allowed values of a command's first positional argument, if the help lists them.
std::vector<std::string> positional_choices(const HelpPage& page) {
    for (const auto& g : page.groups) {
        for (const auto& o : g.options) {
            // Only the first positional option counts; its choices are returned even when empty,
            // and later positionals are never looked at.
            if (o.is_positional()) return o.choices;
        }
    }
    return {};
}

std::string value_function(const CompletionInput& in, const std::map<std::string, std::vector<std::string>>& values) {
    const auto choices = option_choices(in);
    std::vector<std::string> all;
    std::vector<std::string> config;
    for (const auto& [value, names] : values) {
        all.insert(all.end(), names.begin(), names.end());
        if (value == k_config_value) config = names;
    }
    std::string out;
    out += "# The options that take a value.\n_quorvel_takes_value()\n{\n";
    // With no value-taking options the `case` would have an empty pattern, so the function just
    // returns failure.
    out += all.empty() ? "    return 1\n"
                       : "    case $1 in\n        " + pattern(all) + ") return 0 ;;\n    esac\n    return 1\n";
    out += "}\n\n# The options that name the configuration file.\n_quorvel_names_config()\n{\n";
    out += config.empty() ? "    return 1\n"
                          : "    case $1 in\n        " + pattern(config) + ") return 0 ;;\n    esac\n    return 1\n";
    out += "}\n\n# Completes the value of option $1 from $2; $3 is the configuration file.\n";
    out += "_quorvel_value()\n{\n    case $1 in\n";
    for (const auto& [value, names] : values) {
        out += "        " + pattern(names) + ")\n";
        // value_words is a sequence of pairs; the projection compares each pair's first member
        // with the value name.
        const auto fixed = std::ranges::find(in.value_words, value, &decltype(in.value_words)::value_type::first);
        const auto chosen = choices.find(value);
        // The branches set precedence: choices listed in the help, then target names read from the
        // configuration, then file-name completion for path-like value names, then fixed value
        // words, then nothing; e.g. a TARGET option that lists choices is offered those choices,
        // not the configuration's targets.
        if (chosen != choices.end()) {
            out += "            mapfile -t COMPREPLY < <(compgen -W \"" + words(chosen->second) + "\" -- \"$2\")\n";
        } else if (value == k_target_value) {
            out += "            _quorvel_reply_lines \"$2\" < <(_quorvel_targets \"$3\")\n";
        } else if (std::ranges::find(k_path_values, value) != std::end(k_path_values)) {
            // compopt -o filenames tells bash to treat the replies as file names, such as marking
            // folders with a slash; its error output is discarded.
            out += "            compopt -o filenames 2>/dev/null\n";
            out += "            mapfile -t COMPREPLY < <(compgen -f -- \"$2\")\n";
        } else if (fixed != in.value_words.end()) {
            out += "            mapfile -t COMPREPLY < <(compgen -W \"" + words(fixed->second) + "\" -- \"$2\")\n";
        } else {
            out += "            :  # free text: nothing to offer\n";
        }
        out += "            ;;\n";
    }
    out += "    esac\n}\n\n";
    return out;
}

}  // namespace

std::string bash_completion(const CompletionInput& in) {
    const auto values = value_options(in);
    // The prelude is split at its first "_quorvel()" so the generated helpers, which the main
    // function calls, are defined just before it; "_quorvel_targets()" does not match because of
    // the extra characters before the parentheses.
    std::string out(k_prelude.substr(0, k_prelude.find("_quorvel()")));
    out += value_function(in, values);
    out += k_prelude.substr(k_prelude.find("_quorvel()"));

    std::vector<std::string> commands;
    commands.reserve(in.commands.size());
    for (const auto& [name, page] : in.commands) commands.push_back(name);
    const std::vector<std::string> global = option_names(in.top);

    // Each branch assigns to `words`, declared by the prelude's last line, which k_ending then
    // filters.
    out += "    case $command in\n";
    out += "        '')\n";
    out += "            words=\"" + words(commands) + "\"\n";
    // Before any command word, a cursor word starting with "-" gets the global options in place of
    // the command names.
    out += "            [[ $cur == -* ]] && words=\"" + words(global) + "\"\n";
    out += "            ;;\n";
    for (const auto& [name, page] : in.commands) {
        std::vector<std::string> names = option_names(page);
        // Each command offers its own options followed by the global ones, deduplicated so a name
        // shown on both pages appears once.
        names.insert(names.end(), global.begin(), global.end());
        const auto positional = positional_choices(page);
        out += "        " + name + ")\n            words=\"" + words(unique(std::move(names))) + "\"\n";
        if (!positional.empty()) {
            // Listed positional values replace the option names unless the word under the cursor
            // starts with "-".
            out += "            [[ $cur == -* ]] || words=\"" + words(positional) + "\"\n";
        }
        out += "            ;;\n";
    }
    // A command word that matches no known command gets no completion at all.
    out += "        *) return 0 ;;\n";
    out += "    esac\n";
    out += k_ending;
    return out;
}

}  // namespace quorvel::docgen
