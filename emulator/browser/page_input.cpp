#include "page_input.h"

#include "script/script_error.h"
#include "script/session.h"
#include "script/step_registry.h"

namespace pelmora::emu::browser {

namespace {

// What a text may not show: every argument the step keeps secret.
std::string scrubbed(std::string text, const script::StepDefinition& definition,
                     const std::vector<std::string>& arguments) {
    for (std::size_t index : definition.secret) {
        if (index >= arguments.size() || arguments[index].empty()) continue;
        for (auto at = text.find(arguments[index]); at != std::string::npos; at = text.find(arguments[index], at + 3))
            text.replace(at, arguments[index].size(), "***");
    }
    return text;
}

constexpr std::size_t longestToken = 4096;
constexpr std::size_t mostTokens = 8;

}  // namespace

PageInput::PageInput(script::Session& session, std::function<void()> afterStep,
                     std::function<void()> afterPowerOn)
    : session_(session), afterStep_(std::move(afterStep)), afterPowerOn_(std::move(afterPowerOn)) {}

nlohmann::json PageInput::run(const std::vector<std::string>& tokens) {
    const auto found = tokens.empty() ? std::nullopt : script::StepRegistry::instance().find(tokens);
    // Which steps the page may send, their definitions say.
    if (!found || !found->first->page) throw RefusedInput("the page has no such step");
    const script::StepDefinition& definition = *found->first;
    const std::vector<std::string> arguments(tokens.begin() + static_cast<std::ptrdiff_t>(found->second), tokens.end());

    std::lock_guard lock(oneAtATime_);
    const unsigned cycle = session_.handheld().powerCycle();
    script::StepOutcome outcome;
    try {
        outcome = session_.runStep(tokens);
    } catch (const script::ScriptError& error) {
        throw RefusedInput(scrubbed(error.what(), definition, arguments));
    }
    afterWork(cycle);
    return {{"held", outcome.held},
            {"detail", scrubbed(outcome.detail, definition, arguments)},
            {"expected", scrubbed(outcome.expected, definition, arguments)},
            {"found", scrubbed(outcome.found, definition, arguments)}};
}

void PageInput::afterWork(unsigned cycleBefore) {
    if (afterPowerOn_ && session_.handheld().running() && session_.handheld().powerCycle() != cycleBefore)
        afterPowerOn_();
    if (afterStep_) afterStep_();
}

int PageInput::exclusively(const std::function<int(script::Session&)>& work) {
    std::lock_guard lock(oneAtATime_);
    const unsigned cycle = session_.handheld().powerCycle();
    struct After {
        PageInput& input;
        unsigned cycle;
        ~After() { input.afterWork(cycle); }
    } after{*this, cycle};
    return work(session_);
}

std::vector<std::string> stepTokens(const std::string& body) {
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw RefusedInput("the body must be a JSON object");
    const auto step = document.find("step");
    if (step == document.end() || !step->is_array() || step->empty() || step->size() > mostTokens)
        throw RefusedInput("\"step\" must be a list of 1 to 8 texts");
    std::vector<std::string> tokens;
    for (const auto& token : *step) {
        if (!token.is_string() || token.get_ref<const std::string&>().size() > longestToken)
            throw RefusedInput("\"step\" must be a list of texts");
        tokens.push_back(token.get<std::string>());
    }
    return tokens;
}

}  // namespace pelmora::emu::browser
