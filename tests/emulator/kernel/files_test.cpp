// CopyFileW and DeleteFileW on \Windows of the device root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kernel.h"
#include "support/temp_handheld.h"

namespace fs = std::filesystem;

namespace {

// CopyFileW and DeleteFileW are called with device paths, and the outcome is then checked on the
// host's file system under the temporary root, not through the functions being tested. SetUp lays
// out the same small tree for each test: two files with different contents and a subfolder in
// \Windows, and one file above it that must stay out of reach. The failure tests run tables of
// calls that must return FALSE with one exact error, then check that the tree is as it was.
constexpr DWORD canaryError = 0xDEADBEEF;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        write(windows() / "Strings_0407.dll", "german");
        write(windows() / "Pelmora_Resources.dll", "old");
        fs::create_directories(windows() / "Sub");
        write(root() / "outside.txt", "outside");
    }
    fs::path root() { return device.handheld().root().folder(); }
    fs::path windows() { return device.handheld().root().windowsFolder(); }
    static void write(const fs::path& file, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before anything reads the file. Binary mode keeps them exact.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in \Windows, so that a test sees a stray or doubled file.
    std::vector<std::string> windowsListing() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(windows()))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted for comparison with a fixed
        // list. Sub shows up as one entry, without its content.
        std::sort(names.begin(), names.end());
        return names;
    }

    // With no system in the image, \Windows holds just what SetUp wrote, and the tests can compare
    // whole listings.
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(FilesTest, CopyMakesOrReplacesTheTarget) {
    EXPECT_TRUE(CopyFileW(u"\\Windows\\Strings_0407.dll", u"\\Windows\\Copy.dll", TRUE));
    EXPECT_EQ(read(windows() / "Copy.dll"), "german");
    // Names match regardless of case; the existing file keeps its name and gets the content.
    EXPECT_TRUE(CopyFileW(u"\\WINDOWS\\strings_0407.DLL", u"\\windows\\pelmora_resources.dll", FALSE));
    // The listing below completes this check: a copy that made a new file in the spelling it was
    // given would appear there as an extra name.
    EXPECT_EQ(read(windows() / "Pelmora_Resources.dll"), "german");
    EXPECT_TRUE(CopyFileW(u"\\Windows\\Strings_0407.dll", u"\\Windows\\Sub\\Nested.dll", TRUE));
    EXPECT_EQ(read(windows() / "Sub" / "Nested.dll"), "german");
    EXPECT_EQ(windowsListing(), (std::vector<std::string>{"Copy.dll", "Pelmora_Resources.dll",
                                                           "Strings_0407.dll", "Sub"}));
}

