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

// One clear line on standard error, for errors of a command.
int fail(const std::string& message);

}  // namespace pelmora::cli
