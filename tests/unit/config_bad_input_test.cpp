// Hostile or broken configuration files: every one ends in a documented error
// (or a plain empty configuration), never in a crash or a hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/config.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// Fifty mebibytes, 52,428,800 bytes; a tenth of it (5,242,880) sizes the "5 MB" rows and the whole
// of it sizes the huge files.
constexpr std::size_t k_big = 50u * 1024u * 1024u;

using quorvel::test::TempFolder;

// Deterministic bytes: a small linear congruential generator.
std::string noise(std::size_t size, const std::function<char(std::uint32_t)>& pick) {
    // Builds the string one byte at a time, each from pick, so the caller chooses the alphabet
    // (all 256 values, printable text, punctuation) while the sequence stays the same from run to
    // run.
    std::string out(size, '\0');
    // A fixed seed means a failing input can be rebuilt byte for byte.
    std::uint32_t state = 12345;
    for (auto& c : out) {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus, so no explicit
        // mask is needed.
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator with a power-of-two modulus repeat with short periods, so
        // the lowest 8 bits are dropped and pick sees the upper 24.
        c = pick(state >> 8);
    }
    return out;
}

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    // One reservation up front lets the million-part keys and the 5 MB repeats be built without
    // the string growing over and over.
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Loads means success. ReadError and TomlError are failures whose message is a fixed prefix plus
// the path, with exactly one cause. Invalid is a failure that is checked against its whole chain.
enum class Outcome { Loads, ReadError, TomlError, Invalid };

// One table row: a label shown on failure, a generator so that big inputs are built only when
// their row runs, the expected outcome, and the text to look for.
struct Case {
    const char* what;
    std::function<std::string()> contents;
    Outcome outcome;
    // Unused for Loads, matched as a substring for the two reader outcomes, and compared whole for
    // Invalid.
    std::string cause;  // a part of the first cause (or of the message for Invalid)
};

// Loads each case's contents from a file and compares the outcome.
template <std::size_t N>
void expect_outcomes(const Case (&cases)[N]) {
    // All rows share one folder and overwrite the same bad.toml, so every expected message names
    // the same path.
    TempFolder tmp{"config"};
    for (const auto& c : cases) {
        // All rows share one loop, so each failure is labelled with its row's name.
        SCOPED_TRACE(c.what);
        const std::string path = tmp.write("bad.toml", c.contents());
        auto loaded = config::load_config(path);
        switch (c.outcome) {
            case Outcome::Loads:
                // The streamed chain is evaluated only if the expectation fails, so error() is
                // never called on a successful result.
                EXPECT_TRUE(loaded) << loaded.error().chain();
                break;
            case Outcome::ReadError:
            case Outcome::TomlError: {
                // An ASSERT here leaves expect_outcomes entirely, so the rows after a wrongly
                // loaded one are not run; the error() calls below need a failed result.
                ASSERT_FALSE(loaded);
                const std::string prefix =
                    c.outcome == Outcome::ReadError ? "could not read config: " : "invalid TOML in ";
                // The message only names the file, e.g. "invalid TOML in <folder>/bad.toml"; the
                // detail lives in the single cause.
                EXPECT_EQ(loaded.error().message(), prefix + path);
                ASSERT_EQ(loaded.error().causes().size(), 1u);
                // This is a substring match, because details such as the column differ from input
                // to input; each row gives only the part that stays stable.
                EXPECT_NE(loaded.error().causes()[0].find(c.cause), std::string::npos) << loaded.error().causes()[0];
                break;
            }
            case Outcome::Invalid:
                ASSERT_FALSE(loaded);
                // Validation failures carry no added context, so the whole chain is the
                // validator's own text.
                EXPECT_EQ(loaded.error().chain(), c.cause);
                break;
        }
    }
}

}  // namespace

