/*
 * Looks up code pages by number and remembers which one is the ANSI page. The free functions go
 * through a single process-wide table, whose mutex guards both the cache and the ANSI setting.
 * Conversions run outside that lock on shared, immutable pages.
 */
#include "code_pages.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "code_page_kinds.h"
#include "platform/wide_runtime.h"

namespace pelmora::emu {

namespace {

constexpr UINT defaultAnsiCodePage = 1252;

// Pages are made once and shared; they are immutable afterwards.
class CodePageTable {
public:
    static CodePageTable& instance() {
        static CodePageTable table;
        return table;
    }

    std::shared_ptr<const CodePage> find(UINT number) {
        std::lock_guard lock(mutex_);
        // Translated under the lock, so a simultaneous setAnsi gives either the old page or the
        // new one.
        if (number == CP_ACP || number == CP_OEMCP) number = ansi_;
        return findLocked(number);
    }

    void setAnsi(UINT number) {
        std::lock_guard lock(mutex_);
        // CP_ACP and CP_OEMCP are refused because they are aliases for ansi_ itself. The lookup
        // comes before the assignment, so an unknown number leaves the setting as it was.
        if (number == CP_ACP || number == CP_OEMCP || !findLocked(number))
            throw std::invalid_argument("unknown code page " + std::to_string(number));
        ansi_ = number;
    }

    UINT ansi() {
        std::lock_guard lock(mutex_);
        return ansi_;
    }

private:
    // The caller must hold mutex_. It is not recursive, so this must not call find.
    std::shared_ptr<const CodePage> findLocked(UINT number) {
        auto found = pages_.find(number);
        if (found != pages_.end()) return found->second;
        std::shared_ptr<const CodePage> page;
        if (number == CP_UTF8)
            page = makeUtf8CodePage();
        else if (number != CP_ACP && number != CP_OEMCP)
            page = makeIconvCodePage(number);
        if (page) pages_.emplace(number, page);  // unknown pages are asked again: cheap and rare
        return page;
    }

    std::mutex mutex_;
    std::map<UINT, std::shared_ptr<const CodePage>> pages_;
    UINT ansi_ = defaultAnsiCodePage;
};

}  // namespace

std::shared_ptr<const CodePage> codePage(UINT number) { return CodePageTable::instance().find(number); }

void setAnsiCodePage(UINT number) { CodePageTable::instance().setAnsi(number); }

UINT ansiCodePage() { return CodePageTable::instance().ansi(); }

std::u16string decodeAnsi(std::string_view bytes) {
    bool invalid = false;
    return codePage(CP_ACP)->decode(bytes, invalid);
}

std::string encodeAnsi(std::u16string_view text) {
    // Held in one pointer so that the default character and the conversion come from the same
    // page, even if the ANSI page changes in between.
    const auto page = codePage(CP_ACP);
    bool usedDefault = false, invalid = false;
    return page->encode(text, page->defaultChar(), usedDefault, invalid);
}

}  // namespace pelmora::emu
