// The answers a message box offers: each button's identifier, the word a script (and the
// browser's page) answers with, and the text the button shows.
#pragma once

#include <string_view>

#include "platform/window.h"

namespace pelmora::emu::window {

struct MessageBoxAnswer {
    int button;
    std::string_view word;
    std::string_view text;
};

inline constexpr MessageBoxAnswer messageBoxAnswers[] = {
    {IDOK, "ok", "OK"},          {IDCANCEL, "cancel", "Cancel"}, {IDABORT, "abort", "Abort"},
    {IDRETRY, "retry", "Retry"}, {IDIGNORE, "ignore", "Ignore"}, {IDYES, "yes", "Yes"},
    {IDNO, "no", "No"},
};

// The answer of `button`, or of the word; null when there is none.
constexpr const MessageBoxAnswer* answerOfButton(int button) {
    for (const auto& answer : messageBoxAnswers)
        if (answer.button == button) return &answer;
    return nullptr;
}
constexpr const MessageBoxAnswer* answerNamed(std::string_view word) {
    for (const auto& answer : messageBoxAnswers)
        if (answer.word == word) return &answer;
    return nullptr;
}

}  // namespace pelmora::emu::window
