/*
 * Keeps a session as a list of entries and renders the whole script from it after each recorded
 * change. inputRan sends typing with a known target through addTyping, which may extend the last
 * entry or put a reference in place of a PIN; other steps go straight to add. The public members,
 * apart from the constructor, take mutex_, and the private helpers rely on that, since the mutex
 * cannot be taken twice. After construction, a failed write throws nothing: it is kept in
 * writeError_ and shown by summary until a write succeeds.
 */
#include "session_recording.h"

#include <fstream>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace pelmora::emu::browser {

namespace {

// What a script reads as a secret taken from the environment.
bool readsAsReference(const std::string& text) {
    // The whole text must match: "${HOME}" does, "a${HOME}" does not.
    static const std::regex reference(R"(\$\{[A-Za-z_][A-Za-z0-9_]*\})");
    return std::regex_match(text, reference);
}

// Keys after which the text no longer goes on in the same edit, or the next keys may need the
// handheld to have answered first.
bool leavesTheEdit(const std::string& keys) {
    for (const char* key : {"{enter}", "{tab}", "{esc}", "{up}", "{down}"})
        if (keys.find(key) != std::string::npos) return true;
    return false;
}

// Whether the keys type a character, not only named keys such as {back}.
bool typesCharacters(const std::string& keys) {
    for (std::size_t at = 0; at < keys.size();) {
        // "{{" counts as a typed brace, and an unclosed "{" below counts as typing too. So
        // "{back}" alone gives false, "{back}1" true.
        if (keys[at] != '{' || (at + 1 < keys.size() && keys[at + 1] == '{')) return true;
        const auto end = keys.find('}', at);
        if (end == std::string::npos) return true;
        at = end + 1;
    }
    return false;
}

std::string comment(const std::string& text) { return "# " + text; }

}  // namespace

