/*
 * Turns a step's tokens back into one printable line, then writes that line, the outcome and the
 * closing summary to the stream. Masking happens while the line is built, so a secret argument is
 * not passed to the stream.
 */
#include "transcript.h"

namespace pelmora::emu::script {

namespace {
// Requotes what tokenize would otherwise split or drop, an empty token included. A backslash alone
// needs no quotes, because tokenize escapes only inside them.
std::string quoted(const std::string& token) {
    if (!token.empty() && token.find_first_of(" \t\"") == std::string::npos) return token;
    std::string text = "\"";
    for (char c : token) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}
}  // namespace

std::string Transcript::shown(const std::vector<std::string>& tokens, std::size_t nameTokens,
                              const StepDefinition& definition) {
    std::string text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) text += ' ';
        // Secret positions count from the first argument: in "type 5 1234" token 2 is argument 1.
        // The first test keeps the unsigned subtraction from wrapping.
        const bool secret = i >= nameTokens && definition.secret.count(i - nameTokens) > 0;
        text += secret ? std::string("***") : quoted(tokens[i]);
    }
    return text;
}

void Transcript::step(int line, const std::vector<std::string>& tokens, std::size_t nameTokens,
                      const StepDefinition& definition) {
    out_ << "line " << line << ": " << shown(tokens, nameTokens, definition) << "\n";
}

void Transcript::outcome(const StepOutcome& outcome) {
    for (const auto& line : outcome.output) out_ << line << "\n";
    if (outcome.held)
        out_ << "  ok" << (outcome.detail.empty() ? "" : ": " + outcome.detail) << "\n";
    else
        out_ << "  FAILED: expected " << outcome.expected << ", found " << outcome.found << "\n";
    out_.flush();
}

void Transcript::summary(int steps, bool allHeld) {
    if (allHeld)
        out_ << "every step held (" << steps << (steps == 1 ? " step" : " steps") << ")\n";
    else
        out_ << "stopped at the first failed step\n";
}

}  // namespace pelmora::emu::script
