// The pass in front of the TOML reader: valid documents go through untouched,
// the inputs the reader mishandles are refused with a position.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "config/syntax_check.hpp"

using namespace quorvel;

TEST(ConfigSyntax, ValidDocumentsPassUnchanged) {
    // Every document here is legal TOML that the pass must leave alone: a byte-order mark, CRLF
    // endings, non-ASCII text inside strings and comments, quoted and dotted keys, and bare keys
    // such as 0x1p3 or true that only look like values.
    const std::string documents[] = {
        "",
        "\xEF\xBB\xBFnotify = true\n",  // byte-order mark
        "notify = true\r\n# café — ✓ in a comment\r\n",
        "a = \"é ✓ \\\" # not a comment\" # é\nb = 'lit\\eral é'\n",
        "a = \"\"\"multi\n  line \"quoted\" é\"\"\"\nb = '''raw\n ''' \nc = \"\"\"two quotes at the end\"\"\"\"\"\n",
        "a = \"\"\"line ending \\\n    backslash\"\"\"\n",
        "\"quoted é\" = 1\n'lit' = 2\n\"a\".'b' . c = 3\n",
        "[ t . \"é\" ]\nx = 1\n[[ arr ]]\ny = 2\n[[arr]]\n",
        "0x1p3 = 1\n1.5 = 2\ntrue = 3\n",  // bare keys that look like values
        "n = [1, 2.5, -3, +4, 1e6, inf, -nan, 0x1F, 0o7, 0b1, 1_000]\n",
        "d = [1979-05-27, 07:32, 1979-05-27T07:32:00Z, 1979-05-27 07:32:00.5-07:00]\n",
        "t = 1979-05-27 07:32:00 # date and time apart\n",
        "i = { a = 1, b.c = [ {x = 1}, {y = [[]]} ], }\n",
        "i = {\n  a = 1, # comment inside\n  b = \"x\",\n}\n",
        "a = [\n  1,\n  # comment\n  2,\n]\n",
        "e = \"\\e\\x41\\u00e9\\U0001F600\"\n",
        "[a.b.c.d.e.f.g.h]\nx.y.z = [[[[[[1]]]]]]\n",
    };
    for (const auto& doc : documents) {
        auto checked = config::check_toml_syntax(doc);
        // An error from the pass itself fails at once, with its message.
        ASSERT_TRUE(checked) << doc << " -> " << checked.error().message;
        // For each of these documents the optional stays empty, meaning the pass found nothing to
        // refuse.
        EXPECT_FALSE(checked->has_value()) << doc;
        // Passing the check is not enough: the full reader must also accept each document.
        auto parsed = config::parse_config(doc);
        EXPECT_TRUE(parsed) << doc << " -> " << parsed.error().chain();
    }
}

