// Signing: keygen's keys, create --sign, sign and verify, each checked
// against Debian's minisign both ways; verify's refusals; reproducible
// signed builds; a tree's folder table kept by sign.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "installer/payload.h"
#include "tests/lzh/host_tools.h"
#include "tests/support/installer_records.h"
#include "tests/mksfx/mksfx_command.h"
#include "tests/support/game_folder.h"

namespace {

using installer_records::Bytes;
using lzh::shell_quoted;
using mksfx_command::CommandResult;
using mksfx_command::mksfx;
using mksfx_command::write_text;

// DESCRIPTION is built from this string, so it must stay below it: globals in one file are
// initialised in order. DESCRIPTION is quoted for the shell already and goes into commands as it
// is.
const std::string FIXTURES = SFX_SOURCE_DIR "/tests/fixtures/0.2.0";
const std::string DESCRIPTION = shell_quoted(FIXTURES + "/input/setup.toml");

bool minisign_missing()
{
    // A shell that cannot find the program gives a status other than 0 too, so a missing minisign
    // and one that fails to run are treated alike.
    return lzh::run_command("minisign -v >/dev/null 2>&1") != 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would go on. The do and while make it one
// statement.
#define SKIP_WITHOUT_MINISIGN()                                                      \
    do {                                                                             \
        if (minisign_missing())                                                      \
            GTEST_SKIP() << "minisign is not installed (scripts/setup.sh installs it)"; \
    } while (0)

Bytes file_bytes(const std::string &path)
{
    Bytes bytes;
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // nothing.
    EXPECT_TRUE(lzh::read_file(path, &bytes)) << path;
    return bytes;
}

// minisign's verdict on file with its detached signature file.minisig.
bool minisign_verifies(const std::string &file, const std::string &public_key)
{
    // Only the detached signature is consulted here; the one inside the installer is checked by
    // mksfx verify. Tests that call both cover both copies.
    return lzh::run_command("minisign -Vm " + shell_quoted(file) + " -p " + shell_quoted(public_key) +
                            " >/dev/null 2>&1") == 0;
}

// A key pair made by minisign itself, without a password or (read from
// standard input) with one.
void minisign_keys(const lzh::TempDir &dir, const std::string &name, const std::string &password = "")
{
    std::string files = " -p " + shell_quoted(dir.file(name + ".pub")) + " -s " + shell_quoted(dir.file(name));
    // minisign asks for a new password twice, hence the two lines from printf. The public key's
    // file is the secret key's name with .pub added, as keygen names its own.
    std::string command = password.empty() ? "minisign -G -W" + files
                                           : "printf '%s\\n%s\\n' " + shell_quoted(password) + " " +
                                                 shell_quoted(password) + " | minisign -G" + files;
    // The braces let the redirection cover the whole pipeline and not just its last command.
    ASSERT_EQ(lzh::run_command("{ " + command + " >/dev/null 2>&1; }"), 0) << command;
}

// Each call writes the same SETUP.EXE, replacing an earlier one. extra is joined on unchanged and
// must start with a space. environment goes in front of the command, so it can be a variable
// setting or a program such as setsid.
CommandResult create_signed(const lzh::TempDir &dir, const std::string &key, const std::string &extra = "",
                            const std::string &environment = "")
{
    return mksfx(dir, "create -q -c " + DESCRIPTION + " -o " + shell_quoted(dir.file("SETUP.EXE")) + " --sign " +
                          shell_quoted(key) + extra,
                 environment);
}

CommandResult verify(const lzh::TempDir &dir, const std::string &public_key, const std::string &installer)
{
    return mksfx(dir, "verify --key " + shell_quoted(public_key) + " " + shell_quoted(installer));
}

TEST(MksfxKeygen, WritesBothKeysOnceAndNeverOverAFile)
{
    lzh::TempDir dir;
    std::string key = dir.file("release.key");
    CommandResult made = mksfx(dir, "keygen --no-password " + shell_quoted(key));
    ASSERT_EQ(made.status, 0) << made.err;
    struct stat info;
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    // The secret key may be read and written by its owner only; the mask drops the file type from
    // the mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Bytes public_key = file_bytes(key + ".pub");
    std::string text(public_key.begin(), public_key.end());
    EXPECT_EQ(text.find("untrusted comment: minisign public key "), 0u) << text;
    // The key id of the file's comment is the one printed.
    std::string id = text.substr(39, 16);
    EXPECT_NE(made.out.find("Key " + id), std::string::npos) << made.out;

    // Either file there already: nothing is written, the old one stays.
    const Bytes secret_before = file_bytes(key);
    // The same path again, with both files present. Status 1 is a refusal or failure in the work;
    // a wrong command line gives 2, as at the end of this test.
    CommandResult again = mksfx(dir, "keygen --no-password " + shell_quoted(key));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_TRUE(file_bytes(key) == secret_before);
    // Here only the public key's name is taken. The secret key, whose name is free, must not be
    // written either, or half a pair would be left behind.
    write_text(dir.file("other.pub"), "keep me");
    CommandResult beside = mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("other")));
    EXPECT_EQ(beside.status, 1);
    EXPECT_NE(lzh::run_command("test -e " + shell_quoted(dir.file("other"))), 0);