TEST(ConfigBadInput, EndsInADocumentedError) {
    const std::string target = "[[target]]\nname = \"n\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
    const Case cases[] = {
        {"empty", [] { return std::string(); }, Outcome::Loads, ""},
        {"only white space", [] { return std::string(" \t\r\n\n  \n"); }, Outcome::Loads, ""},
        {"all byte values", [] { return noise(4096, [](std::uint32_t r) { return static_cast<char>(r & 0xFF); }); },
         Outcome::ReadError, "not valid UTF-8"},
        {"Latin-1 text", [] { return std::string("name = \"caf\xe9\"\n"); }, Outcome::ReadError,
         "not valid UTF-8 (first invalid byte at offset 11)"},
        {"encoded surrogate", [] { return std::string("a = \"\xed\xa0\x80\"\n"); }, Outcome::ReadError,
         "not valid UTF-8"},
        {"overlong slash", [] { return std::string("a = \"\xc0\xaf\"\n"); }, Outcome::ReadError, "not valid UTF-8"},
        {"NUL and control bytes", [] { return std::string("notify = true\n\0\x01\x02", 17); }, Outcome::TomlError,
         "at line 2, column 1"},
        {"5 MB string in an unlisted key", [] { return "blob = \"" + std::string(k_big / 10, 'x') + "\"\n"; },
         Outcome::Loads, ""},
        {"5 MB of one repeated key", [] { return repeat("notify = true\n", k_big / 140); }, Outcome::TomlError,
         "at line 2, column "},
        {"unterminated multi-line string", [] { return std::string("a = \"\"\"never closed\n\n"); }, Outcome::TomlError,
         "at line "},
        {"deeply nested arrays", [] { return "a = " + std::string(1000000, '[') + std::string(1000000, ']'); },
         Outcome::TomlError, "at line 1, column "},
        {"deeply nested inline tables", [] { return "a = " + repeat("{b=", 100000) + "1" + std::string(100000, '}'); },
         Outcome::TomlError, "at line 1, column "},
        {"dotted key of a million parts", [] { return "a" + repeat(".a", 1000000) + " = 1\n"; }, Outcome::TomlError,
         "tables or arrays nested more than 256 levels deep at line 1, column 1"},
        {"table header of a million parts", [] { return "x = 1\n[a" + repeat(".a", 1000000) + "]\n"; },
         Outcome::TomlError, "tables or arrays nested more than 256 levels deep at line 2, column 1"},
        {"array-of-tables header of a million parts", [] { return "[[a" + repeat(" . 'a'", 1000000) + "]]\n"; },
         Outcome::TomlError, "tables or arrays nested more than 256 levels deep at line 1, column 1"},
        {"long dotted keys inside nested inline tables",
         [] {
             // Two hundred inline tables, each opened by a 201-part dotted key, all on one line;
             // so the expected cause leaves the column open.
             return "x = " + repeat("{" + std::string("k") + repeat(".k", 200) + " = ", 200) + "1" +
                    std::string(200, '}') + "\n";
         },
         Outcome::TomlError, "tables or arrays nested more than 256 levels deep at line 1, column "},
        {"long dotted key under a deep header",
         [] { return "[t" + repeat(".t", 100) + "]\n# comment\n\"q\"" + repeat(".q", 100) + " = 1\n"; },
         Outcome::TomlError, "tables or arrays nested more than 256 levels deep at line 3, column 1"},
        {"moderate nesting is fine",
         [] { return "[a" + repeat(".a", 60) + "]\nb" + repeat(".b", 60) + " = [[[1]]]\n"; }, Outcome::Loads, ""},
        {"many targets",
         [&] {
             // 20,000 distinct names, t0 to t19999: a large but valid document must load, and not
             // only hostile ones must fail.
             std::string s;
             for (int i = 0; i < 20000; ++i)
                 s += "[[target]]\nname = \"t" + std::to_string(i) +
                      "\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
             return s;
         },
         Outcome::Loads, ""},
        {"many targets with a duplicate at the end",
         [&] {
             std::string s;
             // For the last index, 19999 % 19999 gives t0 again, so the first and last targets
             // share the name t0 and no other name repeats.
             for (int i = 0; i < 20000; ++i)
                 s += "[[target]]\nname = \"t" + std::to_string(i % 19999) +
                      "\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
             return s;
         },
         Outcome::Invalid, "multiple targets share the name 't0'"},
    };
    // Everything in this test stays at 5 MB or below; the 50 MB inputs are in the test that
    // follows.
    expect_outcomes(cases);
}

// Files far larger than any configuration: slow to build and parse, so the
// quick local loop leaves them out (they carry the label "slow").
TEST(ConfigBadInput, HugeFilesEndInADocumentedError) {
    const Case cases[] = {
        {"50 MB of random bytes",
         [] { return noise(k_big, [](std::uint32_t r) { return static_cast<char>(r & 0xFF); }); }, Outcome::ReadError,
         "not valid UTF-8"},
        {"50 MB of random printable text",
         [] { return noise(k_big, [](std::uint32_t r) { return static_cast<char>(' ' + r % 95); }); },
         Outcome::TomlError, "at line 1, column "},
        {"50 MB of TOML punctuation",
         [] { return noise(k_big, [](std::uint32_t r) { return "[]{}=.,\"'#\n a1"[r % 15]; }); }, Outcome::TomlError,
         "at line "},
    };
    expect_outcomes(cases);
}

