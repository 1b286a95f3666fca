#include "session.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <utility>

#include "script_error.h"
#include "text/input_file.h"
#include "text/shown_text.h"
#include "tokenizer.h"
#include "transcript.h"

namespace pelmora::emu::script {

namespace {

struct ParsedStep {
    int line;
    std::vector<std::string> tokens;
    std::size_t nameTokens;
    const StepDefinition* definition;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

// Names the word that is wrong: the step, or the word after a first word such as "expect".
std::string unknownStep(const std::vector<std::string>& tokens) {
    const auto seconds = StepRegistry::instance().secondWords(tokens[0]);
    if (seconds.empty()) return "unknown step \"" + excerpt(tokens[0]) + "\"";
    if (tokens.size() < 2)
        return "\"" + excerpt(tokens[0]) + "\" needs one of " + joined(seconds) + " after it";
    return "unknown step \"" + excerpt(tokens[0]) + " " + excerpt(tokens[1]) + "\": after " +
           excerpt(tokens[0]) +
           " comes one of " + joined(seconds);
}

// Where a secret argument (a PIN) is `${NAME}` in a script file, the script takes it from the
// environment variable NAME, so that the file need not hold the secret in the clear. Only a
// script file's steps do: a step that comes from a front end a person drives is taken as given,
// so that no environment variable can be read out through it.
enum class SecretsFrom { given, environment };

void takeSecretsFromEnvironment(std::vector<std::string>& tokens, std::size_t nameTokens,
                                const StepDefinition& definition) {
    static const std::regex reference(R"(\$\{([A-Za-z_][A-Za-z0-9_]*)\})");
    for (std::size_t index : definition.secret) {
        const std::size_t at = nameTokens + index;
        std::smatch name;
        if (at >= tokens.size() || !std::regex_match(tokens[at], name, reference)) continue;
        const char* value = std::getenv(name[1].str().c_str());
        if (!value) throw ScriptError(tokens[at] + " is not set in the environment (this step takes it from there)");
        tokens[at] = value;
    }
}

// The step the tokens make, its arguments checked. Throws ScriptError.
ParsedStep parseStep(int line, std::vector<std::string> tokens, SecretsFrom secrets = SecretsFrom::given) {
    auto found = StepRegistry::instance().find(tokens);
    if (!found) throw ScriptError(unknownStep(tokens));
    const auto [definition, nameTokens] = *found;
    if (secrets == SecretsFrom::environment) takeSecretsFromEnvironment(tokens, nameTokens, *definition);
    const Arguments arguments(tokens.begin() + std::ptrdiff_t(nameTokens), tokens.end());
    if (arguments.size() < definition->minArguments || arguments.size() > definition->maxArguments)
        throw ScriptError("usage: " + definition->usage);
    if (definition->check) {
        try {
            definition->check(arguments);
        } catch (const ScriptError& error) {
            throw ScriptError(std::string(error.what()) + " (usage: " + definition->usage + ")");
        }
    }
    return {line, std::move(tokens), nameTokens, definition};
}

std::vector<ParsedStep> parse(const std::string& text) {
    std::vector<ParsedStep> steps;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        try {
            auto tokens = tokenize(line);
            if (tokens.empty()) continue;
            steps.push_back(parseStep(number, std::move(tokens), SecretsFrom::environment));
        } catch (const ScriptError& error) {
            throw ScriptError("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return steps;
}

StepOutcome runParsed(Session& session, const ParsedStep& step) {
    const Arguments arguments(step.tokens.begin() + std::ptrdiff_t(step.nameTokens), step.tokens.end());
    try {
        return step.definition->run(session, arguments);
    } catch (const std::exception& error) {
        return StepOutcome::failed("the step to complete", error.what());
    }
}

}  // namespace

Session::Session(std::filesystem::path root, std::filesystem::path scriptFolder)
    : scriptFolder_(std::move(scriptFolder)), handheld_(std::make_unique<Handheld>(root, RootUse::poweredOn)) {
    requireEveryStep(StepRegistry::instance());
    StepRegistry::instance().setUpSession(*this);
}

Session::~Session() = default;

std::filesystem::path Session::resolve(const std::string& file) const {
    const std::filesystem::path path(file);
    return path.is_absolute() ? path : scriptFolder_ / path;
}

int Session::run(const std::string& text, std::ostream& out) {
    const auto steps = parse(text);
    Transcript transcript(out);
    int ran = 0;
    for (const auto& step : steps) {
        transcript.step(step.line, step.tokens, step.nameTokens, *step.definition);
        const StepOutcome outcome = runParsed(*this, step);
        transcript.outcome(outcome);
        ++ran;
        if (!outcome.held) {
            transcript.summary(ran, false);
            return aStepFailed;
        }
    }
    transcript.summary(ran, true);
    return allStepsHeld;
}

int Session::run(const std::string& text, const std::filesystem::path& folder, std::ostream& out) {
    struct Restore {
        std::filesystem::path& folder;
        std::filesystem::path kept;
        ~Restore() { folder = std::move(kept); }
    } restore{scriptFolder_, std::exchange(scriptFolder_, folder)};
    return run(text, out);
}

StepOutcome Session::runStep(const std::vector<std::string>& tokens) {
    if (tokens.empty()) throw ScriptError("no step");
    return runParsed(*this, parseStep(0, tokens));
}

std::size_t checkScript(const std::string& text) { return parse(text).size(); }

namespace {

// The script's text, without a UTF-8 byte-order mark. Throws ScriptError saying why it cannot.
std::string readScript(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        throw ScriptError("is a folder; give the script file in it");
    std::string text;
    try {
        text = readInputFile(file, largestScript, "a script");
    } catch (const InputFileError& error) {
        throw ScriptError(error.what());
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace

int runScriptFile(const std::filesystem::path& file, const std::filesystem::path& root,
                  std::ostream& out, std::ostream& err) {
    // Before the script is read: a step the build left out would be reported as the script's
    // unknown step.
    requireEveryStep(StepRegistry::instance());
    try {
        const std::string text = readScript(file);
        // Checked before the handheld is opened, so that a bad script leaves no root behind.
        if (checkScript(text) == 0)
            throw ScriptError("holds no steps (see pelmora script --help)");
        Session session(root, std::filesystem::absolute(file).parent_path());
        return session.run(text, out);
    } catch (const ScriptError& error) {
        err << "pelmora: " << shownText(file.string()) << ": " << shownText(error.what()) << "\n";
        return scriptInvalid;
    }
}

int runScriptFileOn(Session& session, const std::filesystem::path& file, const std::string& shownName,
                    std::ostream& out, std::ostream& err) {
    try {
        const std::string text = readScript(file);
        if (checkScript(text) == 0) throw ScriptError("holds no steps (see pelmora script --help)");
        return session.run(text, std::filesystem::absolute(file).parent_path(), out);
    } catch (const ScriptError& error) {
        err << "pelmora: " << shownText(shownName) << ": " << shownText(error.what()) << "\n";
        return scriptInvalid;
    }
}

}  // namespace pelmora::emu::script