    // A password is asked on the terminal, and there is none here.
    CommandResult no_terminal = mksfx(dir, "keygen " + shell_quoted(dir.file("asked")), "setsid -w");
    EXPECT_EQ(no_terminal.status, 1);
    EXPECT_NE(no_terminal.err.find("--password-file"), std::string::npos) << no_terminal.err;
    EXPECT_NE(lzh::run_command("test -e " + shell_quoted(dir.file("asked"))), 0);

    // The two options contradict each other, so this fails as a wrong command line whether or not
    // a file x exists.
    CommandResult both = mksfx(dir, "keygen --no-password --password-file x " + shell_quoted(dir.file("k")));
    EXPECT_EQ(both.status, 2);
}

TEST(MksfxSign, MinisignKeysSignAndMinisignVerifies)
{
    SKIP_WITHOUT_MINISIGN();
    lzh::TempDir dir;
    minisign_keys(dir, "theirs.key");
    CommandResult created = create_signed(dir, dir.file("theirs.key"));
    ASSERT_EQ(created.status, 0) << created.err;
    std::string installer = dir.file("SETUP.EXE");
    // Reads SETUP.EXE.minisig, which create --sign wrote beside the installer; the verify that
    // follows reads the signature inside it.
    EXPECT_TRUE(minisign_verifies(installer, dir.file("theirs.key.pub")));
    CommandResult verified = verify(dir, dir.file("theirs.key.pub"), installer);
    EXPECT_EQ(verified.status, 0) << verified.err;
    // Without SOURCE_DATE_EPOCH the comment starts with the file's name and has no timestamp;
    // SignedBuildsAreReproducible shows the form with one.
    EXPECT_NE(verified.out.find("Trusted comment: file:SETUP.EXE\thashed\n"), std::string::npos) << verified.out;
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 0) << tested.out;

    Bytes bytes = file_bytes(installer);
    // One bit in the middle of the file changes while the detached signature stays, so minisign
    // must now refuse it.
    bytes[bytes.size() / 2] ^= 0x20;
    ASSERT_TRUE(lzh::write_file(installer, bytes));
    EXPECT_FALSE(minisign_verifies(installer, dir.file("theirs.key.pub")));

    // minisign signs with mksfx's key, and mksfx's public key verifies it.
    ASSERT_EQ(mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("ours.key"))).status, 0);
    write_text(dir.file("notes.txt"), "signed by minisign\n");
    ASSERT_EQ(lzh::run_command("minisign -S -s " + shell_quoted(dir.file("ours.key")) + " -m " +
                               shell_quoted(dir.file("notes.txt")) + " >/dev/null 2>&1"),
              0);
    EXPECT_TRUE(minisign_verifies(dir.file("notes.txt"), dir.file("ours.key.pub")));
}

