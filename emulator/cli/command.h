// The subcommands of `pelmora`. Each command's source file registers itself with
// `static RegisterCommand registration{"name", setUp};`, where setUp adds its options to the
// subcommand and sets its callback. The callback returns the exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <string>

namespace pelmora::cli {

struct GlobalOptions {
    std::string root;  // --root; empty means the default device root
    std::filesystem::path rootFolder() const;
};

using CommandBody = std::function<int()>;
using CommandSetUp = std::function<CommandBody(CLI::App& subcommand, const GlobalOptions& global)>;

struct RegisterCommand {
    RegisterCommand(std::string name, std::string description, CommandSetUp setUp);
};

inline constexpr const char* version = "0.1.0";

// Exit statuses of every command: 0 done, 1 a script step or check failed, 2 cannot run.
inline constexpr int done = 0;
inline constexpr int checkFailed = 1;
inline constexpr int cannotRun = 2;

// One clear line on standard error, for errors of a command; returns cannotRun.
int fail(const std::string& message);
// The same on `err` (the output of a command carried out on the running handheld).
int fail(std::ostream& err, const std::string& message);
// An exception as a line in the user's words: a file error names the file and the cause.
std::string describe(const std::exception& error);

}  // namespace pelmora::cli
