// Live progress: asked for, refused, or by default only for a person at a
// terminal who did not ask for quiet.
#include <gtest/gtest.h>

#include "main/progress_choice.hpp"

namespace {

using quorvel::cli::ProgressFlags;
using quorvel::cli::shows_progress;

TEST(ShowsProgress, OnATerminalUnlessQuietOrRefused) {
    struct Case {
        ProgressFlags flags;
        bool terminal;
        bool shown;
    };
    const Case cases[] = {
        // Nothing given: the terminal decides, --quiet turns it off.
        {{false, false, false}, true, true},
        {{false, false, false}, false, false},
        {{false, false, true}, true, false},
        // --no-progress, also on a terminal; with --quiet too.
        {{false, true, false}, true, false},
        {{false, true, true}, true, false},
        // --progress also where no one watches (a log).
        {{true, false, false}, false, true},
        {{true, false, false}, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shows_progress(c.flags, c.terminal), c.shown)
            << c.flags.progress << c.flags.no_progress << c.flags.quiet << c.terminal;
}

}  // namespace