TEST(MksfxSign, PasswordKeysFromAFile)
{
    SKIP_WITHOUT_MINISIGN();
    lzh::TempDir dir;
    // The line end is not part of the password: the key that minisign makes further down for the
    // bare words opens with this same file.
    write_text(dir.file("password"), "correct horse\n");
    write_text(dir.file("wrong"), "battery staple\n");
    // The option with its file, not the password itself; the leading space lets it be joined to a
    // command.
    std::string password = " --password-file " + shell_quoted(dir.file("password"));
    CommandResult made = mksfx(dir, "keygen" + password + " " + shell_quoted(dir.file("ours.key")));
    ASSERT_EQ(made.status, 0) << made.err;
    Bytes secret = file_bytes(dir.file("ours.key"));
    // The password must not stand in the key file as plain text.
    EXPECT_EQ(std::string(secret.begin(), secret.end()).find("correct horse"), std::string::npos);

    // The two refusals come before the first successful create, because the check that no
    // SETUP.EXE exists would mean nothing once one had been written.
    CommandResult wrong = create_signed(dir, dir.file("ours.key"), " --password-file " + shell_quoted(dir.file("wrong")));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    EXPECT_NE(lzh::run_command("test -e " + shell_quoted(dir.file("SETUP.EXE"))), 0);
    CommandResult unasked = create_signed(dir, dir.file("ours.key"), "", "setsid -w");
    EXPECT_EQ(unasked.status, 1);
    EXPECT_NE(unasked.err.find("--password-file"), std::string::npos) << unasked.err;

    CommandResult created = create_signed(dir, dir.file("ours.key"), password);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(minisign_verifies(dir.file("SETUP.EXE"), dir.file("ours.key.pub")));
    EXPECT_EQ(verify(dir, dir.file("ours.key.pub"), dir.file("SETUP.EXE")).status, 0);

    // A key that minisign encrypted, its password given on standard input.
    minisign_keys(dir, "theirs.key", "correct horse");
    // SETUP.EXE carries the signature of ours.key at this point. Signing it again replaces both
    // the detached and the embedded signature, so both are checked against the new key.
    CommandResult theirs = mksfx(dir, "sign --key " + shell_quoted(dir.file("theirs.key")) + password + " " +
                                          shell_quoted(dir.file("SETUP.EXE")));
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_TRUE(minisign_verifies(dir.file("SETUP.EXE"), dir.file("theirs.key.pub")));
    EXPECT_EQ(verify(dir, dir.file("theirs.key.pub"), dir.file("SETUP.EXE")).status, 0);
}

