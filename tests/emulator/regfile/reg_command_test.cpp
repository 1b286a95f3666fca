// `pelmora reg` as a user runs it: files in and out, standard output, and one error line with
// a non-zero exit for what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "support/pelmora_command.h"

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(PELMORA_TESTS_DIR) / "emulator/regfile/fixtures";

// Binary mode keeps each CR LF as it is, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty string.
std::string readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class RegCommand : public ::testing::Test {
protected:

    // Runs `pelmora --root ROOT reg ARGS`, standard output and error into files; the exit status.
    int reg(const std::string& arguments) {
        // The paths are quoted because they may hold spaces, as the root "root of every_type.reg"
        // does. The arguments go to the shell as they are, so callers quote their own.
        const std::string command = "'" + std::string(PELMORA_COMMAND) + "' --root '" +
                                    (folder_ / root_).string() + "' reg " + arguments + " >'" +
                                    out().string() + "' 2>'" + err().string() + "'";
        const int status = std::system(command.c_str());
        // A command that did not exit normally gives -1, which no expected status equals.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path out() const { return folder_ / "stdout"; }
    fs::path err() const { return folder_ / "stderr"; }
    fs::path file(const char* name) const { return folder_ / name; }

    pelmora::testing::TempFolder temp_{"pelmora-reg"};
    // Initialised from temp_, so it must stay declared after it.
    const fs::path folder_ = temp_.path();
    // The registry's folder below the temporary one. A test can change it to work on another
    // registry.
    std::string root_ = "root";
};

}  // namespace

