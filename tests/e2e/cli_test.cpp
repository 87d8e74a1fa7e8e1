// The built binary from the outside: usage errors, version, the askpass
// answer, the configuration path, loading errors, `init` and the checks of
// the ad-hoc flags. Nothing here contacts any host: every command either
// fails before it would, or names no reachable target.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "main/example_config.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

using namespace quorvel;
using test::RunResult;
using test::Sandbox;
namespace fs = std::filesystem;

namespace {

// Without -c and with no quorvel.toml anywhere: every place looked at is named.
std::string missing_default(const Sandbox& box) {
    // Built per sandbox because it names the sandbox's home. It names three places: the working
    // folder's file, the user's file under home, then the system-wide one.
    return "error: could not read config: quorvel.toml: No such file or directory, nor " + box.home() +
           "/.config/quorvel/quorvel.toml or /etc/quorvel/quorvel.toml (use -c CONFIG, or quorvel init to make one)\n";
}

}  // namespace

// Calling with no arguments counts as a usage error: status 2, the help on standard error, nothing
// on standard output. Only the title and two command names are checked, not the whole help.
TEST(Cli, NoArgumentsPrintsHelpOnStderrWithStatus2) {
    Sandbox box;
    const RunResult r = box.run({});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Quorvel — snapshot backup over SSH/rsync and rclone"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("init"), std::string::npos);
    EXPECT_NE(r.err.find("prune"), std::string::npos);
}

TEST(Cli, VersionLine) {
    Sandbox box;
    // Both spellings print one line on standard output: the name, a three-part version, then in
    // parentheses a seven-character lowercase hex id and a year-month-day date.
    for (const char* flag : {"--version", "-V"}) {
        const RunResult r = box.run({flag});
        EXPECT_EQ(r.code, 0) << flag;
        EXPECT_TRUE(
            std::regex_match(r.out, std::regex(R"(quorvel \d+\.\d+\.\d+ \([0-9a-f]{7}, \d{4}-\d{2}-\d{2}\)\n)")))
            << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, UsageErrorsExitWith2) {
    Sandbox box;
    // list without a target is refused while parsing, and the message names the flag it lacks.
    const RunResult list = box.run({"list"});
    EXPECT_EQ(list.code, 2);
    EXPECT_NE(list.err.find("--target"), std::string::npos) << list.err;

    // 70000 is above 65535, the largest port; x and -1 are not port numbers. Each is a usage error
    // with status 2.
    for (const char* port : {"70000", "x", "-1"}) {
        const RunResult r = box.run({"run", "--port", port, "--host", "h", "--dest", "d", "--source", "s"});
        EXPECT_EQ(r.code, 2) << port << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(box.run({"-c", "x.toml"}).code, 2);  // options but no subcommand
    const RunResult unknown = box.run({"frobnicate"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate' — the commands are init, verify, run, list, check, prune"),
              std::string::npos)
        << unknown.err;
    // A flag that takes no value refuses one given with '='. A port must be plain decimal digits,
    // so 0x16 and +22 are refused although either could be read as 22.
    for (const char* arg : {"--dry-run=no", "--port=0x16", "--port=+22"}) {
        const RunResult r = box.run({"run", arg, "--host", "h", "--dest", "d", "--source", "s"});
        EXPECT_EQ(r.code, 2) << arg << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// ssh runs this program as its askpass helper with the prompt as its argument (see
// ssh_secret_env). With QUORVEL_ASKPASS present, even empty, the program prints the secret and a
// line break and ignores every argument, an unknown flag included; the space and quote in the
// secret come out unchanged.
TEST(Cli, AskpassAnswersBeforeAnythingElse) {
    Sandbox box;
    const RunResult secret = box.run({"Password for qtest@127.0.0.1:", "--no-such-flag"},
                                     {{"QUORVEL_ASKPASS", ""}, {"QUORVEL_SSH_SECRET", "s3 cr'et"}});
    EXPECT_EQ(secret.code, 0);
    EXPECT_EQ(secret.out, "s3 cr'et\n");
    EXPECT_EQ(secret.err, "");

    // An empty secret still gets an answer: a bare line break.
    const RunResult empty = box.run({}, {{"QUORVEL_ASKPASS", "1"}, {"QUORVEL_SSH_SECRET", ""}});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out, "\n");

    // With no secret variable at all, the answer is empty output and status 0.
    const RunResult none = box.run({"init"}, {{"QUORVEL_ASKPASS", "1"}});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_FALSE(fs::exists(box.path("quorvel.toml")));  // the command line was never looked at
}

// -c and --config work before or after the subcommand, with a space or '='. A file named this way
// is the only place looked at, so its absence is status 1 with no other places listed, unlike
// missing_default.
TEST(Cli, ConfigPathBeforeOrAfterTheSubcommand) {
    Sandbox box;
    const std::string expected = "error: could not read config: other.toml: No such file or directory\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-c", "other.toml", "list", "-t", "nas"},
             {"list", "-t", "nas", "-c", "other.toml"},
             {"list", "--config=other.toml", "-t", "nas"},
             {"--config", "other.toml", "verify"},
         }) {
        const RunResult r = box.run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, MissingDefaultConfig) {
    Sandbox box;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"verify"},
             {"list", "-t", "nas"},
             {"check"},
             {"prune"},
             {"run"},
             {"run", "--user", "u", "--backend", "rclone"},  // not ad-hoc: the flags are ignored
         }) {
        // Every command that loads the config gives the same three-place message with status 1.
        const RunResult r = box.run(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.err, missing_default(box)) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
}