TEST(MksfxVerify, RefusesAnotherKeyAndAnyChange)
{
    lzh::TempDir dir;
    ASSERT_EQ(mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("ours.key"))).status, 0);
    ASSERT_EQ(mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("other.key"))).status, 0);
    ASSERT_EQ(create_signed(dir, dir.file("ours.key")).status, 0);
    // The unchanged bytes that every case below starts from; the offsets are measured in them and
    // hold for each fresh copy.
    const Bytes sound = file_bytes(dir.file("SETUP.EXE"));
    const std::string ours = dir.file("ours.key.pub");
    CommandResult verified = verify(dir, ours, dir.file("SETUP.EXE"));
    ASSERT_EQ(verified.status, 0) << verified.err;

    // The installer is intact, so the reason must be the key and not an alteration.
    CommandResult other = verify(dir, dir.file("other.key.pub"), dir.file("SETUP.EXE"));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("not with the key given"), std::string::npos) << other.err;

    const size_t preamble_at = installer_records::preamble_offset(sound);
    const size_t check_at = installer_records::record_at(sound, RECORD_SUM4);
    const size_t sign_at = installer_records::record_at(sound, RECORD_SIGN);
    // record_at gives 0 for a record that is not there, and the offsets below would then point to
    // the wrong bytes.
    ASSERT_TRUE(check_at && sign_at);
    ASSERT_EQ(sign_at, check_at + RECORD_HEAD_BYTES + SUM4_BODY_BYTES);
    // Behind the record's head come 2 bytes, the key id of 8, the signature of 64 and 2 more
    // bytes; then the comment's text begins. The cases use the same layout: head + 2 is the key
    // id's first byte, and head + 20 lies inside the signature.
    const size_t comment_at = sign_at + RECORD_HEAD_BYTES + 2 + 8 + 64 + 2;
    ASSERT_EQ(std::string((const char *)&sound[comment_at], 5), "file:");
    // Changes behind which the whole-file check is brought up to date, as a
    // forger would: only the signature can tell.
    struct Case {
        // reason is a part of the message expected on standard error, so that a case refused for
        // some other cause still fails the test.
        const char *what;
        std::function<void(Bytes &)> change;
        const char *reason;
    } cases[] = {
        {"a byte of the stub", [](Bytes &b) { b[64] ^= 1; }, "the installer was altered"},
        {"a byte of the configuration", [&](Bytes &b) { b[preamble_at - 100] ^= 1; }, "the installer was altered"},
        {"a byte of an entry", [&](Bytes &b) { b[check_at - 60] ^= 1; }, "the installer was altered"},
        {"the signature", [&](Bytes &b) { b[sign_at + RECORD_HEAD_BYTES + 20] ^= 1; }, "the installer was altered"},
        {"the trusted comment", [&](Bytes &b) { b[comment_at] = 'F'; }, "the comment was altered"},
        {"the global signature", [](Bytes &b) { b[b.size() - 1] ^= 1; }, "the comment was altered"},
        {"the key id", [&](Bytes &b) { b[sign_at + RECORD_HEAD_BYTES + 2] ^= 1; }, "not with the key given"},
        {"the signature moved in front of the check",
         [&](Bytes &b) {
             // The check record is copied before it is erased and then added at the end, so the
             // file keeps its size and both records but has them in the wrong order.
             Bytes check(b.begin() + (long)check_at, b.begin() + (long)sign_at);
             b.erase(b.begin() + (long)check_at, b.begin() + (long)sign_at);
             b.insert(b.end(), check.begin(), check.end());
         },
         "stands out of order"},
        {"the signature cut", [](Bytes &b) { b.erase(b.end() - 30, b.end()); }, "cut: "},
        {"bytes behind the signature", [](Bytes &b) { b.push_back('x'); }, "extended: "},
        {"the signature cut off", [&](Bytes &b) { b.erase(b.begin() + (long)sign_at, b.end()); }, "cut: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = sound;
        c.change(changed);
        // Must follow the change: with a stale check the file could be refused for that alone, and
        // the case would say nothing about the signature.
        installer_records::refresh_whole_file_check(&changed);
        ASSERT_TRUE(lzh::write_file(dir.file("CHANGED.EXE"), changed));
        CommandResult run = verify(dir, ours, dir.file("CHANGED.EXE"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // A refused installer gets no line on standard output, so its trusted comment is not shown
        // as if it had been verified.
        EXPECT_EQ(run.out, "");
    }

    // An installer made without a signature is told apart from one whose signature was cut off,
    // which the last case above reports as cut.
    ASSERT_TRUE(lzh::write_file(dir.file("PLAIN.EXE"), file_bytes(FIXTURES + "/DEMO.EXE")));
    CommandResult unsigned_run = verify(dir, ours, dir.file("PLAIN.EXE"));
    EXPECT_EQ(unsigned_run.status, 1);
    EXPECT_NE(unsigned_run.err.find("not signed"), std::string::npos) << unsigned_run.err;
}

TEST(MksfxSign, SignsA020InstallerAndReplacesASignature)
{
    SKIP_WITHOUT_MINISIGN();
    lzh::TempDir dir;
    ASSERT_EQ(mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("first.key"))).status, 0);
    ASSERT_EQ(mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("second.key"))).status, 0);
    const Bytes old = file_bytes(FIXTURES + "/demo-linux");
    std::string installer = dir.file("demo-linux");
    ASSERT_TRUE(lzh::write_file(installer, old));
    // An unusual mode, so that the later check shows that sign kept it and did not fall back to a
    // default.
    ASSERT_EQ(chmod(installer.c_str(), 0750), 0);
    // The fixed epoch gives both runs a timestamp of the same length in the comment, which the
    // comparison of sizes further down relies on.
    auto sign = [&](const char *key) {
        return mksfx(dir, "sign --key " + shell_quoted(dir.file(key)) + " " + shell_quoted(installer),
                     "SOURCE_DATE_EPOCH=1700000000");
    };
    CommandResult first = sign("first.key");
    ASSERT_EQ(first.status, 0) << first.err;
    const Bytes signed_once = file_bytes(installer);
    // 0.2.0's bytes stay, but for the preamble; the records follow them.
    const size_t preamble_at = installer_records::preamble_offset(old);
    // The bytes before and behind the preamble are compared separately, because the preamble has
    // to change: it holds records_offset, which now points to the old end of the file, where the
    // records were added.
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + (long)preamble_at, signed_once.begin()));
    EXPECT_TRUE(std::equal(old.begin() + (long)(preamble_at + PREAMBLE_BYTES), old.end(),
                           signed_once.begin() + (long)(preamble_at + PREAMBLE_BYTES)));
    const size_t records_offset = installer_records::preamble_of(signed_once).records_offset;
    EXPECT_EQ(records_offset, old.size());
    struct stat info;
    ASSERT_EQ(stat(installer.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    EXPECT_EQ(verify(dir, dir.file("first.key.pub"), installer).status, 0);
    EXPECT_TRUE(minisign_verifies(installer, dir.file("first.key.pub")));
    CommandResult tested = mksfx(dir, "test " + shell_quoted(installer));
    EXPECT_EQ(tested.status, 0) << tested.out;
    CommandResult listed = mksfx(dir, "list " + shell_quoted(installer));
    Bytes public_key = file_bytes(dir.file("first.key.pub"));
    // The same 16 digits as in the keygen test, at 39 up to 55 in the public key's file.
    std::string id(public_key.begin() + 39, public_key.begin() + 55);
    EXPECT_NE(listed.out.find("signature          key " + id), std::string::npos) << listed.out;

    CommandResult second = sign("second.key");
    ASSERT_EQ(second.status, 0) << second.err;
    const Bytes signed_twice = file_bytes(installer);
    // An equal size shows that the second signature took the first one's place and was not added
    // behind it, and the first key no longer verifies.
    EXPECT_EQ(signed_twice.size(), signed_once.size());
    EXPECT_EQ(verify(dir, dir.file("first.key.pub"), installer).status, 1);
    EXPECT_EQ(verify(dir, dir.file("second.key.pub"), installer).status, 0);
    EXPECT_TRUE(minisign_verifies(installer, dir.file("second.key.pub")));

    // A damaged installer is left as it is, unsigned.
    Bytes cut(signed_twice.begin(), signed_twice.end() - 1);
    ASSERT_TRUE(lzh::write_file(installer, cut));
    CommandResult refused = sign("first.key");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("damaged (cut: "), std::string::npos) << refused.err;
    EXPECT_TRUE(file_bytes(installer) == cut);
}

