// One script session on a device root: the whole script is read and checked first (an unknown
// step or a bad argument is an error naming its line, and nothing runs), then its steps run in
// order until one fails. The handheld is opened, not booted, at the start; the root stays as
// the script leaves it.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "handheld/handheld.h"
#include "step_registry.h"
#include "text/input_file.h"

namespace pelmora::emu::script {

// Exit statuses of a session.
inline constexpr int allStepsHeld = 0;
inline constexpr int aStepFailed = 1;
inline constexpr int scriptInvalid = 2;

class Session {
public:
    Session(std::filesystem::path root, std::filesystem::path scriptFolder);
    ~Session();

    Handheld& handheld() { return *handheld_; }
    // Files a step names are relative to the script's folder.
    std::filesystem::path resolve(const std::string& file) const;

    // Runs the script's text. Throws ScriptError ("line N: ...") for a script that cannot run.
    int run(const std::string& text, std::ostream& out);
    // The same, with the files its steps name relative to `folder` for this run alone.
    int run(const std::string& text, const std::filesystem::path& folder, std::ostream& out);

    // Runs one step given as its tokens, name first, as a script line runs; for front ends that
    // take the user's input a step at a time. Throws ScriptError for an unknown step or bad
    // arguments, and runs nothing then.
    StepOutcome runStep(const std::vector<std::string>& tokens);

private:
    std::filesystem::path scriptFolder_;
    std::unique_ptr<Handheld> handheld_;
};

// Reads and checks the whole script as `Session::run` does before its first step, and runs
// nothing. Returns how many steps it holds; throws ScriptError ("line N: ...") for a script
// that cannot run.
std::size_t checkScript(const std::string& text);

// The largest script read: a long session is a few thousand lines.
inline constexpr std::size_t largestScript = 1 * mebibyte;

// Reads FILE and runs it on the root: the transcript goes to `out`, a script error as one line
// to `err` ("FILE: line N: what"). Returns the exit status.
int runScriptFile(const std::filesystem::path& file, const std::filesystem::path& root,
                  std::ostream& out, std::ostream& err);
// The same on a session that is open already (the handheld `run` holds); `shownName` is the
// file as the user named it.
int runScriptFileOn(Session& session, const std::filesystem::path& file, const std::string& shownName,
                    std::ostream& out, std::ostream& err);

}  // namespace pelmora::emu::script
