// `pelmora reg` as a user runs it: files in and out, standard output, and one error line with
// a non-zero exit for what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(PELMORA_TESTS_DIR) / "emulator/regfile/fixtures";

std::string readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class RegCommand : public ::testing::Test {
protected:

    // Runs `pelmora --root ROOT reg ARGS`, standard output and error into files; the exit status.
    int reg(const std::string& arguments) {
        const std::string command = "'" + std::string(PELMORA_COMMAND) + "' --root '" +
                                    (folder_ / root_).string() + "' reg " + arguments + " >'" +
                                    out().string() + "' 2>'" + err().string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path out() const { return folder_ / "stdout"; }
    fs::path err() const { return folder_ / "stderr"; }
    fs::path file(const char* name) const { return folder_ / name; }

    pelmora::testing::TempFolder temp_{"pelmora-reg"};
    const fs::path folder_ = temp_.path();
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
        root_ = std::string("root of ") + c.fixture;
        const std::string original = readBytes(fixtures / c.fixture);
        ASSERT_EQ(reg("import '" + (fixtures / c.fixture).string() + "'"), 0) << readBytes(err());
        EXPECT_EQ(readBytes(err()), "");

        const std::string key = "'HKEY_LOCAL_MACHINE\\Software\\Regfile Fixture'";
        ASSERT_EQ(reg("export " + key + c.flag + " -o '" + file("out.reg").string() + "'"), 0)
            << readBytes(err());
        EXPECT_TRUE(readBytes(file("out.reg")) == original);
        EXPECT_EQ(readBytes(out()), "");

        ASSERT_EQ(reg("export " + key + c.flag), 0) << readBytes(err());
        EXPECT_TRUE(readBytes(out()) == original);
    }
}

TEST_F(RegCommand, ExportWithoutAKeyWritesBothHives) {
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
    ASSERT_EQ(reg("export -o '" + file("after.reg").string() + "'"), 0);
    EXPECT_TRUE(readBytes(file("after.reg")) == readBytes(file("before.reg")));
}
