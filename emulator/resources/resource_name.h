// The name or type of a resource: a 16-bit number or a string. Strings compare without regard
// to ASCII case, as the platform keeps them upper-cased.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/base.h"

namespace pelmora::emu::resources {

class ResourceName {
public:
    ResourceName() = default;
    ResourceName(WORD id) : value_(id) {}  // NOLINT: a number is a name
    explicit ResourceName(std::u16string text) : value_(std::move(text)) {}

    // A platform argument: MAKEINTRESOURCEW(n), "#n" (a number written out) or a string.
    // Null or an unreadable "#..." gives nothing.
    static std::optional<ResourceName> fromArgument(LPCWSTR argument);

    bool isId() const { return std::holds_alternative<WORD>(value_); }
    WORD id() const { return isId() ? std::get<WORD>(value_) : 0; }
    const std::u16string& text() const;  // empty for numbers

    // Ordering of the platform's resource tree: strings first (by upper-cased text), then numbers.
    friend bool operator==(const ResourceName& a, const ResourceName& b) { return compare(a, b) == 0; }
    friend bool operator<(const ResourceName& a, const ResourceName& b) { return compare(a, b) < 0; }

private:
    static int compare(const ResourceName& a, const ResourceName& b);
    std::variant<std::u16string, WORD> value_{WORD{0}};
};


}  // namespace pelmora::emu::resources
