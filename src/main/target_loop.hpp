#pragma once
// The skeleton the commands over configured targets share: load the
// configuration, select the targets, handle each one, count the failures.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/model.hpp"
#include "main/select.hpp"
#include "platform/error.hpp"

namespace quorvel {

// The loaded configuration and the targets a command acts on (all, or the one
// named). The targets point into config.target: a Selection is moved (which
// keeps a vector's elements in place), never copied.
struct Selection {
    config::Config config;
    std::vector<TargetRef> targets;

    explicit Selection(config::Config loaded) : config(std::move(loaded)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    Selection(Selection&&) = default;
    Selection& operator=(Selection&&) = delete;
    ~Selection() = default;
};

Result<Selection> load_selection(const std::string& config_path, const std::optional<std::string>& name);

// Handles one target; true when it counts as failed. An error ends the loop
// and the command with it.
using TargetStep = std::function<Result<bool>(const config::Target&)>;

// Runs the step on each target in order, each target's output one part of
// quiet mode (out::begin_target / out::end_target). When `stop` is given it
// is asked after every target whether to leave the rest. Gives the number of
// failed targets.
Result<std::size_t> count_failures(const std::vector<TargetRef>& targets, const TargetStep& step,
                                   const std::function<bool()>& stop = {});

}  // namespace quorvel
