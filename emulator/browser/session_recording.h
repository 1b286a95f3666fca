// A person's session in the browser view, as a script: every input step that held, in the order
// it ran, each with a `wait` after it, and the expectations the person asked for, so that
// `pelmora script` replays the session on a fresh root of the same world. Keys typed one at a
// time into one edit become one step. A PIN typed into a password edit is never written: its
// step names an environment variable instead (`keys ${PELMORA_PIN1}`), which the replay reads.
// The switch pauses and resumes the one recording of a run; inputs given while it is off are
// counted in a comment, since a replay without them may not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::emu::browser {

// Where the text of a `keys` or `type` step went: the window, and whether it is a password edit.
struct TypedInto {
    std::uintptr_t window = 0;
    int id = 0;
    bool password = false;
};

class SessionRecording {
public:
    // `file`, when given, holds the script as it grows: written whole after every change. The
    // first write happens here; throws std::runtime_error when it cannot be written.
    explicit SessionRecording(std::optional<std::filesystem::path> file = std::nullopt);

    bool on() const;
    void switchOn(bool on);

    // The step the control panel comes up with after a power-on (`expect item NAME`): pelmora
    // run starts the control panel, a script does so with the first step that needs it.
    void setControlPanelStep(std::vector<std::string> tokens);

    // An input step that held; `typed` says where the text of a `keys` or `type` step went.
    // `poweredOn`: the step booted the handheld anew. `note`, for the reader, follows the step
    // as a comment (what the pen went down on).
    void inputRan(const std::vector<std::string>& tokens, std::optional<TypedInto> typed = std::nullopt,
                  bool poweredOn = false, std::string note = {});
    // Expectations the person asked for, as they are (they held when asked).
    void expectationsAsked(const std::vector<std::vector<std::string>>& steps);

    // The script so far.
    std::string text() const;
    // {"on", "steps", "file"} for the page.
    nlohmann::json summary() const;

private:
    struct Entry {
        std::vector<std::string> tokens;  // as written; a comment is one token starting with #
        bool waitAfter = true;
        // Keys or type into this window go on in this entry (a run of typing).
        std::optional<std::uintptr_t> typingInto;
        bool password = false;
        std::string note;
        bool isComment() const;
    };

    void add(Entry entry);
    void addTyping(const std::vector<std::string>& tokens, const TypedInto& typed);
    std::vector<std::string> pinReference(std::vector<std::string> tokens, std::size_t at, int id);
    void write();
    std::string textLocked() const;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    bool on_ = false;
    bool begun_ = false;
    std::size_t notRecorded_ = 0;  // inputs while off, not yet noted
    std::size_t pins_ = 0;
    std::vector<std::string> pinNotes_;
    std::vector<std::string> controlPanelStep_;
    std::vector<Entry> entries_;
    std::size_t steps_ = 0;
    std::string writeError_;
};

// A token as a script line writes it: quoted when it holds a space, a quote, a backslash, a
// '#' at its start, or nothing. Nothing when no script line can hold it (a line break).
std::optional<std::string> scriptToken(const std::string& token);

}  // namespace pelmora::emu::browser
