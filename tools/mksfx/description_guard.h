// The descriptions that Debian's toml++ 3.3.0 cannot be given, found before
// its parser sees them. Its parser reaches undefined behaviour on:
//
// - a character from U+00A1 to U+0499, U+2E8E to U+3287 (but U+3000) or
//   U+FBE6 to U+FEFE wherever it asks whether a character is whitespace: any
//   place outside a string or comment, and in a multi-line basic string the
//   character right after a backslash, or the first one after the spaces
//   and line breaks of a line-ending backslash ("\u03D0" alone, bytes CF 90,
//   reaches a switch's unreachable default);
// - a table header whose first key character is none of a bare key's, '"'
//   or '\'' ("[!", "[[ [", "[\n");
// - '}' where an array expects a value ("a = [}", "a = [1, }");
// - a date followed by 'T' or 't' and no digit ("1979-05-27T:");
// - a date, a space, one digit and a value's end ("1979-05-27 1,");
// - a date with underscores and a space, where the underscores make it long
//   ("1" + 116 underscores + "979-05-27 12");
//
// where it breaks an assumption it states (an assertion when built without
// NDEBUG). No such text is a valid description: each is refused with its place.
#ifndef TOOLS_MKSFX_DESCRIPTION_GUARD_H
#define TOOLS_MKSFX_DESCRIPTION_GUARD_H

#include <string>

// False with "line:column: reason" in *fault for a text of that kind. Texts
// outside ASCII stand only in strings and comments, the sole places where
// valid TOML has them.
bool description_is_parsable(const std::string &text, std::string *fault);

#endif