TEST_F(RegCommand, ImportsAndExportsTheFixturesUnchanged) {
    const struct {
        const char* fixture;
        const char* flag;
    } cases[] = {{"every_type.reg", ""}, {"every_type_regedit4.reg", " --regedit4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // A root for each fixture, so the second export cannot contain what the first import left.
        root_ = std::string("root of ") + c.fixture;
        const std::string original = readBytes(fixtures / c.fixture);
        ASSERT_EQ(reg("import '" + (fixtures / c.fixture).string() + "'"), 0) << readBytes(err());
        EXPECT_EQ(readBytes(err()), "");

        const std::string key = "'HKEY_LOCAL_MACHINE\\Software\\Regfile Fixture'";
        ASSERT_EQ(reg("export " + key + c.flag + " -o '" + file("out.reg").string() + "'"), 0)
            << readBytes(err());
        // Compared inside EXPECT_TRUE, so a mismatch does not print both files in full.
        EXPECT_TRUE(readBytes(file("out.reg")) == original);
        EXPECT_EQ(readBytes(out()), "");

        // Without -o the same bytes must go to standard output. Above, with -o, standard output
        // had to stay empty.
        ASSERT_EQ(reg("export " + key + c.flag), 0) << readBytes(err());
        EXPECT_TRUE(readBytes(out()) == original);
    }
}

TEST_F(RegCommand, ExportWithoutAKeyWritesBothHives) {
    // Nothing was imported before, so what is found here is the content a new root starts with.
    ASSERT_EQ(reg("export --regedit4"), 0) << readBytes(err());
    const std::string whole = readBytes(out());
    EXPECT_TRUE(whole.starts_with("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n"));
    EXPECT_THAT(whole, ::testing::HasSubstr("\r\n[HKEY_LOCAL_MACHINE\\Ident]\r\n\"Name\"=\"PocketPC\"\r\n"));
    EXPECT_THAT(whole, ::testing::HasSubstr("\r\n[HKEY_CURRENT_USER\\ControlPanel\\Owner]\r\n\r\n"));
}

TEST_F(RegCommand, RefusalsAreOneLineOnStandardErrorAndANonZeroExit) {
    std::ofstream(file("broken.reg"), std::ios::binary)
        << "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\Ident]\r\n[HKEY_LOCAL_MACHINE\\New]\r\n\"a\"=dword:xyz\r\n";
    ASSERT_EQ(reg("export -o '" + file("before.reg").string() + "'"), 0);
    const struct {
        const char* what;
        std::string arguments;
        std::string error;
    } cases[] = {
        {"malformed file", "import '" + file("broken.reg").string() + "'",
         "pelmora: " + file("broken.reg").string() + ": line 4: dword: needs 1 to 8 hex digits\n"},
        {"missing file", "import '" + file("none.reg").string() + "'",
         "pelmora: " + file("none.reg").string() + ": cannot be read\n"},
        {"missing key", "export 'HKEY_LOCAL_MACHINE\\No Such Key'",
         "pelmora: no key [HKEY_LOCAL_MACHINE\\No Such Key]\n"},
        {"unknown hive", "export 'HKLM\\Ident'",
         "pelmora: HKLM\\Ident: unknown hive (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
         "HKEY_CLASSES_ROOT or HKEY_USERS)\n"},
        {"unwritable output", "export 'HKEY_LOCAL_MACHINE\\Ident' -o '" + file("no/such/dir.reg").string() + "'",
         "pelmora: " + file("no/such/dir.reg").string() + ": cannot be written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(reg(c.arguments), 0);
        EXPECT_EQ(readBytes(err()), c.error);
    }
    // None of the refused commands may have changed anything, so the whole registry is exported
    // again and compared with the export made before them.
    ASSERT_EQ(reg("export -o '" + file("after.reg").string() + "'"), 0);
    EXPECT_TRUE(readBytes(file("after.reg")) == readBytes(file("before.reg")));
}

namespace {

// Key Software\Bulk with `count` values "vN" = "TEXT", the key first deleted whole.
std::string bulkFile(int count, const std::string& text) {
    std::string file = "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Bulk]\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Bulk]\r\n";
    for (int i = 0; i < count; ++i) file += "\"v" + std::to_string(i) + "\"=\"" + text + "\"\r\n";
    return file;
}

// The data of each value of Software\Bulk, as exported.
std::multiset<std::string> bulkValues(const std::string& exported) {
    // A multiset keeps equal texts, so its size is the number of values, and a count of one text
    // equal to that size means that all values are the same.
    std::multiset<std::string> texts;
    std::istringstream lines(exported);
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the line feed, so the carriage return would otherwise remain at the
        // end of the data.
        if (line.ends_with('\r')) line.pop_back();
        // Keeps what follows the equals sign, quotes included: "v0"="a" gives "a" with its quotes.
        // The section is not looked at, so this also collects the values of Software\Tree.
        if (line.starts_with("\"v")) texts.insert(line.substr(line.find('=') + 1));
    }
    return texts;
}

// Software\Tree made anew: `keys` subkeys, each with `values` values holding `text`.
std::string treeFile(int keys, int values, const std::string& text) {
    // The deletion comes first, so an import replaces the tree and leaves nothing of the one
    // before.
    std::string file = "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Tree]\r\n";
    for (int k = 0; k < keys; ++k) {
        file += "[HKEY_LOCAL_MACHINE\\Software\\Tree\\k" + std::to_string(k) + "]\r\n";
        for (int i = 0; i < values; ++i)
            file += "\"v" + std::to_string(i) + "\"=\"" + text + "\"\r\n";
    }
    return file;
}

// Counts subkeys only: the searched prefix ends in a backslash, so the line of Tree itself does
// not match.
int treeKeysIn(const std::string& exported) {
    int keys = 0;
    std::istringstream lines(exported);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("[HKEY_LOCAL_MACHINE\\Software\\Tree\\")) ++keys;
    return keys;
}

}  // namespace