std::optional<std::string> scriptToken(const std::string& token) {
    if (token.find('\n') != std::string::npos) return std::nullopt;
    if (!token.empty() && token.find_first_of(" \t\r\"") == std::string::npos && token[0] != '#') return token;
    std::string text = "\"";
    for (char c : token) {
        // Inside the quotes both characters take a backslash: say "hi" becomes "say \"hi\"".
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

SessionRecording::SessionRecording(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (file_) {
        write();
        if (!writeError_.empty()) throw std::runtime_error(writeError_);
    }
}

bool SessionRecording::on() const {
    std::lock_guard lock(mutex_);
    return on_;
}

// Call this before recording is first switched on: the opening boot is followed by the step only
// if it is already set then.
void SessionRecording::setControlPanelStep(std::vector<std::string> tokens) {
    std::lock_guard lock(mutex_);
    controlPanelStep_ = std::move(tokens);
}

void SessionRecording::switchOn(bool on) {
    std::lock_guard lock(mutex_);
    if (on == on_) return;
    on_ = on;
    if (on && !begun_) {
        // The session as pelmora run began it: booted, the control panel up.
        begun_ = true;
        add({{"boot"}});
        if (!controlPanelStep_.empty()) add({controlPanelStep_});
    }
    if (on && notRecorded_ > 0) {
        // The comment stands where recording resumes, so a reader sees where the gap lies. It
        // takes no wait, and the count starts again for the next pause.
        add({{comment(std::to_string(notRecorded_) + (notRecorded_ == 1 ? " input" : " inputs") +
                      " given while recording was off are not in this script")},
             false});
        notRecorded_ = 0;
    }
    write();
}

bool SessionRecording::Entry::isComment() const { return tokens.size() == 1 && tokens[0].starts_with("#"); }

void SessionRecording::add(Entry entry) {
    if (!entry.isComment())
        for (const auto& token : entry.tokens)
            if (!scriptToken(token)) {
                // The assignment replaces the tokens being looped over, so the loop must end at
                // once. As a comment, the entry is not counted in steps_.
                entry = {{comment("an input whose text no script line can hold (a line break) is left out")}, false};
                break;
            }
    if (!entry.isComment()) ++steps_;
    entries_.push_back(std::move(entry));
}

std::vector<std::string> SessionRecording::pinReference(std::vector<std::string> tokens, std::size_t at,
                                                        int id) {
    // The number grows before use, so the first name is PELMORA_PIN1. The typed text is
    // overwritten in this copy of the tokens: `type 1001 4711` becomes `type 1001
    // ${PELMORA_PIN1}`. The note is listed at the head of the script.
    const std::string name = "PELMORA_PIN" + std::to_string(++pins_);
    tokens[at] = "${" + name + "}";
    pinNotes_.push_back(name + ": the PIN typed into password edit " + std::to_string(id));
    return tokens;
}

// Decides whether typing extends the last entry, starts a new one or is written in another form.
// Needs the text as the last token, and for `type` the edit's ID before it.
void SessionRecording::addTyping(const std::vector<std::string>& tokens, const TypedInto& typed) {
    const bool keys = tokens[0] == "keys";
    const std::string& text = tokens.back();
    Entry* last = entries_.empty() ? nullptr : &entries_.back();
    // An entry without a run has an empty typingInto, which equals no window, so nothing joins it.
    const bool goesOn = last && last->typingInto == typed.window && last->password == typed.password &&
                        last->tokens[0] == tokens[0];
    if (keys) {
        const bool leaves = leavesTheEdit(text);
        // Keys such as {enter} neither join a run nor start one: "12", "{enter}", "3" become three
        // steps, each with its own wait.
        const std::optional<std::uintptr_t> run = leaves ? std::nullopt : std::optional(typed.window);
        if (goesOn && !leaves) {
            // A PIN's reference stands for every key of it; plain keys join the step's text.
            if (typed.password) return;
            // Joining "$" and "{back}" would make "${back}", which a replay would look up in the
            // environment, so such keys stay a step of their own.
            if (!readsAsReference(last->tokens.back() + text)) {
                last->tokens.back() += text;
                return;
            }
        }
        // The first characters typed start the PIN's entry, and the reference replaces the whole
        // text, named keys included.
        if (typed.password && typesCharacters(text))
            return add({pinReference(tokens, 1, typed.id), true, run, true});
        if (readsAsReference(text)) {
            // "${back}": a dollar, then the key; written apart so the replay does not read it as
            // a name of the environment.
            add({{"keys", "$"}, true, std::nullopt, false});
            return add({{"keys", text.substr(1)}, true, std::nullopt, false});
        }
        // A named key alone ({back}) in a password edit starts no run a PIN could join in clear.
        return add({tokens, true, typed.password ? std::nullopt : run, typed.password});
    }
    // type ID TEXT: the edit's whole text, the last one standing.
    if (goesOn && last->tokens[1] == tokens[1]) {
        // "ab" and then "abc" leave one step with "abc". In a password edit the reference already
        // stands for whatever text came last. A text that reads as a reference goes on to the
        // comment below.
        if (!typed.password && !readsAsReference(text)) last->tokens.back() = text;
        if (typed.password || !readsAsReference(text)) return;
    }
    if (typed.password) return add({pinReference(tokens, 2, typed.id), true, typed.window, true});
    if (readsAsReference(text))
        return add({{comment("a text typed into edit " + tokens[1] +
                             " that a script would read as a name of the environment is left out")},
                    false});
    add({tokens, true, typed.window, false});
}

void SessionRecording::inputRan(const std::vector<std::string>& tokens, std::optional<TypedInto> typed,
                                bool poweredOn, std::string note) {
    std::lock_guard lock(mutex_);
    if (tokens.empty()) return;
    // While recording is off only the count is kept, not the tokens.
    if (!on_) {
        ++notRecorded_;
        return;
    }
    if (typed && (tokens[0] == "keys" || tokens[0] == "type"))
        addTyping(tokens, *typed);
    else
        add({tokens, true, std::nullopt, false, note.substr(0, note.find('\n'))});
    if (poweredOn && !controlPanelStep_.empty()) add({controlPanelStep_});
    write();
}

void SessionRecording::expectationsAsked(const std::vector<std::vector<std::string>>& steps) {
    std::lock_guard lock(mutex_);
    if (!on_) return;
    // Expectations take no wait and carry no run, so keys typed after one start a new step even in
    // the same edit.
    for (const auto& step : steps) add({step, false});
    write();
}

// Expects mutex_ to be held; write calls this and not text(), which would lock it a second time.
std::string SessionRecording::textLocked() const {
    std::string text =
        "# A session recorded in the browser view of pelmora run. Replay it on a fresh device root\n"
        "# of the same world: pelmora --root DIR script FILE\n";
    if (!pinNotes_.empty()) {
        text += "# No PIN is in this file: give each in the environment of the replay,\n";
        for (const auto& note : pinNotes_) text += "#   " + note + "\n";
    }
    for (const auto& entry : entries_) {
        std::string line;
        for (const auto& token : entry.tokens) {
            if (!line.empty()) line += ' ';
            // Comments go out as they are: scriptToken would put quotes round a token that starts
            // with '#'.
            line += entry.isComment() ? token : *scriptToken(token);
        }
        text += line + (entry.note.empty() ? "" : "  # " + entry.note) + "\n";
        if (entry.waitAfter) text += "wait\n";
    }
    return text;
}

std::string SessionRecording::text() const {
    std::lock_guard lock(mutex_);
    return textLocked();
}

nlohmann::json SessionRecording::summary() const {
    std::lock_guard lock(mutex_);
    nlohmann::json out{{"on", on_}, {"steps", steps_}};
    if (file_) out["file"] = file_->string();
    if (!writeError_.empty()) out["error"] = writeError_;
    return out;
}

// Whole or not at all: a reader of the file never sees half a script.
void SessionRecording::write() {
    if (!file_) return;
    // Placed beside the target, so that the rename stays within one directory and need not cross
    // file systems.
    const std::filesystem::path part = file_->string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << textLocked();
        // Closed before the check, because buffered bytes may fail to reach the disk only at this
        // point.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            writeError_ = "cannot write the recording to " + file_->string();
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(part, *file_, error);
    if (error) {
        std::filesystem::remove(part, error);
        writeError_ = "cannot write the recording to " + file_->string();
        return;
    }
    writeError_.clear();
}

}  // namespace pelmora::emu::browser
