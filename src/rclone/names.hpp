#pragma once
// Names as rclone takes and gives them. rclone shows a control character in
// a name (a line feed, a tab) as the sign of the Control Pictures block that
// stands for it ("␊"), and takes that sign in its arguments for it; a name
// given with the character itself is not found. Bytes that are not UTF-8 it
// finds by their own bytes, but its listings show each as U+FFFD.
#include <string>
#include <string_view>

namespace quorvel::rclone {

// A path of a snapshot as rclone takes it in an argument: every control
// character (U+0001–U+001F, U+007F) as its Control Pictures sign, every
// other byte as it is. The real name of a file, as ssh takes it, then finds
// the same file on rclone.
std::string argument_form(std::string_view path);

// A path as rclone's listings show it: the argument form, with each byte
// that is not UTF-8 as U+FFFD. Compare paths from a listing with paths from
// anywhere else in this form.
std::string listing_form(std::string_view path);

}  // namespace quorvel::rclone
