// `pelmora snapshot save` and `load` as a tester uses them to hand a colleague a handheld's
// state: the same registry, key and world come out in the other folder, nothing of the host
// goes along, a file that is not a snapshot is refused before anything is made, and a running
// handheld is never replaced under its command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::CommandResult;
using pelmora::testing::PelmoraProcess;
using pelmora::testing::readWholeFile;
using pelmora::testing::runPelmora;
using pelmora::testing::TempFolder;

// Imported by boundRoot, so that a root built there has a registry that differs from a fresh one;
// the test that replaces a root depends on that difference.
const std::string bindingReg =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)]\r\n"
    "\"Port\"=\"COM6\"\r\n\"ServerChannel\"=dword:00000001\r\n";

// A tar archive written by hand, for the shapes `snapshot save` never writes.
class TarBuilder {
public:
    // Appends one member: a 512-byte header, the content, then zeros up to the next 512-byte
    // boundary. The default type '0' is a regular file; the cases below also pass '5' for a folder
    // and '2' for a symbolic link. The name has to fit in the first 100 bytes, since the mode
    // field written next starts there. Returning the builder lets calls be chained, and members
    // keep the order of the calls.
    TarBuilder& file(const std::string& name, const std::string& content, char type = '0') {
        std::string header(512, '\0');
        header.replace(0, name.size(), name);
        put(header, 100, "0000644");
        put(header, 108, "0000000");
        put(header, 116, "0000000");
        char size[12];
        // The size is octal text: eleven digits and the terminating NUL fill the 12 bytes exactly,
        // so 4096 bytes of content give 00000010000.
        std::snprintf(size, sizeof size, "%011o", unsigned(content.size()));
        put(header, 124, size);
        put(header, 136, "00000000000");
        header[156] = type;
        // The explicit length keeps the NUL that is part of the magic. Built from the bare literal
        // the string would hold five characters, and replacing six bytes with five would shorten
        // the header to 511 and shift all that follows.
        header.replace(257, 6, std::string("ustar\0", 6));
        header.replace(263, 2, "00");
        unsigned sum = 0;
        // The checksum is taken with its own field, bytes 148 to 155, counted as spaces, because
        // the real digits are not known yet. The cast keeps bytes above 127 from being added as
        // negative numbers.
        for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : (unsigned char)header[i];
        char sumText[8];
        std::snprintf(sumText, sizeof sumText, "%06o", sum);
        // Six octal digits and their NUL take seven bytes, and a space takes the eighth. Six
        // digits are enough: 512 bytes of 255 sum to 130560, which is 377000 in octal.
        header.replace(148, 7, std::string(sumText, 7));
        header[155] = ' ';
        // The outer remainder turns a full block of padding into none. The 19 bytes of the
        // snapshot mark get 493 zeros, while empty content or 4096 bytes get 0.
        bytes_ += header + content + std::string((512 - content.size() % 512) % 512, '\0');
        return *this;
    }
    // Has to be the first call on a builder, because load wants the mark at the very start of the
    // archive; the case without it expects exactly that complaint.
    TarBuilder& marked() { return file("pelmora-snapshot", "pelmora snapshot 1\n"); }
    // Written and compressed as `snapshot save` does.
    fs::path write(const fs::path& path) const {
        // Two zero blocks end a tar archive. The stream is a temporary, closed at the end of this
        // statement, so gzip finds the whole file on disk.
        std::ofstream(path, std::ios::binary) << bytes_ << std::string(1024, '\0');
        // With -n gzip stores neither name nor time, and -f overwrites an earlier result. It
        // replaces the file with one ending in .gz, hence the rename back to the name asked for.
        EXPECT_EQ(std::system(("gzip -nf " + path.string()).c_str()), 0);
        fs::rename(path.string() + ".gz", path);
        return path;
    }

private:
    // Overwrites as many bytes as the text has, so the header stays 512 long and the byte after a
    // short text is still the NUL it was filled with.
    static void put(std::string& header, size_t at, const std::string& text) { header.replace(at, text.size(), text); }
    std::string bytes_;
};

// The root is an argument of each call rather than part of the fixture, so one test can work with
// several handhelds side by side in the same temporary folder.
class SnapshotCommand : public ::testing::Test {
protected:
    CommandResult pelmora(const fs::path& root, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--root", root.string()});
        return runPelmora(arguments, temp_.path());
    }
    fs::path path(const std::string& name) const { return temp_.path() / name; }
    // The stream is closed before the path is returned, so a command started next reads the full
    // text. Folders are not created: a name such as original/dev/COM6 needs its folder made first.
    fs::path file(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    // A root with one binding in its registry.
    fs::path boundRoot(const std::string& name) {
        // Nothing creates this folder beforehand; the import is what brings the root into being.
        const fs::path root = path(name);
        EXPECT_EQ(pelmora(root, {"reg", "import", file("binding.reg", bindingReg).string()}).status, 0);
        return root;
    }
    std::string exported(const fs::path& root) {
        // No key is named, so the text covers the whole registry and two roots can be compared by
        // it.
        const auto result = pelmora(root, {"reg", "export"});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }
    // Whatever a load left beside the root (a staging folder it failed to clear, say).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // Looks only at the direct entries of the temporary folder whose names begin with a dot,
        // so a .power-lock inside a root does not count.
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename());
        return names;
    }

    TempFolder temp_;
};

