// Secrets given by a file or a command instead of in the file itself: the
// keys and their rules, the trailing line break, and reading them with real
// files and real child processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/secrets.hpp"

using namespace quorvel;
using config::Backend;
using config::Target;

namespace {

namespace fs = std::filesystem;

const std::string k_ssh = "[[target]]\nname = \"nas\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
const std::string k_rclone =
    "[[target]]\nname = \"cloud\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"d\"\nsources = [\"/x\"]\n";

// "" when the text parses and validates, else the message.
std::string verdict(const std::string& toml) {
    // Parsing runs first and validation only on what parses, so wrong TOML types come back from
    // the parser with a line and column, while broken rules come back from validate_config as a
    // target message.
    auto parsed = config::parse_config(toml);
    if (!parsed) return parsed.error().chain();
    auto valid = config::validate_config(*parsed);
    return valid ? "" : valid.error().chain();
}

// Built directly rather than parsed, with the backend left at its default. Each test switches the
// backend itself when the secret under test is only used by another backend.
Target ssh_target() {
    Target t;
    t.name = "nas";
    t.host = "h";
    t.dest = "d";
    t.sources = {"/x"};
    return t;
}

class SecretFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests do not share files. The remove_all
        // clears anything left by an earlier failed run, since TearDown keeps the folder when a
        // test fails.
        dir_ = fs::path(::testing::TempDir()) /
               ("quorvel-secrets-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Keeping the folder on failure leaves the secret files in place to inspect; the next
        // SetUp of the same test deletes them.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Writes contents to a file in the test folder and returns its full path. The default mode
    // 0600 is owner-only, which the resolver accepts without a warning.
    [[nodiscard]] std::string file(const std::string& name, const std::string& contents, int mode = 0600) const {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps "\r\n" byte for byte, so the line-break stripping is what gets tested.
        // The temporary stream is closed at the end of this statement, before chmod runs.
        std::ofstream(path, std::ios::binary) << contents;
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        return path;
    }

    // The target resolved, with the warnings it gave.
    static Result<Target> resolve(const Target& t, std::vector<std::string>& warnings) {
        // The callback pushes each warning line into the caller's vector. The lambda holds that
        // vector by reference, so it is only used during this call.
        return config::resolve_secrets(t, [&](const std::string& line) { warnings.push_back(line); });
    }

    fs::path dir_;
};

}  // namespace

