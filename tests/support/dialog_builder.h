// Dialog templates and menu resources built in memory, as a resource compiler lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace pelmora::testing {

class DialogBuilder {
public:
    DialogBuilder(DWORD style, short x, short y, short cx, short cy, std::u16string title = u"");
    // Class by its predefined atom: 0x80 button, 0x81 edit, 0x82 static, 0x85 combo box; or a name.
    DialogBuilder& item(WORD classAtom, WORD id, DWORD style, short x, short y, short cx, short cy,
                        std::u16string text = u"");
    DialogBuilder& item(const std::u16string& className, WORD id, DWORD style, short x, short y,
                        short cx, short cy);
    const DLGTEMPLATE* get();
    const std::vector<BYTE>& bytes();

private:
    void word(WORD value);
    void dword(DWORD value);
    void text(const std::u16string& value);
    void align();
    std::vector<BYTE> data_;
    WORD count_ = 0;
    std::vector<uint32_t> storage_;
};

// A menu resource: each entry is (flags, id, text); popups hold their items until MF_END.
struct MenuEntry {
    std::u16string text;
    WORD id = 0;
    WORD flags = 0;
    std::vector<MenuEntry> items;  // a popup when not empty
};
std::vector<BYTE> buildMenuResource(const std::vector<MenuEntry>& entries);

}  // namespace pelmora::testing