// The mask drops the file type and keeps the permission bits. If stat fails, the zeroed struct
// yields 0, which matches none of the modes expected here.
unsigned modeOf(const fs::path& file) {
    struct stat about {};
    EXPECT_EQ(::stat(file.c_str(), &about), 0) << file;
    return about.st_mode & 07777;
}

TEST_F(SnapshotCommand, ALoadedSnapshotIsTheSavedRootWithoutTheHostsParts) {
    const fs::path original = boundRoot("original");
    // A neighbourhood whose receiver plays a GPS track that lies beside world.json.
    const fs::path trackWorld = fs::path(PELMORA_TESTS_DIR).parent_path() / "examples/gps_track/world.json";
    ASSERT_EQ(pelmora(original, {"world", trackWorld.string()}).status, 0);
    // What a running handheld leaves in its root besides its state.
    fs::create_directory(original / "dev");
    file("original/dev/COM6", "a terminal link");
    file("original/.power-lock", "");

    const auto saved = pelmora(original, {"snapshot", "save", path("state.snapshot").string()});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_THAT(saved.out, ::testing::StartsWith("Saved " + original.string() + " to "));
    EXPECT_EQ(modeOf(path("state.snapshot")), 0600u) << "it carries the device's key";

    const fs::path copy = path("copy");
    // A load killed while it made the root left its staging folder: this one removes it.
    fs::create_directories(path(".copy.making-k1LLed") / "Windows");
    const auto loaded = pelmora(copy, {"snapshot", "load", path("state.snapshot").string()});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    EXPECT_EQ(exported(copy), exported(original));
    EXPECT_EQ(readWholeFile(copy / "device.key"), readWholeFile(original / "device.key"));
    EXPECT_EQ(modeOf(copy / "device.key"), 0600u);
    EXPECT_EQ(readWholeFile(copy / "world.json"), readWholeFile(original / "world.json"));
    EXPECT_EQ(readWholeFile(copy / "route.gpx"), readWholeFile(original / "route.gpx"));
    // Two empty results would also compare equal, so the line above proves the track was carried
    // over only together with this one.
    EXPECT_FALSE(readWholeFile(copy / "route.gpx").empty());
    EXPECT_TRUE(fs::exists(copy / "Windows" / "pelmoracpl.cpl"));
    EXPECT_FALSE(fs::exists(copy / "dev"));
    // The export of the copy has already run a command on this root, so this also covers what that
    // command might have left there.
    EXPECT_FALSE(fs::exists(copy / ".power-lock"));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    // The loaded root is a handheld of its own: it boots and restores the stored port.
    const fs::path script = file("boot.script", "boot\nwait\nexpect debug \"Pelmora Service Init\"\n");
    const auto booted = pelmora(copy, {"script", script.string()});
    EXPECT_EQ(booted.status, 0) << booted.out << booted.err;
}