TEST(ConfigSecrets, WaysOfGivingASecret) {
    const std::string ftp =
        "[[target]]\nname = \"site\"\nbackend = \"ftp\"\nhost = \"h\"\ndest = \"d\"\n"
        "sources = [\"/x\"]\n";
    // Shared tail of every "two ways for one secret" message, after the two key names and the
    // secret they give.
    const std::string both = " — keep only one of them";
    // The cases append this to the base name of the secret, so "password" + program reads
    // "password_command must be an array…". An empty array, an empty program name and a program of
    // one space all get this message.
    const std::string program =
        "_command must be an array of the program and its arguments, like [\"pass\", \"show\", \"backup\"]";
    // Each pair holds a TOML text and the verdict it must get, where "" means it parses and
    // validates. An empty password, as in the third case, counts as not given, so adding
    // password_file to it is not a conflict.
    const std::pair<std::string, std::string> cases[] = {
        // One way each: fine, on the backends that use the secret.
        {k_ssh + "password_file = \"~/.nas-password\"\n", ""},
        {k_ssh + "password_command = [\"pass\", \"show\", \"nas\"]\n", ""},
        {k_ssh + "password = \"\"\npassword_file = \"pw\"\n", ""},  // an empty password gives nothing
        {ftp + "password_command = [\"secret-tool\", \"lookup\", \"ftp\", \"site\"]\n"
               "crypt_password_command = [\"pass\", \"c\"]\ncrypt_salt_file = \"salt\"\n",
         ""},
        {k_rclone + "crypt_password_file = \"c\"\ncrypt_salt = \"s\"\n", ""},
        {k_rclone + "crypt_password = \"c\"\ncrypt_salt_command = [\"pass\", \"s\"]\n", ""},
        // Two ways for one secret, named in the order of the keys.
        {k_ssh + "password = \"pw\"\npassword_file = \"f\"\n",
         "target 'nas': password and password_file both give the password" + both},
        {k_ssh + "password_command = [\"x\"]\npassword = \"pw\"\n",
         "target 'nas': password and password_command both give the password" + both},
        {k_ssh + "password_file = \"f\"\npassword_command = [\"x\"]\n",
         "target 'nas': password_file and password_command both give the password" + both},
        {k_rclone + "crypt_password = \"c\"\ncrypt_password_command = [\"x\"]\n",
         "target 'cloud': crypt_password and crypt_password_command both give the crypt_password" + both},
        {k_rclone + "crypt_password = \"c\"\ncrypt_salt_file = \"f\"\ncrypt_salt_command = [\"x\"]\n",
         "target 'cloud': crypt_salt_file and crypt_salt_command both give the crypt_salt" + both},
        // Wrong types and empty values.
        {k_ssh + "password_command = \"pass show nas\"\n",
         "invalid type: string \"pass show nas\", expected a sequence at line 6, column 20 — `password_command` takes "
         "the program and each argument as a list: [\"program\", \"argument\", …]"},
        {k_ssh + "password_command = [\"pass\", 1]\n",
         "invalid type: integer `1`, expected a string at line 6, column 29"},
        {k_ssh + "password_file = [\"f\"]\n", "invalid type: sequence, expected a string at line 6, column 17"},
        {k_ssh + "password_command = []\n", "target 'nas': password" + program},
        {k_rclone + "crypt_password_command = [\"\", \"x\"]\n", "target 'cloud': crypt_password" + program},
        {k_rclone + "crypt_password = \"c\"\ncrypt_salt_command = [\" \"]\n", "target 'cloud': crypt_salt" + program},
        {k_ssh + "password_file = \"\"\n", "target 'nas': password_file must name a file"},
        {k_rclone + "crypt_password_file = \" \"\n", "target 'cloud': crypt_password_file must name a file"},
        // The encryption rules hold for every way of giving its secrets.
        {k_ssh + "crypt_password_file = \"c\"\n",
         "target 'nas': destination encryption needs the rclone or ftp backend — the ssh/rsync backend can't "
         "encrypt at rest"},
        {k_ssh + "crypt_password_command = [\"pass\", \"c\"]\n",
         "target 'nas': destination encryption needs the rclone or ftp backend — the ssh/rsync backend can't "
         "encrypt at rest"},
        {k_rclone + "crypt_salt_file = \"s\"\n", "target 'cloud': crypt_salt_file is set but crypt_password is empty"},
        {k_rclone + "crypt_salt_command = [\"s\"]\n",
         "target 'cloud': crypt_salt_command is set but crypt_password is empty"},
    };
    // On a mismatch the TOML text is printed, so the failing case can be found in the table.
    for (const auto& [toml, message] : cases) EXPECT_EQ(verdict(toml), message) << toml;
}

// The whole target goes through the parser that also notes unknown keys, without validation. An
// empty salt command is therefore accepted here even though validate_config would refuse it.
TEST(ConfigSecrets, TheSixKeysAreKnownAndMapped) {
    auto parsed = config::parse_config_noting_unknown_keys(
        k_rclone +
        "password_file = \"p\"\npassword_command = [\"a\"]\ncrypt_password_file = \"~/c\"\n"
        "crypt_password_command = [\"pass\", \"show\", \"x y\"]\ncrypt_salt_file = \"s\"\ncrypt_salt_command = []\n"
        "crypt_salt_comand = [\"x\"]\n");
    ASSERT_TRUE(parsed) << parsed.error().chain();
    const Target& t = parsed->config.target.at(0);
    // Each of the six keys lands in the file or command slot of its own source. "~/c" is stored as
    // written; home expansion happens only when the secret is read.
    EXPECT_EQ(t.password_source.file, std::optional<std::string>("p"));
    EXPECT_EQ(t.password_source.command, std::optional<std::vector<std::string>>({"a"}));
    EXPECT_EQ(t.crypt_password_source.file, std::optional<std::string>("~/c"));
    EXPECT_EQ(t.crypt_password_source.command, std::optional<std::vector<std::string>>({"pass", "show", "x y"}));
    EXPECT_EQ(t.crypt_salt_source.file, std::optional<std::string>("s"));
    // An empty array stays a present but empty command, which is different from an absent one.
    // Validation needs that difference to refuse the empty array instead of ignoring it.
    EXPECT_EQ(t.crypt_salt_source.command, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    // encrypted() is true although crypt_password itself is unset, so a crypt password given by
    // file or command counts.
    EXPECT_TRUE(t.encrypted());
    // The misspelt crypt_salt_comand is the only unknown key. Its nearest known key is the one
    // spelt with two m's.
    ASSERT_EQ(parsed->unknown_keys.size(), 1u);
    EXPECT_EQ(parsed->unknown_keys[0].closest, std::optional<std::string>("crypt_salt_command"));
}

// Exactly one "\n" or "\r\n" is removed from the end and nothing else. For example, "pw\n\n" keeps
// its first break and gives "pw\n". A lone "\r" or a "\n\r" ending is kept, and surrounding spaces
// are kept.
TEST(ConfigSecrets, OneTrailingLineBreakIsDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"pw", "pw"},     {"pw\n", "pw"},       {"pw\r\n", "pw"},   {"pw\n\n", "pw\n"}, {"pw\r\n\r\n", "pw\r\n"},
        {"pw\r", "pw\r"}, {"pw\n\r", "pw\n\r"}, {" pw \n", " pw "}, {"\n", ""},         {"\r\n", ""},
        {"", ""},         {"a\nb\n", "a\nb"},
    };
    // The input text is printed on failure, so an invisible line break can be spotted.
    for (const auto& [text, secret] : cases) EXPECT_EQ(config::without_trailing_line_break(text), secret) << text;
}

