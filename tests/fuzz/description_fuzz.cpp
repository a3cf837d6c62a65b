// libFuzzer target: what `mksfx create` makes of a description and of the
// welcome files. Built with toml++'s own assertions on (no NDEBUG), so that
// an input that breaks one of the parser's assumptions is a finding, as is a
// sanitizer's report or a crash. The first byte chooses:
//
//   0  the rest is a description: checked as create checks it, parsed by
//      toml++ when that passes, and loaded whole as setup.toml in a fixture
//      folder (welcome.bin, welcome.txt, welcome.ans, A.TXT, data/*.DAT) when
//      it cannot name a path outside that folder
//   1  the rest is ANSI art for ansi_to_screen
//   2  the rest is UTF-8 text for text_to_screen
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <toml++/toml.h>

#include "tools/mksfx/ansi_screen.h"
#include "tools/mksfx/build_plan.h"
#include "tools/mksfx/description_guard.h"
#include "tools/mksfx/welcome_screen.h"

namespace {

enum { DESCRIPTION, ANSI_ART, WELCOME_TEXT, MODES };

void write_fixture(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0)
        abort();
}

// The fixture folder, made once per process in the temporary directory.
const std::string &fixture()
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    const char *temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/description-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0]) || mkdir((pattern + "/data").c_str(), 0755) != 0)
        abort();
    folder = pattern;
    std::string image;
    for (int i = 0; i < SCREEN_BYTES; ++i)
        image += (char)(i % 2 ? 0x1F : 'A' + i / 2 % 26);
    write_fixture(folder + "/welcome.bin", image);
    write_fixture(folder + "/welcome.txt", "\xEF\xBB\xBF Welcome \xE2\x98\xBA\r\n\tto the test\n");
    write_fixture(folder + "/welcome.ans", "\x1b[44m\x1b[2J\x1b[1;37m\xC9\xCD\xBB\x1b[3;5H\x1b[5mHi\x1b[0m\r\n\x1a");
    write_fixture(folder + "/A.TXT", "a file\n");
    write_fixture(folder + "/data/B.DAT", std::string(300, 'b'));
    write_fixture(folder + "/data/C.DAT", "");
    return folder;
}

// A description that may name a path anywhere (an absolute one, through an
// escape) is only parsed: loading it could walk the whole file system.
bool stays_in_fixture(const std::string &text)
{
    return text.find('/') == std::string::npos && text.find("\\u") == std::string::npos &&
           text.find("\\U") == std::string::npos && text.find("..") == std::string::npos;
}

void load_description(const std::string &text)
{
    std::string fault;
    if (!description_is_parsable(text, &fault))
        return;
    try {
        toml::table parsed = toml::parse(std::string_view(text), std::string_view("fuzz.toml"));
    } catch (const toml::parse_error &) {
        return;
    }
    if (!stays_in_fixture(text))
        return;
    std::string path = fixture() + "/setup.toml";
    write_fixture(path, text);
    PlanRequest request;
    request.description = path;
    request.output = fixture() + "/SETUP.EXE";
    BuildPlan plan;
    std::string error;
    load_build_plan(request, &plan, &error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string rest((const char *)data + 1, size - 1);
    uint8_t screen[SCREEN_BYTES];
    std::string error;
    switch (data[0] % MODES) {
    case DESCRIPTION:
        load_description(rest);
        break;
    case ANSI_ART:
        ansi_to_screen(rest, screen, &error);
        break;
    case WELCOME_TEXT:
        text_to_screen(rest, screen, &error);
        break;
    }
    return 0;
}
