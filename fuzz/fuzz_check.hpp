#pragma once
// A property every fuzz target states about a parser's result. A broken one
// ends the run like a crash, so libFuzzer keeps the input that showed it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvel::fuzz {

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quorvel::fuzz
