// The example configuration: its shape, and that the file `init` writes loads
// as a valid configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/config_path.hpp"
#include "main/example_config.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel;
namespace fs = std::filesystem;

// Each line break is checked both ways: a line feed must come after a carriage return, and a
// carriage return must come before a line feed. A lone CR or a lone LF fails, and the message
// gives the 1-based line it belongs to.
TEST(ExampleConfig, EveryLineEndsInCrLf) {
    const std::string text = example_config_text();
    ASSERT_TRUE(text.ends_with("\r\n"));
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
            EXPECT_EQ(text[i - 1], '\r') << "line " << lines;
        } else if (text[i] == '\r') {
            // Reading text[i + 1] stays inside the string because the assertion above requires the
            // text to end in "\r\n", so a carriage return is never the last character.
            EXPECT_EQ(text[i + 1], '\n') << "line " << lines + 1;
        }
    }
    EXPECT_TRUE(text::is_valid_utf8(text));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    // The example values stay on reserved example domains.
    EXPECT_NE(text.find("# healthcheck = \"https://hc-ping.example.com/your-uuid-here\"\r\n"), std::string::npos);
    EXPECT_EQ(text.find('{'), std::string::npos);  // no placeholder left
}

// init_command must write exactly example_config_text(). The loaded result then shows which
// settings the example leaves active and which fall back to their defaults because they are
// commented out.
TEST(ExampleConfig, WrittenFileLoadsAsOneSshTarget) {
    const test::TempFolder tmp("init");
    const std::string path = tmp.path("quorvel.toml");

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
    // Each listed line is found as "\r\n# " plus its start and switched on by erasing the two
    // characters after the line break, so "\r\n# keep_last = 3" becomes "\r\nkeep_last = 3". find
    // takes the first match, so only the first occurrence of a line is switched on.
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
    // cli::Init{} leaves force unset, so the existing file makes init_command fail with the
    // message that names --force.
    auto again = commands::init_command(path, cli::Init{});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().chain(), path + " already exists — use --force to overwrite");
    EXPECT_EQ(*platform::read_file(path), "changed");
}