TEST_F(SnapshotCommand, LoadReplacesARootNoCommandRunsAndNeverOneThatRuns) {
    const fs::path original = boundRoot("original");
    ASSERT_EQ(pelmora(original, {"snapshot", "save", path("state.snapshot").string()}).status, 0);

    // Another handheld, with a registry of its own: replaced whole.
    const fs::path other = path("other");
    ASSERT_EQ(pelmora(other, {"reg", "export", "-o", "/dev/null"}).status, 0);
    // Without this difference the equality after the load would hold even if nothing had been
    // replaced.
    ASSERT_NE(exported(other), exported(original));
    const auto loaded = pelmora(other, {"snapshot", "load", path("state.snapshot").string()});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(exported(other), exported(original));

    // While `run` holds it, the root stays as it is.
    const fs::path running = path("running");
    PelmoraProcess run({"--root", running.string(), "run"}, temp_.path());
    // Waits up to 30 seconds, 3000 turns of 10 ms, for the list of ports, so that the load below
    // meets a handheld that is already up.
    for (int wait = 0; wait < 3000 && run.outSoFar().find("Active ports") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string before = exported(running);
    const auto refused = pelmora(running, {"snapshot", "load", path("state.snapshot").string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, ::testing::HasSubstr(running.string()));
    // One newline means the refusal is a single line.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(exported(running), before);

    // A running handheld can be saved as it is.
    const auto savedRunning = pelmora(running, {"snapshot", "save", path("running.snapshot").string()});
    EXPECT_EQ(savedRunning.status, 0) << savedRunning.err;
    run.signal(SIGINT);
    EXPECT_EQ(run.wait().status, 0);
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(SnapshotCommand, AFileThatIsNotASnapshotIsRefusedBeforeAnythingIsMade) {
    const fs::path original = boundRoot("original");
    ASSERT_EQ(pelmora(original, {"snapshot", "save", path("good.snapshot").string()}).status, 0);
    const std::string good = readWholeFile(path("good.snapshot"));
    ASSERT_EQ(std::system(("mkfifo " + path("fifo").string()).c_str()), 0);
    ASSERT_EQ(std::system(("printf 'just text' | gzip -n > " + path("text.gz").string()).c_str()), 0);

    const std::string registry = readWholeFile(original / "registry.db");
    const std::string key = readWholeFile(original / "device.key");
    const std::string world = readWholeFile(original / "world.json");
    // Adds real copies of everything but registry.db, so a case built on it fails for its registry
    // alone. The builder is taken and returned by value, so the caller can go on chaining on a
    // copy of its own.
    const auto whole = [&](TarBuilder tar) {
        return tar.file(".factory-image", "x\n").file("device.key", key).file("world.json", world);
    };

    // All the files are written while this table is built, before the first load runs. Each error
    // is a part of the message, enough to show that the file was refused for the intended reason
    // and not for another.
    const struct {
        const char* what;
        fs::path file;
        std::string error;
    } cases[] = {
        {"a missing file", path("missing.snapshot"), "No such file or directory"},
        {"a FIFO, which would wait forever", path("fifo"), "is not a regular file"},
        {"plain text", file("plain.snapshot", "REGEDIT4\r\n"), "is not a Pelmora snapshot: it is not gzip-compressed"},
        {"gzip of something else", path("text.gz"), "is not a Pelmora snapshot"},
        {"cut short", file("short.snapshot", good.substr(0, good.size() / 2)), "is not a Pelmora snapshot"},
        {"a tar without the mark", TarBuilder().file("registry.db", registry).write(path("unmarked")),
         "does not begin with its pelmora-snapshot mark"},
        {"a member that climbs out", TarBuilder().marked().file("../escaped", "x").write(path("climb")),
         "\"../escaped\" leaves its folder"},
        {"an absolute member", TarBuilder().marked().file("/tmp/escaped", "x").write(path("absolute")),
         "has no relative name"},
        {"the host's terminals", TarBuilder().marked().file("dev/COM9", "x").write(path("dev")),
         "\"dev/COM9\" is not a file of a device root"},
        {"a link", TarBuilder().marked().file("Windows/", "", '5').file("Windows/x", "", '2').write(path("link")),
         "\"Windows/x\" is neither a file nor a folder"},
        {"no registry", whole(TarBuilder().marked()).write(path("noregistry")), "it holds no registry.db"},
        {"a damaged registry", whole(TarBuilder().marked()).file("registry.db", std::string(4096, 'r')).write(path("badregistry")),
         "its registry.db is damaged"},
        {"a world that does not load",
         TarBuilder().marked().file(".factory-image", "x\n").file("device.key", key)
             .file("world.json", "{\"devices\": 3}").file("registry.db", registry).write(path("badworld")),
         "its world.json does not load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case aims at the same folder, which must still be absent at the end of each round;
        // a root made by one case would fail the following ones too.
        const fs::path target = path("target");
        const auto result = pelmora(target, {"snapshot", "load", c.file.string()});
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, ::testing::StartsWith("pelmora: "));
        EXPECT_THAT(result.err, ::testing::HasSubstr(c.file.string()));
        EXPECT_THAT(result.err, ::testing::HasSubstr(c.error));
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(target)) << "a root was made for a file that is not a snapshot";
        EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    }
}

TEST_F(SnapshotCommand, SaveNeedsARootAndLeavesNoPartialFile) {
    const auto noRoot = pelmora(path("nothing"), {"snapshot", "save", path("s").string()});
    EXPECT_EQ(noRoot.status, 2);
    EXPECT_THAT(noRoot.err, ::testing::HasSubstr("holds no device root to save"));
    // Unlike an import, a save must not create the root it is pointed at.
    EXPECT_FALSE(fs::exists(path("nothing")));

    const fs::path original = boundRoot("original");
    const auto unwritable = pelmora(original, {"snapshot", "save", path("no/such/folder/s").string()});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_THAT(unwritable.err, ::testing::HasSubstr("no/such/folder/s"));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

}  // namespace
