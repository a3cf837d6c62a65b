// An installer opened for mksfx list, test and extract: read by mksfx, and
// opened through the host platform for the core's decoder and checks, its
// folder table held to the stubs' own check; and its entries and folders
// as the commands show them.
#ifndef TOOLS_MKSFX_OPENED_INSTALLER_H
#define TOOLS_MKSFX_OPENED_INSTALLER_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/mksfx/installer_image.h"

// An installer read by mksfx, and opened through the host platform for the
// core's decoder and checks.
struct OpenedInstaller {
    InstallerReader reader;
    int16_t archive = -1;
    // The folder table is there but unusable: its length or its paths and
    // counts do not hold, so where an entry goes is not known.
    bool tree_unusable = false;

    OpenedInstaller() = default;
    OpenedInstaller(const OpenedInstaller &) = delete;
    OpenedInstaller &operator=(const OpenedInstaller &) = delete;
    ~OpenedInstaller();   // closes the archive and finishes the host platform
};

// Opens the installer for reading and through the host platform, and
// holds its folder table to the stubs' rule (installer/records.cpp), whose
// damage joins the records'. False, with the reason on standard error, when
// it cannot be read.
bool open_for_reading(const std::string &path, OpenedInstaller *opened);

// The archive's damage and the records', as one text; empty when sound.
std::string damage_of(const InstallerReader &reader);

// An entry's name, a folder's path with a backslash behind ("SAVES\OLD\"),
// and an entry's path beneath the destination ("SAVES\SLOT1.DAT"), as UTF-8.
std::string shown_name(const StoredEntry &entry);
std::string shown_folder(const StoredFolder &folder);
std::string shown_path(const InstallerReader &reader, const StoredEntry &entry);

// Puts the archive at the entry's data; why that cannot be, or empty.
std::string position_at_entry(int16_t archive, const StoredEntry &entry);

// Why the decoder found the entry's stream damaged: the reader has already
// refused a count that is not the header's size, so the stream ran out.
std::string stream_shortfall(const StoredEntry &entry);

#endif
