// What a script session prints: each step as written (secret arguments as ***), then its
// outcome on the next line.
#pragma once

#include <ostream>
#include <string>

#include "step_registry.h"

namespace pelmora::emu::script {

class Transcript {
public:
    explicit Transcript(std::ostream& out) : out_(out) {}

    // `tokens` is the whole step, name included; `nameTokens` of them are its name.
    void step(int line, const std::vector<std::string>& tokens, std::size_t nameTokens,
              const StepDefinition& definition);
    void outcome(const StepOutcome& outcome);
    void summary(int steps, bool allHeld);

    // The step as the transcript shows it.
    static std::string shown(const std::vector<std::string>& tokens, std::size_t nameTokens,
                             const StepDefinition& definition);

private:
    std::ostream& out_;
};

}  // namespace pelmora::emu::script
