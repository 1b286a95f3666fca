// `pelmora` as a user types it: one line in the user's words for every error, the exit codes
// 0 (done), 1 (a step or check failed) and 2 (cannot run), and what each command says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/command_test.h"
#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::CommandResult;
using pelmora::testing::PelmoraProcess;
using pelmora::testing::readWholeFile;
using pelmora::testing::runPelmora;
using pelmora::testing::TempFolder;

// Adds nothing of its own: temp_, root(), file() and pelmora() come from the base. googletest
// makes a new fixture object for each test.
class CommandLine : public pelmora::testing::CommandTest {};

// Counts line ends, not lines: a message without its final newline counts as 0, so a count of 1
// also says that the message is ended.
int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST_F(CommandLine, ParserErrorsAreOneLineNamingTheWordAndExitTwo) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"frobnicate"}, "pelmora: no command \"frobnicate\"; see pelmora --help\n"},
        {{}, "pelmora: a command is needed; see pelmora --help\n"},
        {{"run", "--frob"}, "pelmora: no option \"--frob\"; see pelmora run --help\n"},
        {{"reg", "frob"}, "pelmora: no command \"frob\"; see pelmora reg --help\n"},
        {{"reg"}, "pelmora: a command is needed; see pelmora reg --help\n"},
        {{"reg", "import"}, "pelmora: FILE is required; see pelmora reg import --help\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto result = runPelmora(c.arguments, temp_.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
    // Looked at once after the loop, so it covers all six command lines: a line the parser refuses
    // leaves no device root behind.
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(CommandLine, VersionAndHelpExitZero) {
    const auto version = runPelmora({"--version"}, temp_.path());
    EXPECT_EQ(version.status, 0);
    // MatchesRegex has to match the whole output, so anything printed before the name or after the
    // newline fails here.
    EXPECT_THAT(version.out, ::testing::MatchesRegex("pelmora [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    const auto help = runPelmora({"--help"}, temp_.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, ::testing::HasSubstr("Exit status: 0"));
    const auto scriptHelp = runPelmora({"script", "--help"}, temp_.path());
    EXPECT_EQ(scriptHelp.status, 0);
    // How each expect step matches, and the events a script may inject.
    EXPECT_THAT(scriptHelp.out, ::testing::HasSubstr("as a part of any debug line"));
    EXPECT_THAT(scriptHelp.out, ::testing::HasSubstr("compare whole texts"));
    EXPECT_THAT(scriptHelp.out, ::testing::HasSubstr("200 key notify"));
}

// Errors name the file and the cause, never a library's own words.
TEST_F(CommandLine, FileErrorsNameTheFileAndTheCause) {
    fs::create_directories(temp_.path() / "folder");
    const fs::path notAFolder = file("not-a-folder", "text");
    const auto wrongRoot = runPelmora({"--root", notAFolder.string(), "reg", "export"}, temp_.path());
    EXPECT_EQ(wrongRoot.status, 2);
    EXPECT_EQ(wrongRoot.err, "pelmora: " + notAFolder.string() +
                                 " is not a folder, so it cannot be a device root\n");

    const auto folderImport = pelmora({"reg", "import", (temp_.path() / "folder").string()});
    EXPECT_EQ(folderImport.status, 2);
    EXPECT_EQ(folderImport.err,
              "pelmora: " + (temp_.path() / "folder").string() + ": is a folder, not a .reg file\n");

    // A registry file that is not a database.
    ASSERT_EQ(pelmora({"reg", "export", "-o", "/dev/null"}).status, 0);
    // Overwrites the database the export has just made with 8192 bytes of 'x', so that not even
    // its header can be recognised. The temporary stream closes at the end of the statement, which
    // puts the bytes on disk before the next command reads them.
    std::ofstream(root() / "registry.db", std::ios::binary | std::ios::trunc)
        << std::string(8192, 'x');
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
    // Pages left in a log could stand in for the overwritten ones and hide the damage. Removing a
    // file that is not there is no error.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(root() / ("registry.db" + std::string(suffix)));
    const auto damaged = pelmora({"reg", "export"});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_EQ(damaged.err, "pelmora: the registry " + (root() / "registry.db").string() +
                               " cannot be opened: the file is damaged or is not a registry\n");
}

// A registry whose header is whole but whose pages are damaged: every command says so once,
// naming the file, before it changes anything; no command repeats the database's own words.
TEST_F(CommandLine, DamagedRegistryPagesAreOneLineNamingTheFile) {
    // Any command that opens the registry makes the root and the database; this one is run for
    // that alone, and its output is thrown away.
    ASSERT_EQ(pelmora({"reg", "export", "-o", "/dev/null"}).status, 0);
    const fs::path registry = root() / "registry.db";
    std::string bytes = readWholeFile(registry);
    // The fill below starts at byte 4096, so the file must reach beyond that or the iterator would
    // lie outside the string. More than 8192 bytes also means that over 4096 bytes get damaged.
    ASSERT_GT(bytes.size(), 8192u);
    // The first 4096 bytes stay as they were, and SQLite's header is in the first 100 of them. The
    // file still looks like a database when it is opened, and the damage shows only when later
    // pages are read.
    std::fill(bytes.begin() + 4096, bytes.end(), 'Z');
    std::ofstream(registry, std::ios::binary | std::ios::trunc) << bytes;
    // One command that reads the registry, one that writes it and two that start the handheld. The
    // .reg file and the script are well formed, so the registry is the only thing left to complain
    // of.
    const std::vector<std::vector<std::string>> commands = {
        {"reg", "export"},
        {"reg", "import", file("a.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n").string()},
        {"script", file("boot.script", "boot\n").string()},
        {"run"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
        const auto result = pelmora(command);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "pelmora: the registry " + registry.string() +
                                  " cannot be opened: the file is damaged or is not a registry\n");
        EXPECT_EQ(result.out, "");
    }
    // Compared after all four commands have run: none of them repaired, replaced or added to the
    // damaged file.
    EXPECT_EQ(readWholeFile(registry), bytes);
}

TEST_F(CommandLine, ScriptsThatCannotRunSayWhyOnOneLine) {
    fs::create_directories(temp_.path() / "scripts");
    const struct {
        const char* what;
        fs::path script;
        // What follows the script's path in the message. Some entries stop partway, where a list
        // of choices or a usage text would follow; those that end in a newline give the message to
        // its end.
        std::string error;
    } cases[] = {
        {"a folder", temp_.path() / "scripts", ": is a folder; give the script file in it"},
        {"an empty file", file("empty.script", ""), ": holds no steps (see pelmora script --help)"},
        {"comments only", file("comments.script", "# nothing\n\n   # to do\n"),
         ": holds no steps (see pelmora script --help)"},
        {"a wrong expect", file("expect.script", "boot\nexpect dbug \"x\"\n"),
         ": line 2: unknown step \"expect dbug\": after expect comes one of "},
        {"expect alone", file("alone.script", "expect\n"), ": line 1: \"expect\" needs one of "},
        {"control characters", file("control.script", "bo\x01ot\tnow\n"),
         ": line 1: unknown step \"bo\\x01ot\""},
        // Echoed in part: the error stays a short line, whatever the script holds.
        {"a long token", file("long.script", "tap " + std::string(900000, '9') + "\n"),
         ": line 1: a control id is a number from 0 to 65535, not \"" + std::string(40, '9') +
             "...\" (usage: tap ID)\n"},
        {"a long function name", file("fault.script", "fault " + std::string(900000, 'F') + " 5\n"),
         ": line 1: FUNCTION must be a platform function, like RegSetValueExW, not " +
             std::string(40, 'F') + "... (usage: "},
        {"a long screen position", file("pen.script", "boot\npen " + std::string(900000, '7') + " 1\n"),
         ": line 2: a screen position is a number of pixels from 0, not \"" + std::string(40, '7') + "...\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = pelmora({"script", c.script.string()});
        EXPECT_EQ(result.status, 2);
        // Only the start is compared, because of the entries that stop partway. The line count
        // below covers the rest: a token of 900000 digits is echoed as its first 40 and "...",
        // still on one line.
        EXPECT_THAT(result.err, ::testing::StartsWith("pelmora: " + c.script.string() + c.error));
        EXPECT_EQ(lines(result.err), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // Holds for the scripts whose first line is a good boot and whose second is wrong as well: the
    // whole script is read before any step runs, so the boot has made nothing.
    EXPECT_FALSE(fs::exists(root())) << "a root was made for a script that cannot run";
}

TEST_F(CommandLine, ScriptWithAByteOrderMarkRunsAndAFailedStepExitsOne) {
    // The literal is split after the mark because b is a hexadecimal digit: written in one piece,
    // "\xBFboot" would take the b into the escape. The two steps counted below are boot and
    // shutdown; the mark is neither a step nor part of the first word.
    const auto held = pelmora({"script", file("bom.script", "\xEF\xBB\xBF" "boot\nshutdown\n").string()});
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_THAT(held.out, ::testing::HasSubstr("every step held (2 steps)"));
    const auto failed = pelmora({"script", file("fails.script", "expect debug \"never written\"\n").string()});
    EXPECT_EQ(failed.status, 1) << failed.err;
}

TEST_F(CommandLine, InstallSaysWhichLibraryOfTextsItInstalls) {
    const auto german = pelmora({"install", "--lang", "0x407"});
    EXPECT_EQ(german.status, 0) << german.err;
    EXPECT_THAT(german.out, ::testing::HasSubstr("Installed the package with one library of texts: "
                                                 "Strings_0407.dll as \\Windows\\Pelmora_Resources.dll.\n"));
    // These words belong to the notice of a fallback, as the Japanese install below prints it.
    // They must not appear when the language asked for is in the package.
    EXPECT_THAT(german.out, ::testing::Not(::testing::HasSubstr("has no texts")));

    // Installs over the German package, with no uninstall between them. Language 0x0411 has no
    // library, so 0x0409 is taken and the command still exits 0, with a notice in place of an
    // error.
    const auto japanese = pelmora({"install", "--lang", "0x411"});
    EXPECT_EQ(japanese.status, 0) << japanese.err;
    EXPECT_THAT(japanese.out, ::testing::HasSubstr("The package has no texts for language 0x0411; "
                                                   "it installs Strings_0409.dll instead.\n"));

    const auto removed = pelmora({"uninstall"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_THAT(removed.out, ::testing::HasSubstr("Uninstalled the package."));
    // Uninstalling twice is not a failure: with nothing installed, the command says so and exits
    // 0.
    const auto again = pelmora({"uninstall"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Nothing to uninstall: the package is not installed.\n");
}

// Standard output is a terminal: the export shows as UTF-8 text. A pipe gets the bytes.
TEST_F(CommandLine, ExportToATerminalIsReadableTextAndToAPipeTheFormatsBytes) {
    ASSERT_EQ(pelmora({"reg", "export", "-o", "/dev/null"}).status, 0);
    // A key with a single value, so the whole export can be written out below and compared
    // exactly.
    const std::string key = "HKEY_LOCAL_MACHINE\\Ident";
    for (const bool regedit4 : {false, true}) {
        SCOPED_TRACE(regedit4 ? "REGEDIT4" : "version 5.00");
        std::vector<std::string> arguments = {PELMORA_COMMAND, "--root", root().string(), "reg",
                                              "export", key};
        if (regedit4) arguments.push_back("--regedit4");
        int terminal = -1;
        // The child gets a pseudo-terminal as its standard input, output and error, which is what
        // makes the command see a terminal. The parent reads the other end through terminal.
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            // execv takes pointers to writable characters and a null at the end. The pointers lead
            // into arguments, which must not change before the call. It does not search PATH, so
            // the first word has to be the path of the program.
            std::vector<char*> argv;
            for (auto& word : arguments) argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit leaves without running the exit handlers or
            // flushing the streams copied from the test process, and 127 makes the status check in
            // the parent fail.
            _exit(127);
        }
        std::string shown;
        char buffer[4096];
        // Reads until the child's end is closed. Linux reports that on a pseudo-terminal as an
        // error and not as end of file, so -1 ends the loop as 0 does. Waiting for the child
        // before reading could hang both sides once the terminal's buffer was full.
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(got));
        close(terminal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // A terminal turns each newline written to it into a carriage return and a newline, so the
        // returns go before the text is compared.
        std::erase(shown, '\r');
        EXPECT_EQ(shown, std::string(regedit4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00") +
                             "\n\n[HKEY_LOCAL_MACHINE\\Ident]\n\"Name\"=\"PocketPC\"\n\n");

        std::vector<std::string> toPipe = {"reg", "export", key};
        if (regedit4) toPipe.push_back("--regedit4");
        const auto piped = pelmora(toPipe);
        // Added only after the piped run, so both runs use the same words except for -o, and the
        // pipe must carry exactly the bytes that the file gets.
        toPipe.insert(toPipe.end(), {"-o", (temp_.path() / "exported.reg").string()});
        ASSERT_EQ(pelmora(toPipe).status, 0);
        EXPECT_TRUE(piped.out == readWholeFile(temp_.path() / "exported.reg"));
        // REGEDIT4 text starts with its own first letters, while version 5.00 starts with FF FE,
        // the byte order mark of little-endian UTF-16.
        EXPECT_EQ(piped.out.substr(0, 2), regedit4 ? "RE" : "\xFF\xFE");
    }
}

// The banner comes first and lists the ports the start-up service restored.
TEST_F(CommandLine, RunBannerComesFirstAndListsTheRestoredPorts) {
    // The key's name holds the address without colons and a number in brackets: 0012ab34cd56(1)
    // shows up in the banner as channel 1 of 00:12:ab:34:cd:56.
    const fs::path bindings = file("bindings.reg",
                                   "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)]\r\n"
                                   "\"Port\"=\"COM6\"\r\n\"ServerChannel\"=dword:00000001\r\n");
    ASSERT_EQ(pelmora({"reg", "import", bindings.string()}).status, 0);
    PelmoraProcess run({"--root", root().string(), "run"}, temp_.path());
    // Polls for up to 2000 times 10 ms, 20 seconds, until the ports are listed; an interrupt sent
    // earlier could end the run before that. If the list never comes, the loop gives up and the
    // checks below fail.
    for (int wait = 0; wait < 2000 && run.outSoFar().find("Active ports") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.signal(SIGINT);
    const auto result = run.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    // The expected start ends at the colon, since the port number after it is not fixed here.
    EXPECT_THAT(result.out, ::testing::StartsWith("The handheld is at http://127.0.0.1:"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("\n  COM6: btd.dll, channel 1 of 00:12:ab:34:cd:56, dev/COM6 at " +
                                                 (root() / "dev" / "COM6").string() + "\n"));
}

// A world.json that does not load stops run before its banner: one line naming the file and the
// field, exit 2, and the file left as it was.
TEST_F(CommandLine, RunStopsWhenTheWorldDoesNotLoad) {
    ASSERT_EQ(pelmora({"reg", "export", "-o", "/dev/null"}).status, 0);
    const fs::path world = root() / "world.json";
    const struct {
        const char* what;
        std::string text;
        // What follows the file's path. The nesting case shows how positions count from 1: 64 open
        // brackets are allowed, so the 65th is the first too many and stands at column 65. In the
        // number case, 1e309 is past the largest double, about 1.8e308.
        std::string error;
    } cases[] = {
        {"a field of the wrong type", R"({"devices": [{"address": "00:12:ab:34:cd:56", "inRange": 1}]})",
         ": devices[0].inRange must be true or false"},
        {"nesting that would exhaust the stack", std::string(200000, '[') + std::string(200000, ']'),
         ": nested deeper than 64 levels at line 1, column 65"},
        {"a number beyond a double", R"({"devices": [{"address": "00:12:ab:34:cd:56", "answerAfterMs": 1e309}]})",
         ": devices[0].answerAfterMs is a number too large to hold"},
        {"a misspelt field", R"({"devices": [{"address": "00:12:ab:34:cd:56", "inRnage": false}]})",
         ": devices[0]: unknown field \"inRnage\"; the nearest known field is inRange"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(world, std::ios::binary | std::ios::trunc) << c.text;
        // A run that did start would go on until it is interrupted, as the banner test does, so
        // this call is given ten seconds.
        const auto result = runPelmora({"--root", root().string(), "run"}, temp_.path(), std::chrono::seconds(10));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "pelmora: " + world.string() + c.error + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readWholeFile(world), c.text);
    }
    // A folder where the file should be is no stream error.
    fs::remove(world);
    fs::create_directory(world);
    const auto folder = runPelmora({"--root", root().string(), "run"}, temp_.path(), std::chrono::seconds(10));
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "pelmora: " + world.string() + ": is a folder, not a world file\n");
    // Nor is a FIFO planted in its place waited on.
    fs::remove(world);
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. The kind of file therefore has to be found out without such a wait.
    ASSERT_EQ(::mkfifo(world.c_str(), 0600), 0);
    const auto fifo = runPelmora({"--root", root().string(), "run"}, temp_.path(), std::chrono::seconds(10));
    EXPECT_EQ(fifo.status, 2);
    EXPECT_EQ(fifo.err, "pelmora: " + world.string() + ": is not a regular file\n");
}

// What reg import, world and script read: a regular file within its limit, refused at once
// otherwise, before a root is made. A FIFO would wait for a writer, /dev/zero fill the memory.
TEST_F(CommandLine, FilesGivenToCommandsAreRegularAndWithinTheirLimits) {
    const fs::path fifo = temp_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> command;
        // In bytes: 32u << 20 is 33554432, or 32 MiB. The expected message shifts it back by 20 to
        // name the number of MiB.
        std::uintmax_t limit;
        std::string kind;
    } commands[] = {
        {{"reg", "import"}, 32u << 20, "a .reg file"},
        {{"world"}, 16u << 20, "a world file"},
        {{"script"}, 1u << 20, "a script"},
    };
    for (const auto& command : commands) {
        // One byte past the limit, sparse.
        const fs::path large = temp_.path() / ("large-" + command.command.back());
        // resize_file needs a file that exists, so an empty one is made first. Growing it leaves a
        // hole that reads as zeros, so even 32 MiB and one byte take next to no disk space.
        std::ofstream(large).close();
        fs::resize_file(large, command.limit + 1);
        const struct {
            fs::path file;
            std::string error;
        } cases[] = {
            {fifo, "is not a regular file"},
            {"/dev/zero", "is not a regular file"},
            {large, "is larger than " + std::to_string(command.limit >> 20) + " MiB, the most " +
                        command.kind + " may be"},
            {temp_.path() / "missing", "cannot be read"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(command.command.front() + " " + c.file.string());
            std::vector<std::string> arguments = command.command;
            arguments.push_back(c.file.string());
            const auto result = pelmora(arguments);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "pelmora: " + c.file.string() + ": " + c.error + "\n");
            EXPECT_EQ(result.out, "");
            // Checked after each case and not once at the end, so a failure names the command and
            // the file that made the root.
            EXPECT_FALSE(fs::exists(root())) << "a root was made for a file that cannot be read";
        }
        // At the limit itself the size is no reason to refuse it.
        fs::resize_file(large, command.limit);
        std::vector<std::string> arguments = command.command;
        arguments.push_back(large.string());
        // A file of nothing but zeros may still be refused for what it holds, so only the
        // complaint about size is ruled out, and the exit status is left open.
        EXPECT_THAT(pelmora(arguments).err, ::testing::Not(::testing::HasSubstr("is larger than")));
        // The run at the limit gets past the size check and may have made a root. It has to go
        // before the next command, whose cases each expect that there is none.
        fs::remove_all(root());
    }
}

}  // namespace