TEST_F(SecretFiles, ReadsEachSecretOnceAndClearsItsSource) {
    Target t = ssh_target();
    t.backend = Backend::Ftp;
    // The file ends in "\r\n", and only that break is dropped, which gives "file secret".
    t.password_source.file = file("pw", "file secret\r\n");
    // "%s\\n" reaches printf as %s\n, so the command prints the secret followed by one newline.
    t.crypt_password_source.command = {"printf", "%s\\n", "command secret"};
    // The shell prints the salt and two newlines. One is dropped, so the resolved salt keeps a
    // single "\n".
    t.crypt_salt_source.command = {"sh", "-c", "printf 'salt\\n\\n'"};
    std::vector<std::string> warnings;
    auto r = resolve(t, warnings);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->password, "file secret");
    EXPECT_EQ(r->crypt_password, "command secret");
    EXPECT_EQ(r->crypt_salt, "salt\n");
    // With every secret read, nothing is left pending for the target.
    EXPECT_FALSE(r->secrets_pending());
    EXPECT_TRUE(r->encrypted());
    // The password file has mode 0600 and both commands succeed, so no warning is expected.
    EXPECT_TRUE(warnings.empty());

    // An rclone remote has its own login: its password command never runs.
    Target remote = ssh_target();
    remote.backend = Backend::Rclone;
    // If the password command ran, it would create the marker file "ran" in the test folder; its
    // absence at 178 proves it did not run.
    remote.password_source.command = {"sh", "-c", "touch '" + (dir_ / "ran").string() + "'"};
    auto unused = resolve(remote, warnings);
    ASSERT_TRUE(unused) << unused.error().chain();
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    EXPECT_FALSE(unused->secrets_pending());
    // The unused password stays empty instead of being filled from the command.
    EXPECT_EQ(unused->password, "");
}

TEST_F(SecretFiles, FileReadableByOthersWarnsAndHomeIsExpanded) {
    // Mode 0640 lets the group read the file. That is still read, but with a warning naming the
    // file and the chmod that would stop it.
    const std::string path = file("pw", "secret\n", 0640);
    Target t = ssh_target();
    t.password_source.file = path;
    std::vector<std::string> warnings;
    auto r = resolve(t, warnings);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->password, "secret");
    // The warning starts with two spaces and names the path twice: once as the problem and once in
    // the chmod advice.
    EXPECT_EQ(warnings, (std::vector<std::string>{"  warning: password_file " + path +
                                                  " can be read by its group or others — chmod 600 " + path}));

    const char* home = std::getenv("HOME");
    // The old HOME is saved before it is pointed at the test folder, so that "~/pw" expands to the
    // same file written above.
    const std::string saved = home ? home : "";
    ::setenv("HOME", dir_.c_str(), 1);
    t.password_source.file = "~/pw";
    warnings.clear();
    r = resolve(t, warnings);
    ::setenv("HOME", saved.c_str(), 1);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->password, "secret");
    // The expanded path still points at the 0640 file, so the same single warning comes back.
    EXPECT_EQ(warnings.size(), 1u);
}

