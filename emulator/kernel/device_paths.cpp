/*
 * Turns a device path into a host path below the root's Windows folder. The text is first reduced
 * to its parts, which must begin with the Windows folder and hold only permitted characters; then
 * each part is matched against the real folder entries, one level at a time. Folders on the way
 * must exist, but the last part may be missing, so that callers can create it.
 */
#include "device_paths.h"

#include <vector>

#include "platform_call.h"
#include "text/case_folding.h"
#include "text/utf.h"

namespace pelmora::emu::kernel {

namespace {
bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool validName(std::u16string_view name) {
    for (char16_t c : name)
        if (c < 0x20 || std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos)
            return false;
    return true;
}

// The parts of an absolute path with "." and ".." applied, as the platform does before it
// looks at the file system; ".." never climbs above the root.
std::vector<std::u16string> normalizedParts(std::u16string_view path) {
    if (path.empty() || !isSeparator(path.front())) throw PlatformError(ERROR_PATH_NOT_FOUND);
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    // For "\Windows\.\a\..\b.txt" the "." is skipped, "a" is pushed and popped again, and
    // "Windows" and "b.txt" remain. Doubled or trailing separators give empty parts, which are
    // dropped.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        std::u16string part(path.substr(start, end - start));
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

// The entry of `folder` whose name matches `name` regardless of case, preferring the exact
// spelling; empty when there is none.
std::filesystem::path findEntry(const std::filesystem::path& folder, std::u16string_view name) {
    std::filesystem::path best;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty iteration,
    // which the caller sees as no match.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::u16string entryName = fromUtf8(entry.path().filename().string());
        if (entryName == name) return entry.path();
        // Of several spellings that differ only in case the smallest path wins, so the choice does
        // not depend on the order in which the host lists the folder.
        if (equalsIgnoringAsciiCase(entryName, name) && (best.empty() || entry.path() < best))
            best = entry.path();
    }
    return best;
}
}  // namespace

HostPath resolveDevicePath(const DeviceRoot& root, std::u16string_view devicePath) {
    const auto parts = normalizedParts(devicePath);
    if (parts.empty() || !equalsIgnoringAsciiCase(parts.front(), u"Windows"))
        throw PlatformError(ERROR_PATH_NOT_FOUND);
    // Names are checked before the file system is touched, so a bad character is reported even
    // when a folder before it is missing.
    for (const auto& part : parts)
        if (!validName(part)) throw PlatformError(ERROR_INVALID_NAME);

    HostPath result;
    result.path = root.windowsFolder();
    result.fileName = parts.back();
    // Part 0 is the Windows folder itself and already stands in result.path. A path of that one
    // part skips the loop and resolves to the folder.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::filesystem::path found = findEntry(result.path, parts[i]);
        if (!last) {
            if (found.empty() || !std::filesystem::is_directory(found))
                throw PlatformError(ERROR_PATH_NOT_FOUND);
            result.path = found;
        } else {
            // A missing last part keeps the spelling the caller gave, while an existing one takes
            // the spelling on the host.
            result.path = found.empty() ? result.path / toUtf8(parts[i]) : found;
        }
    }
    result.exists = std::filesystem::exists(result.path);
    return result;
}

}  // namespace pelmora::emu::kernel
