// FreeDOS packages: the example's tree and its ZIP (made here with zip) give
// one plan, proposed for \FDOS under its LSM file's title; ZIPs that are no
// packages are files; packages that cannot be read are refused.
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lzh/host_tools.h"
#include "tests/mksfx/plan_support.h"
#include "tools/mksfx/freedos_package.h"

using namespace plan_support;
using lzh::shell_quoted;

namespace {

// The example package copied into dir, every file and folder dated alike
// (an even second, which a ZIP's DOS time keeps).
void copy_example(const lzh::TempDir &dir)
{
    // The touch comes after the copy because copying files into a folder changes the folder's own
    // time. A failed ASSERT leaves just this helper, not the test that called it; if the copy
    // failed, zip() then cannot enter tally and the test stops there.
    ASSERT_EQ(lzh::run_command("cp -r " + shell_quoted(std::string(SFX_SOURCE_DIR) + "/examples/freedos/tally") + " " +
                               shell_quoted(dir.path) + " && find " + shell_quoted(dir.file("tally")) +
                               " -exec touch -d '2026-11-30 10:00:00' {} +"),
              0);
}

// Runs inside tally, so member names start at the package's top, as in appinfo/ and not
// tally/appinfo/, and an archive named ../x.zip lands beside the tree instead of in it. -X leaves
// out the extra time fields, so the DOS time is what a reader gets. The arguments go to the shell
// unquoted.
int zip(const lzh::TempDir &dir, const std::string &arguments)
{
    return lzh::run_command("cd " + shell_quoted(dir.file("tally")) + " && zip -q -X " + arguments);
}

// Gives a planned file's bytes from wherever the plan keeps them: in memory when contents is set,
// otherwise on disk at path. A file that cannot be read is recorded as a failure and gives an
// empty text, so the comparison after it still runs.
std::string text_of(const PlannedFile &file)
{
    if (file.contents)
        return *file.contents;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(lzh::read_file(file.path, &bytes)) << file.path;
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(FreeDosPackage, LsmTitleIsReadLeniently)
{
    // Each row changes one thing about the LSM text. The expected title is the Title field, a
    // space and the Version field; of two Title fields the first counts, indented lines are joined
    // with single spaces, and the result is UTF-8 even where the input byte was code page 437.
    const struct {
        const char *what;
        std::string text;
        std::string title;
    } cases[] = {
        {"CR LF", "Begin3\r\nTitle:   Tally\r\nVersion: 1.2\r\nEnd\r\n", "Tally 1.2"},
        {"LF, other fields first", "Begin3\nAuthor: me\nVersion: 1.2\nTitle: Tally\nEnd\n", "Tally 1.2"},
        {"CR alone, no Begin3 or End", "Title: Tally\rVersion: 1.2", "Tally 1.2"},
        {"fields in any case", "TITLE:Tally\ntitle: Other\nversion:\t 1.2 \n", "Tally 1.2"},
        {"no version", "Title: Tally\n", "Tally"},
        {"no title", "Version: 1.2\nDescription: x\n", ""},
        {"a value over indented lines", "Title: Tally the\n   line\n\tcounter\nVersion: 2\n", "Tally the line counter 2"},
        {"UTF-8, and a character without a glyph", "Title: Caf\xC3\xA9 \xE2\x82\xAC\n", "Caf\xC3\xA9 ?"},
        {"a byte that is no UTF-8, as code page 437", "Title: Caf\x82\n", "Caf\xC3\xA9"},
        {"cut to leave the version", "Title: " + std::string(60, 'T') + "\nVersion: 10.1\n",
         std::string(53, 'T') + " 10.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The limit of 58 is met by shortening the title and not the version: " 10.1" takes 5
        // characters, so 53 of the 60 T's remain.
        EXPECT_EQ(lsm_title(c.text, 58), c.title);
    }
}

TEST(FreeDosPackage, TheTreeAndItsZipGiveOnePlanForTheFreeDosDirectory)
{
    lzh::TempDir dir;
    // The requests below name tally and tally.zip relative to this directory, and so do the
    // sources that are compared.
    InDirectory in(dir.path);
    copy_example(dir);
    ASSERT_EQ(zip(dir, "-r ../tally.zip ."), 0);
    Planned tree = plan_of(request_for({"tally"}));
    Planned packed = plan_of(request_for({"tally.zip"}));
    ASSERT_TRUE(tree.made) << tree.error;
    ASSERT_TRUE(packed.made) << packed.error;
    // Both plans are held against the same literal lists, so they are shown to agree with each
    // other and with the package, not just to be equally wrong. Parent folders such as DOC and
    // SOURCE are expected as entries of their own, ahead of their subfolders.
    for (const Planned *planned : {&tree, &packed}) {
        EXPECT_STREQ(planned->plan.config.title, "Tally 1.2");
        EXPECT_STREQ(planned->plan.config.default_dir, "\\FDOS");
        EXPECT_EQ(folder_paths(planned->plan), (std::vector<std::string>{"APPINFO", "BIN", "DOC", "DOC\\TALLY", "HELP", "NLS",
                                                                         "SOURCE", "SOURCE\\TALLY"}));
        EXPECT_EQ(entry_paths(planned->plan),
                  (std::vector<std::string>{"APPINFO\\TALLY.LSM", "BIN\\TALLY.BAT", "DOC\\TALLY\\LICENSE.TXT",
                                            "DOC\\TALLY\\README.TXT", "HELP\\TALLY.EN", "NLS\\TALLY.DE",
                                            "SOURCE\\TALLY\\TALLY.BAT"}));
        // Lower-case names are only upper-cased: no renaming.
        EXPECT_TRUE(planned->plan.renamings.empty());
    }
    EXPECT_EQ(packed.plan.packages, std::vector<std::string>{"tally.zip"});
    // The two plans are paired by index here and in the next loop, which counts on both holding
    // the same items in the same order.
    for (size_t i = 0; i < tree.plan.folders.size(); ++i) {
        EXPECT_EQ(packed.plan.folders[i].stamp.date, tree.plan.folders[i].stamp.date) << tree.plan.folders[i].path;
        EXPECT_EQ(packed.plan.folders[i].stamp.time, tree.plan.folders[i].stamp.time) << tree.plan.folders[i].path;
    }
    for (size_t i = 0; i < tree.plan.files.size(); ++i) {
        SCOPED_TRACE(tree.plan.files[i].source);
        EXPECT_EQ(packed.plan.files[i].stamp.date, tree.plan.files[i].stamp.date);
        EXPECT_EQ(packed.plan.files[i].stamp.time, tree.plan.files[i].stamp.time);
        EXPECT_EQ(text_of(packed.plan.files[i]), text_of(tree.plan.files[i]));
        // A source inside a ZIP is written as the ZIP's name, a colon and the member's name.
        // Taking "tally/" off the tree's source gives that member: tally/doc/tally/license.txt
        // becomes tally.zip:doc/tally/license.txt.
        EXPECT_EQ(packed.plan.files[i].source, "tally.zip:" + tree.plan.files[i].source.substr(strlen("tally/")));
    }
    // The author names another destination.
    PlanRequest request = request_for({"tally.zip"});
    // A setting given in the request wins over the \FDOS that the package proposes.
    request.settings = {{"default_dir", "\\TALLY"}};
    Planned elsewhere = plan_of(request);
    ASSERT_TRUE(elsewhere.made) << elsewhere.error;
    EXPECT_STREQ(elsewhere.plan.config.default_dir, "\\TALLY");
}

TEST(FreeDosPackage, OtherZipsAreFilesAndUnreadablePackagesAreRefused)
{
    lzh::TempDir dir;
    InDirectory in(dir.path);
    copy_example(dir);
    // No APPINFO folder at its top, or no ZIP at all: a file like any other.
    ASSERT_EQ(zip(dir, "-r ../plain.zip doc"), 0);
    // The name ends in .zip and the text starts with PK, yet nothing behind it is an archive:
    // neither the extension nor these two letters may make it a package.
    make_file("broken.zip", "PK but no archive");
    for (const char *name : {"plain.zip", "broken.zip"}) {
        Planned planned = plan_of(request_for({name}));
        ASSERT_TRUE(planned.made) << planned.error;
        // Nothing is unpacked: the one entry is the ZIP itself under its upper-cased name, and no
        // folders are planned.
        EXPECT_EQ(entry_paths(planned.plan), std::vector<std::string>{upper_case(name)});
        EXPECT_TRUE(planned.plan.folders.empty());
    }

    // Members large enough for the method to be used.
    make_file("tally/doc/tally/big.txt", std::string(20000, 'b'));
    ASSERT_EQ(zip(dir, "-r -Z bzip2 ../bzip2.zip ."), 0);
    ASSERT_EQ(zip(dir, "-r -P secret ../encrypted.zip ."), 0);
    // Members are stored, not deflated, so the licence text stands in the archive as plain bytes
    // and can be found by a search.
    ASSERT_EQ(zip(dir, "-r -0 ../damaged.zip ."), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lzh::read_file("damaged.zip", &bytes));
    const std::string licence = "free software";
    // Changing one letter's case keeps every length and offset right, so the ZIP still opens and
    // the member's CRC-32 is what fails.
    auto at = std::search(bytes.begin(), bytes.end(), licence.begin(), licence.end());
    ASSERT_NE(at, bytes.end());
    *at = 'F';
    ASSERT_TRUE(lzh::write_file("damaged.zip", bytes));
    // The appinfo member makes this ZIP a package; without it, it would be planned as a plain file
    // and not be refused. The other name climbs one level too many: bin/.. is the package's top,
    // and the next .. leaves it.
    ASSERT_EQ(lzh::run_command("python3 -c " + shell_quoted("import zipfile\n"
                                                            "z = zipfile.ZipFile('outside.zip', 'w')\n"
                                                            "z.writestr('appinfo/x.lsm', 'Title: X')\n"
                                                            "z.writestr('bin/../../x.bat', 'x')\n"
                                                            "z.close()\n")),
              0);
    // The member named is the first one in the ZIP that fails.
    const struct {
        const char *zip;
        const char *start, *end;
    } cases[] = {
        {"bzip2.zip", "bzip2.zip: member '",
         "' is packed by method 12 (BZIP2), which mksfx cannot unpack: it takes stored and Deflate members"},
        {"encrypted.zip", "encrypted.zip: member '", "' is encrypted"},
        {"damaged.zip", "damaged.zip: member 'doc/tally/license.txt' fails its CRC-32: the ZIP is damaged", ""},
        {"outside.zip", "outside.zip: member 'bin/../../x.bat' leads out of the package", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zip);
        Planned planned = plan_of(request_for({c.zip}));
        EXPECT_FALSE(planned.made);
        EXPECT_EQ(planned.error.find(c.start), 0u) << planned.error;
        // True when the error ends with c.end: "' is encrypted" has 14 characters, so its last
        // occurrence must start 14 before the end. If it is missing, rfind gives npos and the
        // unsigned difference becomes the size plus one.
        EXPECT_EQ(planned.error.size() - planned.error.rfind(c.end), strlen(c.end)) << planned.error;
    }
}