TEST(ConfigSyntax, RefusesWhatTheReaderMishandles) {
    struct Case {
        std::string toml;
        std::string error;
    };
    // Columns count characters, not bytes. In "ké" the é sits at column 2 although it starts at
    // byte 3, and "a = \"x\" é" puts it at column 9. Characters that cannot be shown, such as NUL
    // and DEL, are named by their code point.
    const Case cases[] = {
        {"é = 1\n", "invalid character 'é' in a bare key (quote the key to use it) at line 1, column 1"},
        {"x = 1\nké = 1\n", "invalid character 'é' in a bare key (quote the key to use it) at line 2, column 2"},
        {"a+b = 1\n", "invalid character '+' in a bare key (quote the key to use it) at line 1, column 2"},
        {"[é]\n", "invalid character 'é' in a bare key (quote the key to use it) at line 1, column 2"},
        {"a = é\n", "unexpected character 'é' outside a quoted string or comment at line 1, column 5"},
        {"a = 1é\n", "unexpected character 'é' outside a quoted string or comment at line 1, column 6"},
        {"a = 5{'é\n", "unexpected character 'é' outside a quoted string or comment at line 1, column 8"},
        {"a = \"x\" é\n", "unexpected character 'é' outside a quoted string or comment at line 1, column 9"},
        {"a = [1, é]\n", "unexpected character 'é' outside a quoted string or comment at line 1, column 9"},
        {"[\"a\"é]\n", "unexpected character 'é' outside a quoted string or comment at line 1, column 5"},
        {"a =\u00A01\n", "unexpected character '\u00A0' outside a quoted string or comment at line 1, column 4"},
        {"a = 1\n\u3000b = 2\n",
         "invalid character '\u3000' in a bare key (quote the key to use it) at line 2, column 1"},
        {"a = \"\"\"\\é\"\"\"\n", "invalid escape sequence '\\é' at line 1, column 8"},
        {"a = 0x1p3\n", "hexadecimal floating-point numbers are not allowed at line 1, column 5"},
        {"a = [-0x1.8p1]\n", "hexadecimal floating-point numbers are not allowed at line 1, column 6"},
        {"[,\n", "expected a key at line 1, column 2"},
        {"[]\n", "expected a key at line 1, column 2"},
        {"a = { , }\n", "expected a key at line 1, column 7"},
        {"a. = 1\n", "expected a key at line 1, column 4"},
        {std::string("a = 1\n\0", 7),
         "invalid character 'U+0000' in a bare key (quote the key to use it) at line 2, column 1"},
        {"a\x7f = 1", "invalid character 'U+007F' in a bare key (quote the key to use it) at line 1, column 2"},
    };
    for (const auto& c : cases) {
        // The errors come through parse_config, so the pass runs ahead of the reader and its
        // position reaches the final message.
        auto parsed = config::parse_config(c.toml);
        ASSERT_FALSE(parsed) << c.toml;
        // On a mismatch the TOML text is printed next to the two messages.
        EXPECT_EQ(parsed.error().chain(), c.error) << c.toml;
    }
}

TEST(ConfigSyntax, NestingIsLimited) {
    // Joins n copies of part with dots. For example, chain("k", 3) is "k.k.k", 2n−1 characters
    // long.
    auto chain = [](const std::string& part, std::size_t n) {
        std::string out = part;
        for (std::size_t i = 1; i < n; ++i) out += "." + part;
        return out;
    };
    // Every over-deep case ends with this text plus the position where the limit was crossed.
    const std::string too_deep = "tables or arrays nested more than 256 levels deep";
    // A dotted key of 256 parts fits; one more does not.
    EXPECT_TRUE(config::parse_config(chain("k", 256) + " = 1\n"));
    EXPECT_EQ(config::parse_config("\n" + chain("k", 257) + " = 1\n").error().chain(),
              too_deep + " at line 2, column 1");
    // Header parts count twice (arrays of tables on the path add a level each).
    EXPECT_TRUE(config::parse_config("[" + chain("h", 127) + "]\n"));
    // A header allows far fewer parts than a dotted key: 127 pass and 128 fail. The error points
    // at the opening bracket.
    EXPECT_EQ(config::parse_config("[" + chain("h", 128) + "]\n").error().chain(), too_deep + " at line 1, column 1");
    // Header, key and value depths add up.
    EXPECT_EQ(config::parse_config("[" + chain("h", 100) + "]\n" + chain("k", 50) + " = " + std::string(10, '[') +
                                   std::string(10, ']') + "\n")
                  .error()
                  .chain(),
              too_deep + " at line 2, column 109");  // the sixth "[": 201 + 50 + 6 levels
}

TEST(ConfigSyntax, NonAsciiAfterALineEndingBackslashIsKept) {
    // The white space after the backslash is trimmed; what follows is content.
    auto parsed = config::parse_config(
        "[[target]]\nname = \"n\"\nhost = \"h\"\nsources = [\"/x\"]\n"
        "dest = \"\"\"\\\n    é/ü\\\n\n  \u3000x\"\"\"\n");
    ASSERT_TRUE(parsed) << parsed.error().chain();
    // The first backslash trims the newline and the indent before "é/ü". The second trims the
    // newline, the blank line and the two ASCII spaces. U+3000 is not TOML white space, so it
    // stays in the value.
    EXPECT_EQ(parsed->target[0].dest, "é/ü\u3000x");
}
