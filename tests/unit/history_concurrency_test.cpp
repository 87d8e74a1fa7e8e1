#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/text.hpp"
#include "services/history.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel::services;
namespace fs = std::filesystem;

// Several processes append while every append trims: a filler line keeps the
// file over the size limit, and the total stays under 2000 lines, so the trim
// must keep every line. A line appended between a trim's read and its rename
// would be lost; two writes mixed into one line would not parse.
TEST(HistoryConcurrency, AppendsDuringTrimsLoseAndMixNothing) {
    const quorvel::test::TempFolder tmp("history-stress");
    const std::string dir = tmp.root();
    const std::string config = dir + "/q.toml";
    const std::string history = history_path(config);
    const std::string filler(k_history_size_limit, 'f');
    std::ofstream(history, std::ios::binary) << filler << "\n";

    // The lock is what is tested here, not the bounded wait for it: on a
    // loaded machine a trim of this file can take longer than the default.
    ::setenv("QUORVEL_HISTORY_LOCK_WAIT", "600", 1);
    constexpr int k_processes = 4;
    constexpr int k_appends = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < k_processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < k_appends; ++i) {
                const std::string id = "p" + std::to_string(p) + "-" + std::to_string(i);
                if (!append_history(config, make_entry("backup", "stress", true, id + std::string(200, '.'))))
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::ifstream f(history, std::ios::binary);
    const std::string contents{std::istreambuf_iterator<char>(f), {}};
    const auto lines = quorvel::text::split_lines(contents);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), filler);
    std::map<std::string, int> seen;
    std::size_t entries = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // An appender that reads the last byte while another one's write is
        // still arriving starts its line on a new one: an empty line, which
        // every reader passes over.
        if (lines[i].empty()) continue;
        ++entries;
        const auto j = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "mixed line: " << lines[i].substr(0, 200);
        ++seen[j["detail"].get<std::string>().substr(0, j["detail"].get<std::string>().find('.'))];
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(k_processes * k_appends));
    for (int p = 0; p < k_processes; ++p) {
        for (int i = 0; i < k_appends; ++i) {
            const std::string id = "p" + std::to_string(p) + "-" + std::to_string(i);
            EXPECT_EQ(seen[id], 1) << id;
        }
    }
}