TEST_F(FilesTest, CopyFailures) {
    const struct {
        const char* what;
        // The case \Windows\Sub\..\..\outside.txt goes up twice from Sub and ends at \outside.txt,
        // so it must fail like that path given outright, although it begins with \Windows.
        LPCWSTR from;
        LPCWSTR to;
        BOOL failIfExists;
        // A missing file and a missing folder are told apart: Strings_0409.dll in \Windows gives
        // ERROR_FILE_NOT_FOUND, a.dll under Nope gives ERROR_PATH_NOT_FOUND. Relative paths and
        // paths that leave \Windows give the path error as well.
        DWORD error;
    } cases[] = {
        {"target exists", u"\\Windows\\Strings_0407.dll", u"\\Windows\\Pelmora_Resources.dll", TRUE,
         ERROR_FILE_EXISTS},
        {"target exists in another case", u"\\Windows\\Strings_0407.dll",
         u"\\Windows\\PELMORA_RESOURCES.DLL", TRUE, ERROR_FILE_EXISTS},
        {"no source", u"\\Windows\\Strings_0409.dll", u"\\Windows\\Pelmora_Resources.dll", FALSE,
         ERROR_FILE_NOT_FOUND},
        {"source folder missing", u"\\Windows\\Nope\\a.dll", u"\\Windows\\b.dll", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"target folder missing", u"\\Windows\\Strings_0407.dll", u"\\Windows\\Nope\\b.dll", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"source outside \\Windows", u"\\outside.txt", u"\\Windows\\b.dll", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"target outside \\Windows", u"\\Windows\\Strings_0407.dll", u"\\outside.txt", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"target climbs out", u"\\Windows\\Strings_0407.dll", u"\\Windows\\..\\outside.txt", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"source climbs out", u"\\Windows\\Sub\\..\\..\\outside.txt", u"\\Windows\\b.dll", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"relative source", u"Strings_0407.dll", u"\\Windows\\b.dll", FALSE, ERROR_PATH_NOT_FOUND},
        {"relative target", u"\\Windows\\Strings_0407.dll", u"Windows\\b.dll", FALSE,
         ERROR_PATH_NOT_FOUND},
        {"source is a folder", u"\\Windows\\Sub", u"\\Windows\\b.dll", FALSE, ERROR_ACCESS_DENIED},
        {"target is a folder", u"\\Windows\\Strings_0407.dll", u"\\Windows\\Sub", FALSE,
         ERROR_ACCESS_DENIED},
        {"onto itself", u"\\Windows\\Strings_0407.dll", u"\\windows\\STRINGS_0407.dll", FALSE,
         ERROR_SHARING_VIOLATION},
        {"bad character", u"\\Windows\\Strings_0407.dll", u"\\Windows\\a?.dll", FALSE,
         ERROR_INVALID_NAME},
        {"null source", nullptr, u"\\Windows\\b.dll", FALSE, ERROR_INVALID_PARAMETER},
        {"null target", u"\\Windows\\Strings_0407.dll", nullptr, FALSE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the canary, a call that failed but set no error could pass on the code left by
        // the case before it.
        SetLastError(canaryError);
        EXPECT_FALSE(CopyFileW(c.from, c.to, c.failIfExists));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Nothing changed anywhere.
    EXPECT_EQ(windowsListing(),
              (std::vector<std::string>{"Pelmora_Resources.dll", "Strings_0407.dll", "Sub"}));
    // Several refused copies name this file as their target. In the "no source" case overwriting
    // is allowed, so the target must not be emptied before the source has been found.
    EXPECT_EQ(read(windows() / "Pelmora_Resources.dll"), "old");
    EXPECT_EQ(read(windows() / "Strings_0407.dll"), "german");
    EXPECT_EQ(read(root() / "outside.txt"), "outside");
}

TEST_F(FilesTest, DeleteRemovesOnlyThatFile) {
    EXPECT_TRUE(DeleteFileW(u"\\windows\\strings_0407.DLL"));
    EXPECT_EQ(windowsListing(), (std::vector<std::string>{"Pelmora_Resources.dll", "Sub"}));
    SetLastError(canaryError);
    // The first delete matched the name in another case; this one uses the exact spelling and
    // shows that the file is really gone.
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\Strings_0407.dll"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, DeleteFailures) {
    const struct {
        const char* what;
        LPCWSTR name;
        // A folder, \Windows included, is refused with ERROR_ACCESS_DENIED, while a path that
        // leads out of \Windows gives ERROR_PATH_NOT_FOUND, with forward slashes too.
        DWORD error;
    } cases[] = {
        {"no such file", u"\\Windows\\Strings_0409.dll", ERROR_FILE_NOT_FOUND},
        {"folder missing", u"\\Windows\\Nope\\a.dll", ERROR_PATH_NOT_FOUND},
        {"outside \\Windows", u"\\outside.txt", ERROR_PATH_NOT_FOUND},
        {"climbing out", u"\\Windows\\..\\outside.txt", ERROR_PATH_NOT_FOUND},
        {"climbing out with slashes", u"/Windows/../outside.txt", ERROR_PATH_NOT_FOUND},
        {"relative", u"outside.txt", ERROR_PATH_NOT_FOUND},
        {"a folder", u"\\Windows\\Sub", ERROR_ACCESS_DENIED},
        {"\\Windows itself", u"\\Windows", ERROR_ACCESS_DENIED},
        {"null", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(canaryError);
        EXPECT_FALSE(DeleteFileW(c.name));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(fs::exists(root() / "outside.txt"));
    EXPECT_TRUE(fs::is_directory(windows() / "Sub"));
    // The three entries are Pelmora_Resources.dll, Strings_0407.dll and Sub.
    EXPECT_EQ(windowsListing().size(), 3u);
}

}  // namespace