TEST(ConfigBadInput, WrongTypesEverywhere) {
    // Every listed key of every table, given a value of the wrong type.
    const std::string head = "[[target]]\nname = \"n\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
    // Every row must fail as a type error. Rows that start with head carry a complete target, so
    // the appended key is the only fault in them.
    const std::pair<std::string, std::string> cases[] = {
        {"notify = 1\n", "expected a boolean"},
        {"target = 1\n", "expected a sequence"},
        {"target = [[1]]\n", "expected struct Target"},
        {"schedule = {}\n", "expected a sequence"},
        {"[[target]]\nname = 1\n", "expected a string"},
        {"[[target]]\nname = \"n\"\nhost = []\n", "expected a string"},
        {head + "backend = true\n", "expected one of `ssh`, `rclone`, `ftp`"},
        {head + "user = {}\n", "expected a string"},
        {head + "port = true\n", "expected u16"},
        {head + "key = 1.0\n", "expected a string"},
        {head + "password = 07:00:00\n", "expected a string"},
        {head + "strict_host_key = 1\n", "expected a boolean"},
        {head + "exclude = [[\"x\"]]\n", "expected a string"},
        {head + "vpn = 1\n", "expected a string"},
        {head + "healthcheck = 1\n", "expected a string"},
        {head + "bwlimit = 2\n", "expected a string"},
        {head + "crypt_password = false\n", "expected a string"},
        {head + "crypt_salt = 0\n", "expected a string"},
        {head + "retention = []\n", "expected struct Retention"},
        {head + "[target.retention]\nkeep_last = \"7\"\n", "expected u32"},
        {head + "[target.retention]\nkeep_weekly = 1.5\n", "expected u32"},
        {"[[schedule]]\nname = 1\n", "expected a string"},
        {"[[schedule]]\nname = \"s\"\ntarget = \"t\"\nfrequency = 1\n", "expected one of `hourly`, `daily`, `weekly`"},
        {"[[schedule]]\nname = \"s\"\ntarget = \"t\"\nfrequency = \"daily\"\nweekday = \"mon\"\n", "expected u8"},
        {"[[schedule]]\nname = \"s\"\ntarget = \"t\"\nfrequency = \"daily\"\nenabled = \"yes\"\n",
         "expected a boolean"},
    };
    TempFolder tmp{"config"};
    // Each row overwrites the same types.toml.
    for (const auto& [toml, expected] : cases) {
        const std::string path = tmp.write("types.toml", toml);
        auto loaded = config::load_config(path);
        // There is no SCOPED_TRACE here, so the TOML text is streamed to name the failing row.
        ASSERT_FALSE(loaded) << toml;
        EXPECT_EQ(loaded.error().message(), "invalid TOML in " + path);
        ASSERT_EQ(loaded.error().causes().size(), 1u);
        const std::string& cause = loaded.error().causes()[0];
        EXPECT_TRUE(cause.starts_with("invalid type: ")) << cause;
        // Requiring " at line " right after the expected type checks that a position follows it,
        // not just that the words appear somewhere.
        EXPECT_NE(cause.find(expected + " at line "), std::string::npos) << toml << " -> " << cause;
    }
}

TEST(ConfigLoad, ReadErrorsCarryTheSystemError) {
    TempFolder tmp{"config"};
    // This path is never created in the fresh folder.
    auto missing = config::load_config(tmp.root() + "/nope.toml");
    ASSERT_FALSE(missing);
    // The chain joins the message and the system's error text with ": ".
    EXPECT_EQ(missing.error().chain(),
              "could not read config: " + tmp.root() + "/nope.toml: No such file or directory");

    // Passing the folder itself fails at the reading stage, not in the TOML reader.
    auto folder = config::load_config(tmp.root());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().chain(), "could not read config: " + tmp.root() + ": Is a directory");
}

TEST(ConfigLoad, ParsesThenValidatesUnchanged) {
    TempFolder tmp{"config"};
    // A quoted port is a type error, so it gets the file context and the key's hint.
    const std::string port = tmp.write("port.toml",
                                       "[[target]]\nname = \"n\"\nhost = \"h\"\ndest = \"d\"\n"
                                       "sources = [\"/x\"]\nport = \"22\"\n");
    auto bad_type = config::load_config(port);
    ASSERT_FALSE(bad_type);
    EXPECT_EQ(bad_type.error().chain(), "invalid TOML in " + port +
                                            ": invalid type: string \"22\", expected u16 at line 6, column 8 — `port` "
                                            "takes a whole number, written without quotes");

    // A name made only of spaces parses but fails validation.
    const std::string blank = tmp.write("blank.toml",
                                        "[[target]]\nname = \"  \"\nhost = \"h\"\ndest = \"d\"\n"
                                        "sources = [\"/x\"]\n");
    auto invalid = config::load_config(blank);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().chain(), "a target is missing 'name'");  // no context added
    // Validation errors stand alone, with no causes beneath them.
    EXPECT_TRUE(invalid.error().causes().empty());

    // Tildes in host, key and sources must come back exactly as written.
    const std::string good = tmp.write("good.toml",
                                       "notify = false\n[[target]]\nname = \"n\"\nhost = \"~h\"\n"
                                       "key = \"~/k\"\ndest = \"d\"\nsources = [\"~/x\"]\n");
    auto loaded = config::load_config(good);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->target[0].key, std::optional<std::string>("~/k"));  // nothing is expanded
    EXPECT_EQ(loaded->target[0].sources[0], "~/x");
}
