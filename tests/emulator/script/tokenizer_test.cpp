// Script lines into tokens, and how the transcript shows a step.
#include <gtest/gtest.h>

#include "emulator/script/script_error.h"
#include "emulator/script/tokenizer.h"
#include "emulator/script/transcript.h"

namespace {

using namespace pelmora::emu::script;
using Tokens = std::vector<std::string>;

// Splits script lines into tokens and turns tokens back into the line a transcript shows. The two
// directions meet in the quotes: splitting drops them, and showing puts them back around an
// argument with a space.
TEST(TokenizerTest, SplitsQuotesAndComments) {
    const std::pair<const char*, Tokens> cases[] = {
        {"", {}},
        {"   # only a comment", {}},
        {"boot", {"boot"}},
        {"  wait\t 5  ", {"wait", "5"}},
        {"expect debug \"Service Init\"", {"expect", "debug", "Service Init"}},
        {"expect debug \"say \\\"hi\\\"\"", {"expect", "debug", "say \"hi\""}},
        {"expect debug \"\"", {"expect", "debug", ""}},
        {"event 200 00:12:ab:34:cd:56 # key notify", {"event", "200", "00:12:ab:34:cd:56"}},
        {"expect debug a#b", {"expect", "debug", "a#b"}},
        {"expect debug \"# kept\"", {"expect", "debug", "# kept"}},
        {"boot\r", {"boot"}},
    };
    // A # opens a comment at the start of a token but not inside one or within quotes, so a#b
    // stays whole.
    for (const auto& [line, tokens] : cases) EXPECT_EQ(tokenize(line), tokens) << line;
}

TEST(TokenizerTest, RefusesBrokenQuotes) {
    for (const char* line : {"expect debug \"open", "expect debug \"a\"b"})
        EXPECT_THROW(tokenize(line), ScriptError) << line;
}

TEST(TranscriptTest, SecretArgumentsAreMasked) {
    // The {1} counts arguments after the two words of the step's name: index 0 is the address and
    // stays readable, index 1 is 4321 and becomes ***.
    StepDefinition step{"expect pin", 2, 2, "expect pin ADDR PIN", {1}, {}, {}};
    EXPECT_EQ(Transcript::shown({"expect", "pin", "00:12:ab:34:cd:56", "4321"}, 2, step),
              "expect pin 00:12:ab:34:cd:56 ***");
    StepDefinition debug{"expect debug", 1, 1, "expect debug TEXT", {}, {}, {}};
    EXPECT_EQ(Transcript::shown({"expect", "debug", "two words"}, 2, debug),
              "expect debug \"two words\"");
}

}  // namespace