// The folder table of an installer signed afterwards stays as create wrote
// it, in front of the check and the signature.
TEST(MksfxSign, SigningATreeKeepsItsFolderTable)
{
    lzh::TempDir dir;
    game_folder::make(dir.file("mygame"));
    // Put in front of each command, so that relative names work and both listings are made with
    // the same name.
    const std::string in_dir = "cd " + shell_quoted(dir.path) + " &&";
    ASSERT_EQ(mksfx(dir, "keygen --no-password release.key", in_dir).status, 0);
    ASSERT_EQ(mksfx(dir, "create -q -o MYGAME.EXE mygame/", in_dir).status, 0);
    // Bytes and listing are taken before signing, which rewrites MYGAME.EXE in place.
    const Bytes unsigned_bytes = file_bytes(dir.file("MYGAME.EXE"));
    CommandResult listed = mksfx(dir, "list MYGAME.EXE", in_dir);
    ASSERT_EQ(mksfx(dir, "sign --key release.key MYGAME.EXE", in_dir).status, 0);
    const Bytes signed_bytes = file_bytes(dir.file("MYGAME.EXE"));
    const size_t table = installer_records::record_at(unsigned_bytes, RECORD_DIRS);
    ASSERT_NE(table, 0u);
    // The table must neither move nor change. The comparison below runs from its start up to the
    // old check record, and the check itself is left out of it.
    EXPECT_EQ(installer_records::record_at(signed_bytes, RECORD_DIRS), table);
    const size_t check = installer_records::record_at(unsigned_bytes, RECORD_SUM4);
    EXPECT_TRUE(std::equal(unsigned_bytes.begin() + (long)table, unsigned_bytes.begin() + (long)check,
                           signed_bytes.begin() + (long)table));
    EXPECT_EQ(verify(dir, dir.file("release.key.pub"), dir.file("MYGAME.EXE")).status, 0);
    CommandResult tested = mksfx(dir, "test MYGAME.EXE", in_dir);
    EXPECT_EQ(tested.status, 0) << tested.out;
    CommandResult relisted = mksfx(dir, "list MYGAME.EXE", in_dir);
    // Signing adds a line about the key to the head of the listing, so only the part from the
    // column titles on is compared.
    const std::string table_rows = "\nName ";
    EXPECT_EQ(relisted.out.substr(relisted.out.find(table_rows)), listed.out.substr(listed.out.find(table_rows)));
}