TEST(Cli, LoadingErrorsEndTheCommandBeforeAnyOutput) {
    Sandbox box;
    box.write("quorvel.toml",
              "[[target]]\nname = \"nas\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\nport = \"22\"\n");
    RunResult r = box.run({"verify"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "error: invalid TOML in quorvel.toml: invalid type: string \"22\", expected u16 at line 6, column 8 — `port` "
        "takes a whole number, written without quotes\n");

    // Counting from 0, 'name = "' takes offsets 0 to 7 and caf takes 8 to 10, so the lone \xe9
    // byte sits at offset 11.
    box.write("quorvel.toml", "name = \"caf\xe9\"\n");
    r = box.run({"prune"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: could not read config: quorvel.toml: not valid UTF-8 (first invalid byte at offset 11)\n");

    // latest is a reserved target name because the destination folder already holds a link of that
    // name.
    box.write("quorvel.toml", "[[target]]\nname = \"latest\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n");
    r = box.run({"check"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "error: target name 'latest' is not allowed: it is used as a folder on the destination, so it must not "
              "contain '/', '\\' or control characters, and cannot be '.', '..' or 'latest'\n");
}

TEST(Cli, ConfigWithoutTargets) {
    Sandbox box;
    box.write("quorvel.toml", "notify = false\n");
    const std::string none =
        "error: the config has no targets — add a [[target]] block, or use the ad-hoc flags (quorvel run --help)\n";
    // Commands acting on all targets, and prune or run given a target name, all report that there
    // are no targets.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"verify"}, {"check"}, {"prune"}, {"run"}, {"prune", "-t", "nas"}, {"run", "--target", "nas"}}) {
        const RunResult r = box.run(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.err, none) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    // list with a target name reports that name as unknown instead, without the list of targets
    // that a config with targets shows.
    const RunResult list = box.run({"list", "-t", "nas"});
    EXPECT_EQ(list.code, 1);
    EXPECT_EQ(list.err, "error: no target named 'nas'\n");
}

TEST(Cli, UnknownKeysWarnOnEveryCommandThatLoadsTheFile) {
    Sandbox box;
    box.write("rclone.conf", "");
    write_sample_sources(box);
    box.write("quorvel.toml",
              "notify = false\n[[target]]\nname = \"local\"\nbackend = \"rclone\"\nhost = \"\"\n"
              "dest = \"" +
                  box.path("backups") + "\"\nsources = [\"" + box.path("src/docs") + "\"]\nexlude = [\"*.tmp\"]\n");
    const std::string warning =
        "warning: ignoring unknown key `exlude` in [[target]] 'local' (quorvel.toml, line 8) — did you mean "
        "`exclude`?\n";
    // The local target needs no host: every command does its real work, and
    // the warning leaves each exit status as it would be without it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"verify"}, {"run"}, {"run", "--dry-run"}, {"list", "-t", "local"}, {"check"}, {"prune"}}) {
        const RunResult r = box.run(args);
        EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(warning)) << args[0] << ": " << r.err;
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << args[0];  // standard error only
    }
    // A failing command still prints the warning first; the error that follows lists the targets.
    const RunResult failed = box.run({"list", "-t", "nosuch"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, warning + "error: no target named 'nosuch' (targets: local)\n");
    // `init` does not read the file.
    EXPECT_EQ(box.run({"init"}).err, "error: quorvel.toml already exists — use --force to overwrite\n");
}

TEST(Cli, AdHocFlagErrorsNeedNoConfig) {
    Sandbox box;  // no quorvel.toml: an ad-hoc run must not read it
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each mistake ends with status 1, not the usage status 2, and the first failing check decides
    // the message. With a blank source and no dest, the missing dest is named; a blank source
    // counts as no source. An ad-hoc target is called 'adhoc' in messages.
    const Case cases[] = {
        {{"run", "--host", "nas.local", "--dest", "/backups", "--source", "~/docs"},
         "error: --user is required for the ssh backend\n"},
        {{"run", "--target", "nas", "--source", "x"},
         "error: --target names a target from the config; it can't be combined with the ad-hoc --host/--dest/--source "
         "flags\n"},
        {{"run", "--source", "  "}, "error: ad-hoc run needs --dest\n"},
        {{"run", "--source", "  ", "--dest", "/d"}, "error: ad-hoc run needs at least one --source\n"},
        {{"run", "--host", "", "--dest", "/d", "--source", "/x"},
         "error: --host is required for the ssh/ftp backend\n"},
        {{"run", "--backend", "sftp", "--dest", "/d"}, "error: unknown --backend 'sftp' — use ssh, rclone or ftp\n"},
        {{"run", "--backend", "rclone", "--dest", "/d", "--source", "/x", "--crypt-salt", "s"},
         "error: target 'adhoc': crypt_salt is set but crypt_password is empty\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = box.run(c.args);
        EXPECT_EQ(r.code, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
    }
}

TEST(Init, WritesTheExampleAndRefusesToOverwrite) {
    Sandbox box;
    const RunResult first = box.run({"init"});
    EXPECT_EQ(first.code, 0) << first.err;
    // ./quorvel.toml is found only from this folder, and the output says so.
    EXPECT_EQ(first.out,
              "Wrote example config to quorvel.toml\n"
              "  note: quorvel finds this file only when it runs in this folder; put it at "
              "~/.config/quorvel/quorvel.toml to use it from anywhere (quorvel init --user writes it there)\n"
              "Edit it, then run: quorvel run --dry-run\n");
    EXPECT_EQ(first.err, "");
    // The example byte for byte, its line breaks as they are.
    const std::string example = example_config_text();
    EXPECT_EQ(box.read("quorvel.toml"), example);

    // The written file is a valid configuration: commands load it (and find
    // no target of this name, so nothing is contacted).
    const RunResult loaded = box.run({"list", "-t", "nosuch"});
    EXPECT_EQ(loaded.code, 1);
    EXPECT_EQ(loaded.err, "error: no target named 'nosuch' (targets: nas)\n");

    // An existing file is refused without --force and left exactly as it was.
    box.write("quorvel.toml", "mine");
    const RunResult second = box.run({"init"});
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "error: quorvel.toml already exists — use --force to overwrite\n");
    EXPECT_EQ(box.read("quorvel.toml"), "mine");

    // --force writes the example over it again.
    const RunResult forced = box.run({"init", "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(box.read("quorvel.toml"), example);
}

TEST(Init, WritesWhereConfigPoints) {
    Sandbox box;
    fs::create_directories(box.path("other/dir"));
    // With -c before init, the file goes to that path and nothing is written to the working
    // folder.
    const RunResult r = box.run({"-c", "other/dir/file.toml", "init"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The hint names the file again: without -c it would not be read.
    EXPECT_EQ(r.out,
              "Wrote example config to other/dir/file.toml\nEdit it, then run: quorvel -c other/dir/file.toml run "
              "--dry-run\n");
    EXPECT_EQ(box.read("other/dir/file.toml"), example_config_text());
    EXPECT_FALSE(fs::exists(box.path("quorvel.toml")));

    // Missing folders are made; a path a shell would split is quoted.
    const RunResult nested = box.run({"init", "-c", "new folder/it's/q.toml"});
    EXPECT_EQ(nested.code, 0) << nested.err;
    // In the hint the path is wrapped in single quotes, and its own quote is written as
    // close-quote, backslash-quote, open-quote.
    EXPECT_EQ(
        nested.out,
        "Wrote example config to new folder/it's/q.toml\nEdit it, then run: quorvel -c 'new folder/it'\\''s/q.toml' "
        "run --dry-run\n");
    EXPECT_EQ(box.read("new folder/it's/q.toml"), example_config_text());

    // --config after init names the same file as -c before it, so this write is refused.
    const RunResult again = box.run({"init", "--config", "other/dir/file.toml"});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "error: other/dir/file.toml already exists — use --force to overwrite\n");
}

// `init --user` writes the user's file, which every folder finds: private
// folders and file, never over an existing one, and not together with -c.
TEST(Init, UserWritesTheFileFoundFromAnyFolder) {
    Sandbox box;
    fs::create_directories(box.path("elsewhere"));
    const std::string place = box.home() + "/.config/quorvel/quorvel.toml";
    const RunResult r = box.run({"init", "--user"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote example config to " + place + "\nEdit it, then run: quorvel run --dry-run\n");
    EXPECT_EQ(box.read("home/.config/quorvel/quorvel.toml"), example_config_text());
    // The file is readable and writable by its owner only, and both folders init creates are 0700.
    EXPECT_EQ(fs::status(place).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& folder : {box.home() + "/.config", box.home() + "/.config/quorvel"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;

    // Run from another working folder, list still loads the user's file and finds the example's
    // target nas.
    const RunResult found = box.run({"list", "-t", "nosuch"}, {}, box.path("elsewhere"));
    EXPECT_EQ(found.err, "error: no target named 'nosuch' (targets: nas)\n");

    box.write("home/.config/quorvel/quorvel.toml", "mine");
    const RunResult again = box.run({"init", "--user"});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "error: " + place + " already exists — use --force to overwrite\n");
    EXPECT_EQ(box.read("home/.config/quorvel/quorvel.toml"), "mine");
    // -c together with --user is refused before anything is written, even at the -c path.
    const RunResult both = box.run({"-c", "x.toml", "init", "--user"});
    EXPECT_EQ(both.code, 1);
    EXPECT_EQ(both.err, "error: init --user writes the user's file and takes no -c\n");
    EXPECT_FALSE(fs::exists(box.path("x.toml")));

    // XDG_CONFIG_HOME moves the user's file, and the note names that place;
    // ./quorvel.toml in that very folder needs no note.
    const std::string xdg = box.path("xdg");
    // With XDG_CONFIG_HOME set, the user's file is quorvel/quorvel.toml under it.
    const RunResult moved = box.run({"init", "--user"}, {{"XDG_CONFIG_HOME", xdg}});
    EXPECT_EQ(moved.code, 0) << moved.err;
    EXPECT_EQ(box.read("xdg/quorvel/quorvel.toml"), example_config_text());
    // A plain init from another folder writes ./quorvel.toml there, and its note points to the XDG
    // place.
    const RunResult here = box.run({"init"}, {{"XDG_CONFIG_HOME", xdg}}, box.path("elsewhere"));
    EXPECT_EQ(here.code, 0) << here.err;
    EXPECT_NE(here.out.find("; put it at " + xdg + "/quorvel/quorvel.toml to use it from anywhere"), std::string::npos)
        << here.out;
    // The next init, run inside that folder, writes this same file, so it is removed first;
    // otherwise init would refuse it as existing.
    fs::remove(xdg + "/quorvel/quorvel.toml");
    const RunResult inside = box.run({"init"}, {{"XDG_CONFIG_HOME", xdg}}, xdg + "/quorvel");
    EXPECT_EQ(inside.code, 0) << inside.err;
    EXPECT_EQ(inside.out, "Wrote example config to quorvel.toml\nEdit it, then run: quorvel run --dry-run\n");
}

TEST(Init, WriteFailures) {
    Sandbox box;
    fs::create_directories(box.path("afolder"));
    // A folder at the config path counts as an existing file.
    const RunResult folder = box.run({"init", "-c", "afolder"});
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.err, "error: afolder already exists — use --force to overwrite\n");

    // --force gets past that check, but the write itself fails with the system's reason: status 1
    // and no output.
    const RunResult forced = box.run({"init", "--force", "-c", "afolder"});
    EXPECT_EQ(forced.code, 1);
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(forced.err, "error: could not write afolder: Is a directory\n");

    box.write("afile", "x");
    // A file in the middle of the path stops the missing folders from being made, and the system's
    // 'Not a directory' is reported.
    const RunResult below_file = box.run({"init", "-c", "afile/sub/quorvel.toml"});
    EXPECT_EQ(below_file.code, 1);
    EXPECT_EQ(below_file.err, "error: could not write afile/sub/quorvel.toml: Not a directory\n");
}

TEST(Init, TheFileIsReadableByItsOwnerOnly) {
    // It is where passwords go: mode 0600 whatever the umask, also when an
    // existing file is overwritten.
    Sandbox box;
    ASSERT_EQ(box.run({"init"}).code, 0);
    // Masking with perms::all keeps only the nine permission bits, so set-id and sticky bits stay
    // out of the comparison.
    EXPECT_EQ(fs::status(box.path("quorvel.toml")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Widening the file to 0777 first lets the next check show that --force sets the mode as well
    // as the content.
    fs::permissions(box.path("quorvel.toml"), fs::perms::all);
    ASSERT_EQ(box.run({"init", "--force"}).code, 0);
    EXPECT_EQ(fs::status(box.path("quorvel.toml")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
