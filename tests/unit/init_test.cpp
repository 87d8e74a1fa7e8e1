// The example configuration: its shape, and that the file `init` writes loads
// as a valid configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/example_config.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

using namespace quorvel;
namespace fs = std::filesystem;

TEST(ExampleConfig, NinetyEightLinesEachEndingInCrLf) {
    const std::string text = example_config_text();
    ASSERT_TRUE(text.ends_with("\r\n"));
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
            EXPECT_EQ(text[i - 1], '\r') << "line " << lines;
        } else if (text[i] == '\r') {
            EXPECT_EQ(text[i + 1], '\n') << "line " << lines + 1;
        }
    }
    EXPECT_EQ(lines, 98u);
    EXPECT_TRUE(text::is_valid_utf8(text));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.starts_with("# quorvel.toml — one or more [[target]] blocks.\r\n"));
    EXPECT_TRUE(text.ends_with("\r\n# sources = [\"/home/vemil/documents\"]\r\n"));
    // The example values stay on reserved example domains.
    EXPECT_NE(text.find("# healthcheck = \"https://hc-ping.example.com/your-uuid-here\"\r\n"), std::string::npos);
    EXPECT_EQ(text.find('{'), std::string::npos);  // no placeholder left
}

TEST(ExampleConfig, WrittenFileLoadsAsOneSshTarget) {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-init-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const std::string path = tmpl + "/quorvel.toml";

    ASSERT_TRUE(commands::init_command(path, cli::Init{}));
    auto written = platform::read_file(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, example_config_text());

    auto loaded = config::load_config(path);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_FALSE(loaded->notify);
    EXPECT_TRUE(loaded->schedule.empty());
    ASSERT_EQ(loaded->target.size(), 1u);
    const config::Target& t = loaded->target[0];
    EXPECT_EQ(t.name, "nas");
    EXPECT_EQ(t.backend, config::Backend::Ssh);
    EXPECT_EQ(t.host, "192.168.1.50");
    EXPECT_EQ(t.user, "backup");
    EXPECT_EQ(t.port, 22);
    EXPECT_EQ(t.key, std::optional<std::string>("~/.ssh/backup_ed25519"));
    EXPECT_EQ(t.dest, "/volume1/backups");
    EXPECT_EQ(t.sources, (std::vector<std::string>{"/home/vemil/documents", "/home/vemil/pictures"}));
    EXPECT_EQ(t.exclude, (std::vector<std::string>{"*.tmp", "node_modules", ".cache"}));
    // The commented-out examples stay out.
    EXPECT_FALSE(t.strict_host_key);
    EXPECT_EQ(t.healthcheck, "");
    EXPECT_EQ(t.bwlimit, "");
    EXPECT_FALSE(t.retention);

    // The commented retention example, switched on, is a valid policy.
    std::string with_retention = example_config_text();
    for (const char* line :
         {"[target.retention]", "keep_last = 3", "keep_within = ", "keep_daily = 14", "keep_monthly = 12"}) {
        const auto at = with_retention.find(std::string("\r\n# ") + line);
        ASSERT_NE(at, std::string::npos) << line;
        with_retention.erase(at + 2, 2);
    }
    platform::write_file(path, with_retention);
    auto retained = config::load_config(path);
    ASSERT_TRUE(retained) << retained.error().chain();
    ASSERT_TRUE(retained->target[0].retention);
    const config::Retention& r = *retained->target[0].retention;
    EXPECT_EQ(r.keep_last, 3u);
    EXPECT_EQ(r.keep_within, std::optional<std::string>("2d"));
    EXPECT_EQ(r.keep_daily, 14u);
    EXPECT_EQ(r.keep_monthly, 12u);

    // A second call without force refuses and leaves the file alone.
    platform::write_file(path, "changed");
    auto again = commands::init_command(path, cli::Init{});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().chain(), path + " already exists — use --force to overwrite");
    EXPECT_EQ(*platform::read_file(path), "changed");

    std::error_code ec;
    fs::remove_all(tmpl, ec);
}
