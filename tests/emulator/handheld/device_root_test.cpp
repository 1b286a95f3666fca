// Where a handheld lives: a root is made whole or not at all, and a folder that is not a root
// is never written into.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "emulator/handheld/handheld.h"
#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::Handheld;
using pelmora::emu::RootError;
using pelmora::testing::readWholeFile;
using pelmora::testing::TempFolder;

// A part of the factory image that fails when told to, as a full disk would.
bool failFactoryImage = false;
class FailingFactoryPart : public pelmora::emu::Component {
public:
    explicit FailingFactoryPart(Handheld&) {}
    void makeFactoryImage() override {
        if (failFactoryImage) throw std::runtime_error("no space left for the factory image");
    }
};
pelmora::emu::RegisterComponent<FailingFactoryPart> failing{1000};

void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Nothing but the root itself is left in the folder that holds it: no staging folder.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(DeviceRoot, MissingOrEmptyFolderBecomesAWholeRoot) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty folder" : "missing folder");
        TempFolder temp;
        const fs::path root = temp.path() / "handheld";
        if (empty) fs::create_directory(root);
        { Handheld handheld(root); }
        EXPECT_TRUE(fs::is_regular_file(root / ".factory-image"));
        EXPECT_TRUE(fs::is_regular_file(root / "registry.db"));
        EXPECT_EQ(fs::file_size(root / "device.key"), 32u);
        EXPECT_THAT(namesIn(temp.path()), ::testing::ElementsAre("handheld"));
    }
}

TEST(DeviceRoot, FolderThatIsNotARootIsRefusedAndLeftAsItWas) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        // A root copied without its hidden files: its registry and key must survive.
        {"root without its mark", {{"registry.db", "the user's registry"}, {"device.key", "0123456789abcdef0123456789abcdef"}}},
        {"any other folder", {{"notes.txt", "keep me"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path root = temp.path() / "handheld";
        fs::create_directory(root);
        for (const auto& [name, text] : c.files) write(root / name, text);
        try {
            Handheld handheld(root);
            ADD_FAILURE() << "the folder was taken as a root";
        } catch (const RootError& error) {
            EXPECT_EQ(std::string(error.what()),
                      root.string() + " is not a device root (it holds files but no "
                                      ".factory-image); give an empty or new folder, or copy a "
                                      "root whole, hidden files included");
        }
        std::vector<std::string> expected;
        for (const auto& [name, text] : c.files) {
            EXPECT_EQ(readWholeFile(root / name), text) << name;
            expected.push_back(name);
        }
        EXPECT_THAT(namesIn(root), ::testing::UnorderedElementsAreArray(expected));
        EXPECT_THAT(namesIn(temp.path()), ::testing::ElementsAre("handheld"));
    }
}

TEST(DeviceRoot, FileIsRefusedAsARoot) {
    TempFolder temp;
    const fs::path root = temp.path() / "handheld";
    write(root, "a file");
    EXPECT_THROW(
        {
            try {
                Handheld handheld(root);
            } catch (const RootError& error) {
                EXPECT_EQ(std::string(error.what()),
                          root.string() + " is not a folder, so it cannot be a device root");
                throw;
            }
        },
        RootError);
    EXPECT_EQ(readWholeFile(root), "a file");
}

TEST(DeviceRoot, FactoryImageThatFailsLeavesNoHalfMadeRoot) {
    TempFolder temp;
    const fs::path root = temp.path() / "handheld";
    failFactoryImage = true;
    EXPECT_THROW(Handheld handheld(root), std::runtime_error);
    failFactoryImage = false;
    EXPECT_TRUE(namesIn(temp.path()).empty()) << "a half-made root was left behind";

    // The next attempt makes it whole.
    { Handheld handheld(root); }
    EXPECT_TRUE(fs::is_regular_file(root / ".factory-image"));
}

// What a command killed while it made the root leaves beside it: a staging folder. The next
// command that opens the root removes it, but not one another command is making right now
// (it holds the folder's lock), nor anything else that only looks alike.
TEST(DeviceRoot, StagingFoldersLeftByAKillAreRemovedByTheNextCommand) {
    for (const bool rootExists : {false, true}) {
        SCOPED_TRACE(rootExists ? "root exists" : "root to be made");
        TempFolder temp;
        const fs::path root = temp.path() / "handheld";
        if (rootExists) Handheld handheld(root);
        const fs::path abandoned = temp.path() / ".handheld.making-a1B2c3";
        fs::create_directories(abandoned / "Windows");
        write(abandoned / "registry.db", "half a registry");
        const fs::path empty = temp.path() / ".handheld.making-zzzzzz";
        fs::create_directory(empty);
        const fs::path live = temp.path() / ".handheld.making-Live01";
        fs::create_directory(live);
        const int liveLock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);
        const fs::path outside = temp.path() / "outside";
        fs::create_directory(outside);
        write(outside / "keep", "keep me");
        fs::create_directory_symlink(outside, temp.path() / ".handheld.making-Link01");
        for (const char* other : {".handheld.making-abc", ".other.making-a1B2c3", "handheld.making-a1B2c3"})
            fs::create_directory(temp.path() / other);

        { Handheld handheld(root); }
        EXPECT_THAT(namesIn(temp.path()),
                    ::testing::UnorderedElementsAre("handheld", ".handheld.making-Live01", "outside",
                                                    ".handheld.making-Link01", ".handheld.making-abc",
                                                    ".other.making-a1B2c3", "handheld.making-a1B2c3"));
        EXPECT_EQ(readWholeFile(outside / "keep"), "keep me");
        // Once its command has gone, the next one removes it too.
        ::close(liveLock);
        { Handheld handheld(root); }
        EXPECT_FALSE(fs::exists(live));
        EXPECT_TRUE(fs::is_regular_file(root / ".factory-image"));
    }
}

}  // namespace
