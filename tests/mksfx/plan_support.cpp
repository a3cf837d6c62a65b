/*
 * Builds small source trees on disk, runs load_build_plan over them in-process and flattens the
 * plan into lists of DOS paths that a test compares with literals. A test enters its temporary
 * directory with InDirectory first, so that the relative paths given to make_file and to the
 * request mean the same tree.
 */
#include "tests/mksfx/plan_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace plan_support {

void make_folder(const std::string &path)
{
    // Makes the parents from the top down: a/b/c gives a, then a/b. Starting at 1 passes over a
    // leading slash. Errors are ignored here, as a parent may exist already; the last mkdir shows
    // a real failure.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    struct stat info;
    if (mkdir(path.c_str(), 0755) != 0)
        ASSERT_TRUE(stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << path;
}

void make_file(const std::string &path, const std::string &text)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        make_folder(path.substr(0, slash));
    ASSERT_TRUE(lzh::write_file(path, std::vector<uint8_t>(text.begin(), text.end()))) << path;
}

InDirectory::InDirectory(const std::string &path)
{
    char here[4096];
    before = getcwd(here, sizeof here) ? here : "/";
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
}

InDirectory::~InDirectory()
{
    EXPECT_EQ(chdir(before.c_str()), 0);
}

Planned plan_of(const PlanRequest &request)
{
    Planned planned;
    planned.made = load_build_plan(request, &planned.plan, &planned.error);
    return planned;
}

PlanRequest request_for(const std::vector<std::string> &paths, const std::string &description)
{
    PlanRequest request;
    request.description = description;
    request.output = "SETUP.EXE";
    request.paths = paths;
    return request;
}

std::vector<std::string> entry_paths(const BuildPlan &plan)
{
    std::vector<std::string> paths;
    for (const PlannedFile &file : plan.files)
        paths.push_back(entry_path(file, plan.folders));
    return paths;
}

std::vector<std::string> folder_paths(const BuildPlan &plan)
{
    std::vector<std::string> paths;
    for (const PlannedFolder &folder : plan.folders)
        paths.push_back(folder.path);
    return paths;
}

} // namespace plan_support
