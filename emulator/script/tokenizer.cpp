/*
 * Walks the line once from left to right, appending one token per pass of the outer loop and
 * stopping early at a comment. Malformed quoting throws instead of yielding a guessed token.
 */
#include "tokenizer.h"

#include "script_error.h"

namespace pelmora::emu::script {

namespace {
// Counting '\r' as space keeps a line with a CRLF ending from carrying it into its last token.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::vector<std::string> tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        if (isSpace(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '#') break;
        std::string token;
        if (line[at] == '"') {
            ++at;
            bool closed = false;
            while (at < line.size()) {
                const char c = line[at++];
                if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
                    token += line[at++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    token += c;
                }
            }
            if (!closed) throw ScriptError("a quoted token is not closed");
            if (at < line.size() && !isSpace(line[at]))
                throw ScriptError("a quoted token must be followed by a space");
        } else {
            while (at < line.size() && !isSpace(line[at])) token += line[at++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace pelmora::emu::script
