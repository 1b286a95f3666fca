/*
 * Keeps the script steps by full name and matches the first words of a line to them. One mutex
 * guards both the steps and the session setups. find() hands out a pointer into the table that is
 * used after the lock is released, so an entry must stay in place once a script has been parsed.
 */
#include "step_registry.h"

#include <stdexcept>

namespace pelmora::emu::script {

StepRegistry& StepRegistry::instance() {
    // Built on first use, so a static object in another source file can register its step whatever
    // the order of initialisation.
    static StepRegistry registry;
    return registry;
}

void StepRegistry::add(StepDefinition step) {
    std::lock_guard lock(mutex_);
    const std::string name = step.name;
    // A second step of the same name replaces the first.
    steps_[name] = std::move(step);
}

std::optional<std::pair<const StepDefinition*, std::size_t>> StepRegistry::find(
    const std::vector<std::string>& tokens) const {
    std::lock_guard lock(mutex_);
    // The longer name goes first: "expect pin A P" matches "expect pin" and consumes 2 tokens,
    // while "wait 5" finds no such pair and matches "wait" with 1.
    if (tokens.size() >= 2) {
        auto found = steps_.find(tokens[0] + " " + tokens[1]);
        if (found != steps_.end()) return std::make_pair(&found->second, std::size_t(2));
    }
    if (!tokens.empty()) {
        auto found = steps_.find(tokens[0]);
        if (found != steps_.end()) return std::make_pair(&found->second, std::size_t(1));
    }
    return std::nullopt;
}

std::vector<std::string> StepRegistry::usages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& [name, step] : steps_) all.push_back(step.usage);
    return all;
}

std::vector<std::string> StepRegistry::pageSteps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, step] : steps_)
        if (step.page) names.push_back(name);
    return names;
}

std::vector<std::string> StepRegistry::secondWords(const std::string& first) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> words;
    // The space keeps whole words apart: "re" does not find "reg import", but "reg" gives "import"
    // and "protect".
    const std::string prefix = first + " ";
    for (const auto& [name, step] : steps_)
        if (name.starts_with(prefix)) words.push_back(name.substr(prefix.size()));
    return words;
}

void StepRegistry::addSessionSetup(std::function<void(Session&)> setup) {
    std::lock_guard lock(mutex_);
    sessionSetups_.push_back(std::move(setup));
}

void StepRegistry::setUpSession(Session& session) const {
    std::vector<std::function<void(Session&)>> setups;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the setups run without the lock and may themselves call the registry.
        setups = sessionSetups_;
    }
    for (auto& setup : setups) setup(session);
}

std::vector<std::string> StepRegistry::missingRequired() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> missing;
    for (const auto name : requiredSteps)
        if (!steps_.contains(std::string(name))) missing.emplace_back(name);
    return missing;
}

void requireEveryStep(const StepRegistry& registry) {
    const auto missing = registry.missingRequired();
    if (missing.empty()) return;
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    // Not a ScriptError, so runScriptFile does not report it as a fault of the script.
    throw std::logic_error("the script engine is built without its steps " + names +
                           ": every step's source belongs in the engine library");
}

}  // namespace pelmora::emu::script
