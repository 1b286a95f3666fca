#include "sdp_element.h"

#include <vector>

namespace pelmora::emu::sdp {

// Without recursion: a stack of the containers still open, each with where it ends.
StreamCheck checkStream(std::span<const BYTE> bytes) {
    std::vector<std::size_t> openEnds{bytes.size()};
    std::size_t offset = 0;
    while (!openEnds.empty()) {
        if (offset == openEnds.back()) {
            openEnds.pop_back();
            continue;
        }
        auto element = readElement(bytes.subspan(offset, openEnds.back() - offset));
        if (!element) return {false, offset};
        if (element->isContainer()) {
            openEnds.push_back(offset + element->totalBytes());
            offset += element->headerBytes;
        } else {
            offset += element->totalBytes();
        }
    }
    return {};
}

}  // namespace pelmora::emu::sdp
