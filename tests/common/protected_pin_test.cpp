/*
 * Checks the two sealed forms of a PIN, one of narrow and one of wide characters, by sealing,
 * copying the blob out and unsealing it again. A blob counts as a PIN when it unprotects and its
 * plaintext has the exact size of its kind; otherwise the unprotect call returns 0. The tests
 * build odd plaintexts by calling CryptProtectData directly, since protectPin and protectLastPin
 * would not produce them.
 */
#include "common/protected_pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "support/temp_handheld.h"

namespace {

// Copies the bytes before freeing them, because CryptProtectData hands out memory that its caller
// must release with LocalFree. The blob's pointer dangles afterwards, so it has to be filled again
// before another use.
std::vector<BYTE> takeBlob(DATA_BLOB& blob) {
    std::vector<BYTE> bytes(blob.pbData, blob.pbData + blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

// Seals a plaintext of any size, past the length checks of protectPin and protectLastPin.
std::vector<BYTE> sealRaw(const void* plaintext, DWORD bytes) {
    DATA_BLOB in{bytes, (BYTE*)plaintext};
    DATA_BLOB out{};
    EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    return takeBlob(out);
}

class ProtectedPin : public ::testing::Test {
protected:
    pelmora::testing::TempHandheld device;
};

TEST_F(ProtectedPin, PinRoundTripsAsSeventeenBytes) {
    for (const char* pin : {"1", "0000", "1234", "abcdefghijklmnop"}) {
        DWORD length = (DWORD)std::strlen(pin);
        DATA_BLOB blob{};
        ASSERT_EQ(protectPin(pin, length, &blob), 1);
        auto stored = takeBlob(blob);

        char plaintext[PIN_PLAINTEXT_BYTES];
        // The 0x55 fill shows that unprotectPin writes the zeros after the PIN too: "1" must come
        // back as one character and sixteen zero bytes.
        std::memset(plaintext, 0x55, sizeof(plaintext));
        ASSERT_EQ(unprotectPin(stored.data(), (DWORD)stored.size(), plaintext), 1);
        char expected[PIN_PLAINTEXT_BYTES] = {};
        std::memcpy(expected, pin, length);
        EXPECT_TRUE(std::memcmp(plaintext, expected, sizeof(expected)) == 0);
    }
}

TEST_F(ProtectedPin, PinLengthOutsideOneToSixteenIsRefused) {
    DATA_BLOB blob{};
    EXPECT_EQ(protectPin("", 0, &blob), 0);
    EXPECT_EQ(protectPin("12345678901234567", 17, &blob), 0);
    EXPECT_EQ(protectLastPin(u"", &blob), 0);
    EXPECT_EQ(protectLastPin(u"12345678901234567", &blob), 0);
}

TEST_F(ProtectedPin, LastPinRoundTripsAsEighteenCharacters) {
    for (const char16_t* pin : {u"7", u"0000", u"\u00e9t\u00e9", u"abcdefghijklmnop"}) {
        DATA_BLOB blob{};
        ASSERT_EQ(protectLastPin(pin, &blob), 1);
        auto stored = takeBlob(blob);
        WCHAR plaintext[LAST_PIN_PLAINTEXT_CHARS];
        ASSERT_EQ(unprotectLastPin(stored.data(), (DWORD)stored.size(), plaintext), 1);
        EXPECT_TRUE(std::u16string(plaintext) == pin);
    }
}

TEST_F(ProtectedPin, WhatDoesNotUnprotectToTheRightSizeIsMissing) {
    DATA_BLOB blob{};
    ASSERT_EQ(protectPin("1234", 4, &blob), 1);
    auto pinBlob = takeBlob(blob);
    ASSERT_EQ(protectLastPin(u"1234", &blob), 1);
    auto lastPinBlob = takeBlob(blob);

    char pin[PIN_PLAINTEXT_BYTES];
    WCHAR lastPin[LAST_PIN_PLAINTEXT_CHARS];

    // Each kind of blob is not the other.
    EXPECT_EQ(unprotectPin(lastPinBlob.data(), (DWORD)lastPinBlob.size(), pin), 0);
    EXPECT_EQ(unprotectLastPin(pinBlob.data(), (DWORD)pinBlob.size(), lastPin), 0);

    // Sealed plaintexts of a size one off.
    BYTE sixteen[16] = {'1', '2', '3', '4'};
    // 16 bytes is one short of the 17 a PIN takes; the 38 below are one character more than the 36
    // bytes of a last PIN.
    auto shortBlob = sealRaw(sixteen, sizeof(sixteen));
    EXPECT_EQ(unprotectPin(shortBlob.data(), (DWORD)shortBlob.size(), pin), 0);
    BYTE thirtyEight[38] = {'1', 0};
    auto longBlob = sealRaw(thirtyEight, sizeof(thirtyEight));
    EXPECT_EQ(unprotectLastPin(longBlob.data(), (DWORD)longBlob.size(), lastPin), 0);

    // Altered, truncated, empty.
    auto altered = pinBlob;
    altered[altered.size() / 2] ^= 0x01;
    EXPECT_EQ(unprotectPin(altered.data(), (DWORD)altered.size(), pin), 0);
    EXPECT_EQ(unprotectPin(pinBlob.data(), (DWORD)pinBlob.size() - 1, pin), 0);
    EXPECT_EQ(unprotectPin(pinBlob.data(), 0, pin), 0);
    EXPECT_EQ(unprotectPin(nullptr, 0, pin), 0);
    const BYTE clear[17] = {'1', '2', '3', '4'};
    EXPECT_EQ(unprotectPin(clear, sizeof(clear), pin), 0) << "a PIN stored in the clear is not a PIN";
}

TEST_F(ProtectedPin, ForeignLastPinWithoutTerminatorStaysTerminated) {
    // Eighteen nines with no terminator have the right size, so the call succeeds, but the last
    // character must come back as 0 to keep the text bounded.
    WCHAR full[LAST_PIN_PLAINTEXT_CHARS];
    for (auto& c : full) c = u'9';
    auto stored = sealRaw(full, sizeof(full));
    WCHAR lastPin[LAST_PIN_PLAINTEXT_CHARS];
    ASSERT_EQ(unprotectLastPin(stored.data(), (DWORD)stored.size(), lastPin), 1);
    EXPECT_EQ(lastPin[LAST_PIN_PLAINTEXT_CHARS - 1], 0);
}

}  // namespace
