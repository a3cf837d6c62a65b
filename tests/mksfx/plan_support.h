// Trees of files made for the tests of create's plan, and the plan made of
// them in-process.
#ifndef TESTS_MKSFX_PLAN_SUPPORT_H
#define TESTS_MKSFX_PLAN_SUPPORT_H

#include <time.h>

#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tools/mksfx/build_plan.h"

namespace plan_support {

// A file with its folders, made with text in it; failing the test when it cannot.
void make_file(const std::string &path, const std::string &text = "x");
// A folder with its parents.
void make_folder(const std::string &path);

// The working directory for as long as it lives, so that paths read as a user writes them.
struct InDirectory {
    explicit InDirectory(const std::string &path);
    ~InDirectory();
    std::string before;
};

struct Planned {
    bool made;
    std::string error;
    BuildPlan plan;
};

// load_build_plan on the request.
Planned plan_of(const PlanRequest &request);

// The request create makes for the paths (and a description), as for the DOS stub.
PlanRequest request_for(const std::vector<std::string> &paths, const std::string &description = "");

// "SAVES\GAME1.SAV" for every file of the plan, in its order.
std::vector<std::string> entry_paths(const BuildPlan &plan);
std::vector<std::string> folder_paths(const BuildPlan &plan);

} // namespace plan_support

#endif
