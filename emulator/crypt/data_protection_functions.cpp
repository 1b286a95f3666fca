// The data protection functions: blobs sealed with the device key.
#include <cstring>
#include <new>
#include <span>

#include "handheld/handheld.h"
#include "data_protection.h"
#include "device_key.h"
#include "kernel/platform_call.h"
#include "platform/crypt.h"
#include "platform/kernel.h"
#include "sealed_blob.h"

using namespace pelmora::emu;
using namespace pelmora::emu::crypt;

namespace {

// A null blob and one with a zero count both give an empty span, whatever pbData holds, so absent
// entropy and empty entropy seal alike. Only a count above zero with a null pointer is refused.
std::span<const std::uint8_t> blobBytes(const DATA_BLOB* blob) {
    if (!blob || blob->cbData == 0) return {};
    if (!blob->pbData) throw kernel::PlatformError(ERROR_INVALID_PARAMETER);
    return {blob->pbData, blob->cbData};
}

// A LocalAlloc'd copy the caller gives back with LocalFree; null when memory ran out.
BYTE* localCopy(const std::uint8_t* data, std::size_t size) {
    auto* copy = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    // The size is tested because an empty vector's data() may be null, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (copy && size) std::memcpy(copy, data, size);
    return copy;
}

void clear(DATA_BLOB* blob) {
    blob->cbData = 0;
    blob->pbData = nullptr;
}

}  // namespace

// No prompt is ever shown, whatever the flags and prompt ask for: the handheld has no
// password to ask for. Flags are accepted as given.
PLATFORM_API BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description,
                                   DATA_BLOB* optionalEntropy, PVOID /*reserved*/,
                                   CRYPTPROTECT_PROMPTSTRUCT* /*prompt*/, DWORD /*flags*/,
                                   DATA_BLOB* dataOut) {
    return kernel::platformCall(BOOL(FALSE), [&]() -> BOOL {
        if (!dataIn || !dataOut) throw kernel::PlatformError(ERROR_INVALID_PARAMETER);
        // The spans copy each blob's pointer and count before clear() runs, so a caller may pass
        // the same DATA_BLOB as input and output and its input is still found.
        const auto plaintext = blobBytes(dataIn);
        const auto entropy = blobBytes(optionalEntropy);
        // A null description is sealed as an empty one; building a string_view from a null pointer
        // would be undefined.
        const std::u16string_view text = description ? std::u16string_view(description)
                                                     : std::u16string_view();
        clear(dataOut);

        // The key lives only for this call: its destructor wipes it on each way out of the lambda,
        // exceptions included.
        DeviceKey key;
        Handheld::current().get<DataProtection>().readKey(key);
        const auto sealed = sealBlob(key, plaintext, text, entropy);
        BYTE* out = localCopy(sealed.data(), sealed.size());
        if (!out) return FALSE;
        dataOut->pbData = out;
        dataOut->cbData = static_cast<DWORD>(sealed.size());
        return TRUE;
    });
}

// A blob with no description gives back an empty one.
PLATFORM_API BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description,
                                     DATA_BLOB* optionalEntropy, PVOID /*reserved*/,
                                     CRYPTPROTECT_PROMPTSTRUCT* /*prompt*/, DWORD /*flags*/,
                                     DATA_BLOB* dataOut) {
    return kernel::platformCall(BOOL(FALSE), [&]() -> BOOL {
        if (!dataIn || !dataOut) throw kernel::PlatformError(ERROR_INVALID_PARAMETER);
        // An empty input is not refused here; openBlob finds it too short, and the call then ends
        // with ERROR_INVALID_DATA.
        const auto blob = blobBytes(dataIn);
        const auto entropy = blobBytes(optionalEntropy);
        // Both outputs are reset before the key is read, so a call that fails from here on leaves
        // no stale pointer for the caller to free.
        clear(dataOut);
        if (description) *description = nullptr;

        DeviceKey key;
        Handheld::current().get<DataProtection>().readKey(key);
        auto opened = openBlob(key, blob, entropy);
        if (!opened) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }

        // The description stays in a local until the plaintext copy has succeeded too, so the
        // caller gets both or neither.
        WCHAR* text = nullptr;
        if (description) {
            // The added unit is the terminator, which c_str() supplies to the copy: "PIN" takes (3
            // + 1) * 2 = 8 bytes.
            const std::size_t bytes = (opened->description.size() + 1) * sizeof(WCHAR);
            text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, bytes));
            if (!text) return FALSE;
            std::memcpy(text, opened->description.c_str(), bytes);
        }
        const auto& plain = opened->plaintext.bytes();
        BYTE* out = localCopy(plain.data(), plain.size());
        if (!out) {
            // The caller has not been given this pointer yet, so nobody else could free it.
            LocalFree(text);
            return FALSE;
        }
        if (description) *description = text;
        dataOut->pbData = out;
        dataOut->cbData = static_cast<DWORD>(plain.size());
        return TRUE;
    });
}
