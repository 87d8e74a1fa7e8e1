// The TOML reader with this program's settings. Every file that uses the
// reader includes it through here, so that all of them agree on the settings;
// its implementation is compiled once, in toml_reader.cpp.
//
// The TOML 1.1 syntax is switched on (\e and \x escapes, line breaks and
// trailing commas in inline tables, times without seconds) and exceptions are
// off. The reader's internal assertions are off in every build: some fire on
// malformed input that it otherwise reports as an ordinary error (the syntax
// check in front of it keeps the known cases away in any case).
#pragma once

#define TOML_ASSERT(expr) static_assert(true)
#define TOML_HEADER_ONLY 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>
