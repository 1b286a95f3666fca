#include "step_registry.h"

namespace pelmora::emu::script {

StepRegistry& StepRegistry::instance() {
    static StepRegistry registry;
    return registry;
}

void StepRegistry::add(StepDefinition step) {
    std::lock_guard lock(mutex_);
    const std::string name = step.name;
    steps_[name] = std::move(step);
}

std::optional<std::pair<const StepDefinition*, std::size_t>> StepRegistry::find(
    const std::vector<std::string>& tokens) const {
    std::lock_guard lock(mutex_);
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

}  // namespace pelmora::emu::script