// An export while imports and deletes go on in other processes reads one moment of the
// registry: the tree whole as one import left it, or no tree at all, and never an error.
TEST_F(RegCommand, AnExportDuringImportsAndDeletesReadsOneMoment) {
    // A whole tree holds 40 * 25 = 1000 values.
    constexpr int keys = 40, values = 25;
    std::ofstream(file("delete.reg"), std::ios::binary)
        << "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Tree]\r\n";
    // Creates the root before any two processes use it together.
    ASSERT_EQ(reg("export -o /dev/null"), 0) << readBytes(err());
    const std::string root = (folder_ / root_).string();
    for (int cycle = 0; cycle < 16; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        std::ofstream(file("tree.reg"), std::ios::binary)
            << treeFile(keys, values, "cycle " + std::to_string(cycle));
        for (const char* change : {"tree.reg", "delete.reg"}) {
            // Runs beside the exports below, which start without waiting for it and so can fall
            // before, during or after its change.
            pelmora::testing::PelmoraProcess writer(
                {"--root", root, "reg", "import", file(change).string()}, folder_);
            for (int overlap = 0; overlap < 3; ++overlap) {
                ASSERT_EQ(reg("export --regedit4 'HKEY_LOCAL_MACHINE\\Software'"), 0)
                    << change << ": " << readBytes(err());
                const std::string exported = readBytes(out());
                const auto found = bulkValues(exported);
                // No values means the tree is absent, and then no subkey may be listed either.
                if (found.empty()) {
                    EXPECT_EQ(treeKeysIn(exported), 0) << "keys without their values";
                    continue;
                }
                EXPECT_EQ(treeKeysIn(exported), keys);
                ASSERT_EQ(found.size(), std::size_t(keys * values)) << "a part of the tree";
                // Each cycle writes its own text, so a mixture of an old and a new tree would show
                // as two different texts.
                EXPECT_EQ(found.count(*found.begin()), found.size()) << "parts of two imports";
            }
            // Awaited before the next change, so there is one writer at a time and tree.reg is not
            // rewritten while it is being read.
            EXPECT_EQ(writer.wait().status, 0) << change;
        }
    }
}

// Killed at any moment, an import leaves the key as the file before it left it, or as this
// file makes it: never a part of each.
TEST_F(RegCommand, ImportKilledAtAnyMomentLeavesTheKeyWholeOrAsItWas) {
    constexpr int values = 300;
    ASSERT_EQ(reg("export -o /dev/null"), 0) << readBytes(err());  // the root is made
    const std::string root = (folder_ / root_).string();
    std::string previous;  // the text the last whole import left; none yet
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string text = "trial " + std::to_string(trial);
        std::ofstream(file("bulk.reg"), std::ios::binary) << bulkFile(values, text);
        pelmora::testing::PelmoraProcess import(
            {"--root", root, "reg", "import", file("bulk.reg").string()}, folder_);
        // The delay grows from 0 to 4 * 23 = 92 ms, so the kills fall at different stages of the
        // import.
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * trial));
        import.signal(SIGKILL);
        import.wait();

        reg("export --regedit4 'HKEY_LOCAL_MACHINE\\Software'");
        const auto found = bulkValues(readBytes(out()));
        // An absent key is accepted only until a first import has succeeded. After that it would
        // mean that the file's deletion was kept without its values, and the size check below
        // fails.
        if (found.empty() && previous.empty()) continue;
        ASSERT_EQ(found.size(), std::size_t(values)) << "a part of the values";
        const std::string first = *found.begin();
        EXPECT_EQ(found.count(first), std::size_t(values)) << "values of two imports";
        // The collected data carries its quotes, so they are added to the text of this trial. The
        // previous text was taken from an export and has them already.
        EXPECT_TRUE(first == "\"" + text + "\"" || first == previous) << first;
        // What this trial left is the state that the next one may fall back to.
        previous = first;
    }
}

TEST_F(RegCommand, TwoImportsIntoOneKeyNeverInterleave) {
    constexpr int values = 150;
    std::ofstream(file("a.reg"), std::ios::binary) << bulkFile(values, "a");
    std::ofstream(file("b.reg"), std::ios::binary) << bulkFile(values, "b");
    ASSERT_EQ(reg("export -o /dev/null"), 0) << readBytes(err());
    const std::string root = (folder_ / root_).string();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pelmora::testing::PelmoraProcess a({"--root", root, "reg", "import", file("a.reg").string()},
                                           folder_);
        // Started before the first is awaited, so the two can overlap. Both must still exit with
        // 0, so an import that meets the other may not give up.
        pelmora::testing::PelmoraProcess b({"--root", root, "reg", "import", file("b.reg").string()},
                                           folder_);
        EXPECT_EQ(a.wait().status, 0);
        EXPECT_EQ(b.wait().status, 0);
        ASSERT_EQ(reg("export --regedit4 'HKEY_LOCAL_MACHINE\\Software'"), 0);
        const auto found = bulkValues(readBytes(out()));
        // Both files use the same value names and delete the key first, so 150 values remain and
        // not 300.
        ASSERT_EQ(found.size(), std::size_t(values));
        // Either import may come last, so only a mixture of the two texts is an error.
        EXPECT_EQ(found.count(*found.begin()), std::size_t(values)) << "the imports interleaved";
    }
}
