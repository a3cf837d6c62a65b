// Names as DOS holds them: why a name is no DOS 8.3 name (each fault with its
// character or rule), and the 8.3 names that the long and odd names of one
// folder are given, the same ones for the same names.
#ifndef TOOLS_MKSFX_DOS_NAMES_H
#define TOOLS_MKSFX_DOS_NAMES_H

#include <set>
#include <string>
#include <vector>

// ASCII letters in capitals; every other byte as it is.
std::string upper_case(std::string text);

// The order in which names are taken: as DOS shows them (ignoring case),
// then by their bytes, so that the order never depends on the locale.
bool comes_before(const std::string &a, const std::string &b);

// Why name (UTF-8) is no DOS 8.3 name, each fault naming its characters or
// its rule ("its stem 'hi-scores~1' has 11 characters; at most 8 fit");
// empty when it is one, in whatever case. Lower-case letters are no fault:
// DOS names are stored in capitals.
std::vector<std::string> dos_name_faults(const std::string &name);

// The faults joined into one phrase.
std::string dos_name_fault_text(const std::string &name);

// The names that the items of one folder get, in the order of sources. A
// DOS 8.3 name keeps itself in capitals; any other is mapped: upper-cased,
// spaces and leading dots dropped, each other character DOS cannot hold
// made '_' (a dot too, but for the last, which begins the extension; a
// character outside ASCII is one '_'), the extension cut to 3 characters,
// an empty name '_'. A stem longer than 8, a device name, and a name that
// is taken are given a tail: the stem cut to 6 characters and "~1" to "~9"
// behind it, then to 5 and "~10" to "~99", and so on. Names in taken (the
// author's) are given to none; names that are kept claim theirs before any
// is mapped, each group in comes_before order of the sources, so the same
// sources always get the same names.
std::vector<std::string> dos_names_for(const std::vector<std::string> &sources, const std::set<std::string> &taken);

#endif