TEST(MksfxSign, SignedBuildsAreReproducible)
{
    lzh::TempDir dir;
    ASSERT_EQ(mksfx(dir, "keygen --no-password " + shell_quoted(dir.file("ours.key"))).status, 0);
    // The timestamp in the trusted comment comes from this variable, and the comment is signed
    // too; a clock time there would make the two builds differ.
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    ASSERT_EQ(create_signed(dir, dir.file("ours.key"), "", epoch).status, 0);
    const Bytes first = file_bytes(dir.file("SETUP.EXE"));
    const Bytes first_detached = file_bytes(dir.file("SETUP.EXE.minisig"));
    // The same output name as before, since the comment holds it: another name would give other
    // bytes.
    ASSERT_EQ(create_signed(dir, dir.file("ours.key"), "", epoch).status, 0);
    EXPECT_TRUE(file_bytes(dir.file("SETUP.EXE")) == first);
    EXPECT_TRUE(file_bytes(dir.file("SETUP.EXE.minisig")) == first_detached);
    std::string detached(first_detached.begin(), first_detached.end());
    EXPECT_NE(detached.find("\ntrusted comment: timestamp:1700000000\tfile:SETUP.EXE\thashed\n"),
              std::string::npos) << detached;

    // With -o - the installer goes to standard output and there is no file name for the signature,
    // so the command line itself is refused with status 2.
    CommandResult to_output = mksfx(dir, "create -c " + DESCRIPTION + " -o - --sign " +
                                             shell_quoted(dir.file("ours.key")));
    EXPECT_EQ(to_output.status, 2);
    EXPECT_NE(to_output.err.find("--sign needs an output file"), std::string::npos) << to_output.err;
}

} // namespace
