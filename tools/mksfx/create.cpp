#include "tools/mksfx/create.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/console.h"
#include "tools/mksfx/installer_image.h"
#include "tools/mksfx/pack.h"

#ifndef SFX_STUB_DIR
#define SFX_STUB_DIR ""
#endif

namespace {

const char *const HOST_STUB = "sfx-stub";
const char *const DOS_STUB = "SFXSTUB.EXE";

std::string executable_directory()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    path[length] = 0;
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

bool file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The stub built with mksfx, else the one installed beside it.
bool find_stub(const std::string &choice, std::string *path, std::string *error)
{
    if (!choice.empty() && choice != "dos") {
        *path = choice;
        return true;
    }
    const char *name = choice == "dos" ? DOS_STUB : HOST_STUB;
    for (const std::string &directory : {std::string(SFX_STUB_DIR), executable_directory()}) {
        if (!directory.empty() && file_exists(directory + "/" + name)) {
            *path = directory + "/" + name;
            return true;
        }
    }
    *error = std::string("no ") + name + " beside mksfx (" + executable_directory() + ")" +
             (choice == "dos" ? "; build the target sfx-stub-dos first" : "");
    return false;
}

} // namespace

int create_installer(const CreateOptions &options)
{
    std::string error;
    BuildPlan plan;
    if (!load_build_plan(options.config_path, &plan, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    std::string stub_path;
    std::vector<uint8_t> stub;
    if (!find_stub(options.stub_choice, &stub_path, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    if (!read_whole_file(stub_path, &stub)) {
        fail("stub '" + stub_path + "' cannot be read");
        return EXIT_FAILED;
    }
    if (!check_stub(stub, &error)) {
        fail("stub '" + stub_path + "': " + error);
        return EXIT_FAILED;
    }

    std::vector<SourceFile> sources;
    uint64_t total_bytes = 0;
    if (!find_sources(plan.files, &sources, &total_bytes, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    if (plan.required_bytes_auto) {
        if (total_bytes > 0xFFFFFFFFull) {
            fail("the files total more than 4294967295 bytes; set required_bytes yourself");
            return EXIT_FAILED;
        }
        plan.config.required_bytes = (uint32_t)total_bytes;
    }
    plan.config.file_count = (int16_t)sources.size();
    InstallerWriter installer;
    if (!begin_installer(options.output, stub, plan.config, &installer, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    if (!pack_entries(sources, options.level, 0, installer, &error)) {
        abandon_installer(installer);
        fail(error);
        return EXIT_FAILED;
    }
    if (!finish_installer(installer, &error)) {
        fail(error);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