// A secret written in the configuration file itself is as exposed as the
// file: the same warning as for a readable password_file, once per load.
TEST_F(SecretFiles, ConfigHoldingASecretThatOthersCanReadWarns) {
    // An ftp target with a user, so that one configuration can hold clear-text secrets in two
    // targets.
    const std::string ftp =
        "[[target]]\nname = \"f\"\nbackend = \"ftp\"\nhost = \"h\"\nuser = \"u\"\ndest = \"d\"\n"
        "sources = [\"/x\"]\n";
    const struct {
        const char* what;
        std::string toml;
        int mode;
        std::string keys;  // "" for no warning
    } cases[] = {
        {"password, group can read", k_ssh + "password = \"pw\"\n", 0640, "password"},
        {"all three over two targets, others can read",
         k_ssh + "password = \"pw\"\n" + ftp + "crypt_password = \"c\"\ncrypt_salt = \"s\"\n", 0604,
         "password, crypt_password and crypt_salt"},
        {"crypt_salt only", ftp + "crypt_password_file = \"/x\"\ncrypt_salt = \"s\"\n", 0644, "crypt_salt"},
        {"owner only", k_ssh + "password = \"pw\"\n", 0600, ""},
        {"no secret in the file", k_ssh + "password_file = \"/x\"\n", 0644, ""},
    };
    for (const auto& c : cases) {
        // The same file name is rewritten for every case. file() truncates it and applies the
        // case's mode each time.
        const std::string path = file("quorvel.toml", c.toml, c.mode);
        std::vector<std::string> warnings;
        // load_config reads from disk, so it can check the mode of the configuration file itself.
        auto loaded = config::load_config(path, [&](const std::string& line) { warnings.push_back(line); });
        ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().chain();
        std::vector<std::string> expected;
        // The expected keys come joined in one line, with "and" before the last. A readable file
        // without any clear-text secret, like the last case, gives no warning at all.
        if (!c.keys.empty()) {
            expected.push_back("  warning: config " + path + " holds " + c.keys +
                               " in clear text and can be read by its group or others — chmod 600 " + path);
        }
        EXPECT_EQ(warnings, expected) << c.what;
    }
}

TEST_F(SecretFiles, FailuresNameTheWayAndNeverTheSecret) {
    const std::string missing = (dir_ / "missing").string();
    // A file holding only "\n" is empty once its one line break is dropped, so it fails as empty
    // rather than giving an empty secret.
    const std::string empty = file("empty", "\n");
    struct Case {
        config::SecretSource source;
        std::string error;
    };
    // Each command is shown in backquotes, with the argument that holds spaces in single quotes.
    // The third case prints "half-secret" on stdout, and the message keeps only the stderr text.
    // SIGTERM kills the shell in the fourth case, which is reported as exit 143, 128 plus the
    // signal number 15.
    const Case cases[] = {
        {{missing, {}}, "could not read crypt_password_file " + missing + ": No such file or directory"},
        {{empty, {}}, "crypt_password_file " + empty + " is empty"},
        {{{}, std::vector<std::string>{"sh", "-c", "echo half-secret; echo store is locked >&2; exit 1"}},
         "crypt_password_command `sh -c 'echo half-secret; echo store is locked >&2; exit 1'` failed (exit 1): "
         "store is locked"},
        {{{}, std::vector<std::string>{"sh", "-c", "kill -TERM $$"}},
         "crypt_password_command `sh -c 'kill -TERM $$'` failed (exit 143)"},
        {{{}, std::vector<std::string>{"true"}}, "crypt_password_command `true` printed nothing"},
        {{{}, std::vector<std::string>{"quorvel-no-such-store"}},
         "crypt_password_command `quorvel-no-such-store` could not start: No such file or directory"},
    };
    for (const auto& c : cases) {
        Target t = ssh_target();
        // The crypt password is used on the rclone backend, so its source is read and its failure
        // is reported.
        t.backend = Backend::Rclone;
        t.crypt_password_source = c.source;
        std::vector<std::string> warnings;
        auto r = resolve(t, warnings);
        // If resolving succeeds when it should not, the message it was expected to fail with is
        // printed.
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().chain(), c.error);
    }
}