// The commented examples of a password file, max_age, a schedule, an
// encrypted target and an FTP target over TLS, switched on, load as what
// they say.
TEST(ExampleConfig, CommentedExamplesLoadWhenSwitchedOn) {
    std::string text = example_config_text();
    // Switches on the first commented line that begins with the given text by removing the "# "
    // after its line break.
    const auto uncomment = [&](const std::string& line) {
        const auto at = text.find("\r\n# " + line);
        // Inside this lambda a failed ASSERT_NE returns only from the lambda, so the calling loop
        // still goes on to its next line.
        ASSERT_NE(at, std::string::npos) << line;
        text.erase(at + 2, 2);
    };
    // find searches from the start each time, so every line here switches on its first commented
    // match. The password_file and max_age lines switched on this way belong to the first target,
    // as the checks on target[0] show.
    for (const char* line : {"password_file = ", "max_age = ", "[[schedule]]", "name = \"nightly\"", "target = \"nas\"",
                             "frequency = ", "hour = 2", "minute = 30"})
        uncomment(line);
    // A target's block, from its [[target]] to its sources.
    const auto uncomment_target = [&](const std::string& name) {
        // The block is located by its name line. rfind then searches backwards from there for the
        // nearest commented [[target]] header, so the header of this target is used rather than
        // the first one in the file.
        const auto name_line = text.find("\r\n# name = \"" + name + "\"");
        ASSERT_NE(name_line, std::string::npos) << name;
        auto at = text.rfind("\r\n# [[target]]", name_line);
        ASSERT_NE(at, std::string::npos) << name;
        // Walks from the header line by line: each line must still be commented, its "# " is
        // erased, and the loop ends after the line starting with "sources =". After the erase, at
        // + 2 is the start of the uncommented line, so the next find lands on the following line
        // break.
        for (bool last = false; !last; at = text.find("\r\n", at + 2)) {
            ASSERT_EQ(text.compare(at, 4, "\r\n# "), 0) << text.substr(at, 40);
            last = text.compare(at + 4, 9, "sources =") == 0;
            text.erase(at + 2, 2);
        }
    };
    // The targets' order in the file, not the order of these calls, gives their index: usb-crypt
    // is checked as target[1] and ftp as target[2].
    uncomment_target("usb-crypt");
    uncomment_target("ftp");

    const test::TempFolder tmp("init");
    const std::string path = tmp.path("quorvel.toml");
    ASSERT_TRUE(platform::write_file(path, text, platform::Access::OwnerOnly));
    auto loaded = config::load_config(path);
    ASSERT_TRUE(loaded) << loaded.error().chain() << "\n" << text;
    ASSERT_EQ(loaded->target.size(), 3u);
    EXPECT_EQ(loaded->target[0].password_source.file, std::optional<std::string>("~/.config/quorvel/nas.password"));
    EXPECT_EQ(loaded->target[0].max_age, "26h");
    ASSERT_EQ(loaded->schedule.size(), 1u);
    EXPECT_EQ(loaded->schedule[0].target, "nas");
    EXPECT_EQ(loaded->schedule[0].hour, 2);
    EXPECT_EQ(loaded->schedule[0].minute, 30);
    const config::Target& crypt = loaded->target[1];
    EXPECT_EQ(crypt.name, "usb-crypt");
    EXPECT_EQ(crypt.backend, config::Backend::Rclone);
    EXPECT_EQ(crypt.crypt_password_source.file, std::optional<std::string>("~/.config/quorvel/usb.passphrase"));
    EXPECT_EQ(crypt.sources, std::vector<std::string>{"/home/vemil/documents"});
    const config::Target& ftp = loaded->target[2];
    EXPECT_EQ(ftp.backend, config::Backend::Ftp);
    EXPECT_EQ(ftp.host, "ftp.example.com");
    EXPECT_EQ(ftp.port, 21);
    EXPECT_EQ(ftp.ftp_tls, config::FtpTls::Explicit);
}

// `init` says when the file it wrote is found only from its own folder.
TEST(InitNote, OnlyForAFolderTheSearchDoesNotReachFromElsewhere) {
    const std::string user = "/home/u/.config/quorvel/quorvel.toml";
    const std::string note = "  note: quorvel finds this file only when it runs in this folder";
    const std::string hint =
        "; put it at ~/.config/quorvel/quorvel.toml to use it from anywhere (quorvel init --user writes it there)";
    struct Case {
        std::string written;
        std::optional<std::string> user_place;
        std::string current;
        std::optional<std::string> want;
    };
    // The arguments are the written path, the per-user place if known, the home folder /home/u and
    // the current folder. A bare file name gets the note, plus the hint when a user place exists,
    // with ~ under home and the full path otherwise. Running in the user place's folder, with or
    // without a trailing slash, writing the user place itself, or naming a path with a folder
    // gives no note.
    const Case cases[] = {
        {"quorvel.toml", user, "/home/u", note + hint},
        {"quorvel.toml", user, "/", note + hint},
        {"quorvel.toml", "/x/quorvel/quorvel.toml", "/home/u",
         note + "; put it at /x/quorvel/quorvel.toml to use "
                "it from anywhere (quorvel init --user writes "
                "it there)"},
        {"quorvel.toml", std::nullopt, "/home/u", note},
        // The user's own folder, and paths named with -c (the hint repeats -c).
        {"quorvel.toml", user, "/home/u/.config/quorvel", std::nullopt},
        {"quorvel.toml", user, "/home/u/.config/quorvel/", std::nullopt},
        {user, user, "/home/u", std::nullopt},
        {"other/q.toml", user, "/home/u", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found_only_here_note(c.written, c.user_place, std::string("/home/u"), c.current), c.want)
            << c.written << " in " << c.current;
}
