// The TOML reader's own implementation, compiled once with the settings of
// toml.hpp. It is the library's code, not ours: the static checks leave it out.
#define TOML_IMPLEMENTATION
#include "config/toml.hpp"
