// Conformance of CryptProtectData / CryptUnprotectData: round trips, and every way a blob can
// fail to unprotect.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crypt.h"
#include "platform/kernel.h"
#include "emulator/crypt/device_key.h"
#include "emulator/registry/registry.h"
#include "support/temp_handheld.h"

namespace {

using Bytes = std::vector<BYTE>;
using pelmora::testing::TempHandheld;

// Fills the junk that output blobs point at before a call.
constexpr BYTE canary = 0xCC;

// Byte i is seed + 7 * i, cut to 8 bits: patterned(3, 250) gives 250, 1, 8. Since 7 is odd, the
// sequence repeats only after 256 bytes, and two different seeds differ at every position.
Bytes patterned(std::size_t size, BYTE seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = BYTE(seed + i * 7);
    return bytes;
}

// An output blob as a caller leaves it before the call: pointing at junk.
DATA_BLOB junkBlob() {
    // Static, so the pointer stays valid after the function returns.
    static BYTE junk[4] = {canary, canary, canary, canary};
    // The size is far beyond the four bytes behind the pointer, so a blob left untouched by a call
    // cannot pass for a cleared or a filled one.
    return DATA_BLOB{0xCCCCCCCCu, junk};
}

// The blob borrows the vector's storage, so the vector must outlive the call and must not be
// resized meanwhile. An empty vector becomes size 0 with a null pointer, because data() of an
// empty vector need not be null.
DATA_BLOB inputBlob(Bytes& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

// Takes over a block that a successful call allocated: copies it, frees it with LocalFree, which
// returns null on success, and clears the blob so the freed pointer is not left behind. It must
// not be given a junk blob, whose size would make the copy run far past the four bytes.
Bytes takeBlob(DATA_BLOB& blob) {
    Bytes bytes(blob.pbData, blob.pbData + blob.cbData);
    EXPECT_EQ(LocalFree(blob.pbData), nullptr);
    blob = DATA_BLOB{0, nullptr};
    return bytes;
}

// The plaintext is taken by value because DATA_BLOB needs a pointer to writable bytes. A null
// entropy passes no entropy blob at all, while an empty vector passes a blob of size 0;
// EntropyMustMatch relies on that difference.
Bytes protect(Bytes plaintext, const WCHAR* description = nullptr, Bytes* entropy = nullptr) {
    DATA_BLOB in = inputBlob(plaintext);
    DATA_BLOB entropyBlob{};
    if (entropy) entropyBlob = inputBlob(*entropy);
    DATA_BLOB out = junkBlob();
    EXPECT_EQ(CryptProtectData(&in, description, entropy ? &entropyBlob : nullptr, nullptr,
                               nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out),
              TRUE)
        << "error " << GetLastError();
    // Holds for an empty plaintext as well, since the sealed form is never null.
    EXPECT_NE(out.pbData, nullptr);
    return takeBlob(out);
}

struct Unprotected {
    BOOL result;
    DWORD error;
    Bytes plaintext;
    bool outputCleared;  // what a failed call leaves in the output blob
};

// Never fails a test by itself when the call is refused; it records the outcome so that callers
// can expect either success or a certain error.
Unprotected unprotect(Bytes blob, Bytes* entropy = nullptr) {
    DATA_BLOB in = inputBlob(blob);
    DATA_BLOB entropyBlob{};
    if (entropy) entropyBlob = inputBlob(*entropy);
    DATA_BLOB out = junkBlob();
    // A marker that no test expects, so a call that fails without setting an error is noticed.
    SetLastError(0xDEADu);
    Unprotected result{};
    result.result = CryptUnprotectData(&in, nullptr, entropy ? &entropyBlob : nullptr, nullptr,
                                       nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    // Read before anything else runs, because LocalFree inside takeBlob() might change the last
    // error.
    result.error = GetLastError();
    result.outputCleared = out.cbData == 0 && out.pbData == nullptr;
    // Only a successful call hands over a block. After a failure the blob may still hold the
    // static junk, which must not be freed.
    if (result.result) result.plaintext = takeBlob(out);
    return result;
}

// A refusal has three parts: the FALSE result, the exact error, and an output blob reset to size 0
// and null so that a caller cannot free or read junk.
void expectRefused(const Unprotected& result, DWORD error, const std::string& what) {
    EXPECT_EQ(result.result, FALSE) << what;
    EXPECT_EQ(result.error, error) << what;
    EXPECT_TRUE(result.outputCleared) << what;
}

TEST(DataProtection, RoundTripsPlaintextsOfEverySize) {
    TempHandheld device;
    for (std::size_t size : {0u, 1u, 17u, 36u, 255u, 4096u}) {
        const Bytes plaintext = patterned(size, BYTE(size));
        const Bytes blob = protect(plaintext);
        // Sealed, not copied: the plaintext does not appear in the blob.
        if (size >= 17) {
            // Shorter plaintexts are left out because they would match without meaning anything:
            // an empty sequence is found at the start of every blob, and a single byte may turn up
            // by chance.
            EXPECT_EQ(std::search(blob.begin(), blob.end(), plaintext.begin(), plaintext.end()),
                      blob.end())
                << size;
        }
        const auto result = unprotect(blob);
        ASSERT_EQ(result.result, TRUE) << size << " error " << result.error;
        EXPECT_EQ(result.plaintext, plaintext) << size;
    }
}

TEST(DataProtection, ProtectingTheSameDataTwiceGivesDifferentBlobs) {
    TempHandheld device;
    const Bytes plaintext = patterned(17, 1);
    // Device, data, description and entropy are the same in both calls, so the difference has to
    // come from something fresh in each call.
    EXPECT_NE(protect(plaintext), protect(plaintext));
}

TEST(DataProtection, ZeroLengthPlaintextComesBackAsAnAllocatedEmptyBlock) {
    TempHandheld device;
    Bytes blob = protect({});
    DATA_BLOB in = inputBlob(blob);
    DATA_BLOB out = junkBlob();
    // Called directly and not through unprotect(), which would copy the bytes and drop the pointer
    // that this test is about.
    ASSERT_EQ(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), TRUE);
    EXPECT_EQ(out.cbData, 0u);
    // Callers free what they get unconditionally.
    EXPECT_NE(out.pbData, nullptr);
    EXPECT_EQ(LocalFree(out.pbData), nullptr);
}

TEST(DataProtection, BlobsSurviveReopeningTheSameDevice) {
    TempHandheld device;
    const Bytes plaintext = patterned(36, 9);
    const Bytes blob = protect(plaintext);
    // The folder stays the same, so the key file in it does too. Compare
    // BlobOfAnotherDeviceDoesNotUnprotect, where the folder is new.
    device.reopen();
    const auto result = unprotect(blob);
    ASSERT_EQ(result.result, TRUE);
    EXPECT_EQ(result.plaintext, plaintext);
}

TEST(DataProtection, AlteringAnyByteOfTheBlobMakesItUnprotectable) {
    TempHandheld device;
    // A description is given so that the bytes which carry it are among those altered.
    const Bytes blob = protect(patterned(17, 3), u"PIN");
    for (std::size_t position = 0; position < blob.size(); ++position)
        for (BYTE flip : {BYTE(0x01), BYTE(0x80), BYTE(0xFF)}) {
            // The three masks change the lowest bit, the highest bit and all bits: 0x5A becomes
            // 0x5B, 0xDA or 0xA5. A mask other than zero always changes the byte, so no round
            // tests the original by accident.
            Bytes altered = blob;
            altered[position] ^= flip;
            expectRefused(unprotect(altered), ERROR_INVALID_DATA,
                          "byte " + std::to_string(position) + " ^ " + std::to_string(flip));
        }
    // The original still unprotects: the failures above were the alterations.
    EXPECT_EQ(unprotect(blob).result, TRUE);
}

TEST(DataProtection, TruncatedOrExtendedBlobsDoNotUnprotect) {
    TempHandheld device;
    const Bytes blob = protect(patterned(17, 5), u"desc");
    // Starts at 1, because the empty blob has its own cases in EmptyAndMissingInputIsRefused.
    for (std::size_t length = 1; length < blob.size(); ++length)
        expectRefused(unprotect(Bytes(blob.begin(), blob.begin() + length)), ERROR_INVALID_DATA,
                      "first " + std::to_string(length) + " bytes");
    // The original is complete inside the longer blob, so the call has to account for the whole
    // length and not stop where its own fields end.
    Bytes longer = blob;
    longer.push_back(0);
    expectRefused(unprotect(longer), ERROR_INVALID_DATA, "one byte appended");
}

TEST(DataProtection, EmptyAndMissingInputIsRefused) {
    TempHandheld device;
    BYTE someByte = 0;
    // Size 0 counts as bad data whether or not there is a pointer, while a size without a pointer
    // is a bad parameter. The last row has two faults, a blob that is not ours and no output, and
    // expects the parameter error: parameters are judged before the contents.
    struct Case {
        const char* name;
        bool nullInput;
        DATA_BLOB input;
        bool nullOutput;
        DWORD error;
    } cases[] = {
        {"empty blob", false, {0, nullptr}, false, ERROR_INVALID_DATA},
        {"empty blob with a pointer", false, {0, &someByte}, false, ERROR_INVALID_DATA},
        {"not a blob of ours", false, {1, &someByte}, false, ERROR_INVALID_DATA},
        {"null input", true, {}, false, ERROR_INVALID_PARAMETER},
        {"size without data", false, {60, nullptr}, false, ERROR_INVALID_PARAMETER},
        {"null output", false, {1, &someByte}, true, ERROR_INVALID_PARAMETER},
    };
    for (auto& c : cases) {
        DATA_BLOB out = junkBlob();
        SetLastError(0xDEADu);
        EXPECT_EQ(CryptUnprotectData(c.nullInput ? nullptr : &c.input, nullptr, nullptr, nullptr,
                                     nullptr, 0, c.nullOutput ? nullptr : &out),
                  FALSE)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST(DataProtection, ProtectRefusesMissingBuffers) {
    TempHandheld device;
    Bytes plaintext = patterned(4, 0);
    DATA_BLOB in = inputBlob(plaintext);
    // Used once as the input and once as the entropy, so both buffers are shown to get the same
    // check.
    DATA_BLOB sizeWithoutData{4, nullptr};
    DATA_BLOB out = junkBlob();
    struct Case {
        const char* name;
        DATA_BLOB* input;
        DATA_BLOB* entropy;
        DATA_BLOB* output;
    } cases[] = {
        {"null input", nullptr, nullptr, &out},
        {"null output", &in, nullptr, nullptr},
        {"input size without data", &sizeWithoutData, nullptr, &out},
        {"entropy size without data", &in, &sizeWithoutData, &out},
    };
    for (auto& c : cases) {
        SetLastError(0xDEADu);
        EXPECT_EQ(CryptProtectData(c.input, nullptr, c.entropy, nullptr, nullptr, 0, c.output),
                  FALSE)
            << c.name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.name;
    }
}

// The first device is gone before the second is made, and only the copied bytes of the blob cross
// over. They are intact, so the refusal comes from the second device having a key of its own.
TEST(DataProtection, BlobOfAnotherDeviceDoesNotUnprotect) {
    Bytes blob;
    {
        TempHandheld first;
        blob = protect(patterned(17, 7));
    }
    TempHandheld second;
    expectRefused(unprotect(blob), ERROR_INVALID_DATA, "blob of another device");
}

TEST(DataProtection, DescriptionComesBackAsGiven) {
    TempHandheld device;
    // A null description and an empty one cannot be told apart afterwards: both come back as an
    // allocated empty string, never as null.
    struct Case {
        const WCHAR* given;
        std::u16string expected;
    } cases[] = {
        {u"Stored PIN", u"Stored PIN"},
        {u"Gerät \u00e9\u4e2d \U0001F511", u"Gerät \u00e9\u4e2d \U0001F511"},
        {u"", u""},
        {nullptr, u""},
    };
    for (auto& c : cases) {
        Bytes blob = protect(patterned(5, 2), c.given);
        DATA_BLOB in = inputBlob(blob);
        DATA_BLOB out = junkBlob();
        LPWSTR description = reinterpret_cast<LPWSTR>(&in);  // junk, must be replaced
        ASSERT_EQ(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, 0, &out), TRUE);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(std::u16string(description), c.expected);
        // The description is a block separate from the plaintext, so the caller frees both: this
        // one here, the other inside takeBlob().
        EXPECT_EQ(LocalFree(description), nullptr);
        EXPECT_EQ(takeBlob(out), patterned(5, 2));
    }
}

TEST(DataProtection, EntropyMustMatch) {
    TempHandheld device;
    Bytes entropy = patterned(16, 40);
    // Seed 41 against 40 makes every byte differ while the length stays the same.
    Bytes other = patterned(16, 41);
    // The first 15 of the 16 bytes. Its refusal shows that a matching beginning is not enough.
    Bytes prefix(entropy.begin(), entropy.end() - 1);
    Bytes empty;
    const Bytes plaintext = patterned(17, 8);
    const Bytes withEntropy = protect(plaintext, nullptr, &entropy);
    const Bytes withoutEntropy = protect(plaintext);

    struct Case {
        const char* name;
        // Refers to the two blobs above, which outlive the table. The entropy is a pointer so that
        // null can stand for none given.
        const Bytes& blob;
        Bytes* entropy;
        bool opens;
    } cases[] = {
        {"same entropy", withEntropy, &entropy, true},
        {"no entropy", withEntropy, nullptr, false},
        {"other entropy", withEntropy, &other, false},
        {"entropy cut short", withEntropy, &prefix, false},
        {"entropy where none was given", withoutEntropy, &entropy, false},
        {"empty entropy is none", withoutEntropy, &empty, true},
    };
    for (auto& c : cases) {
        const auto result = unprotect(c.blob, c.entropy);
        if (c.opens) {
            EXPECT_EQ(result.result, TRUE) << c.name;
            EXPECT_EQ(result.plaintext, plaintext) << c.name;
        } else {
            expectRefused(result, ERROR_INVALID_DATA, c.name);
        }
    }
}

TEST(DataProtection, PromptAndFlagsNeverStopTheCall) {
    TempHandheld device;
    CRYPTPROTECT_PROMPTSTRUCT prompt{sizeof(CRYPTPROTECT_PROMPTSTRUCT), 0x1u, nullptr, u"Hi"};
    const Bytes plaintext = patterned(17, 11);
    // The same flags and prompt go to both calls. All four combinations have to succeed and give
    // the plaintext back, although a prompt is passed along with the flag that forbids one.
    for (DWORD flags : {0u, CRYPTPROTECT_UI_FORBIDDEN, CRYPTPROTECT_LOCAL_MACHINE,
                        CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE}) {
        Bytes copy = plaintext;
        DATA_BLOB in = inputBlob(copy);
        DATA_BLOB sealed = junkBlob();
        ASSERT_EQ(CryptProtectData(&in, nullptr, nullptr, nullptr, &prompt, flags, &sealed), TRUE)
            << flags;
        DATA_BLOB out = junkBlob();
        ASSERT_EQ(CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, &prompt, flags, &out), TRUE)
            << flags;
        EXPECT_EQ(takeBlob(out), plaintext);
        // Called only to free the sealed block; the returned bytes are dropped. It has to come
        // after the unprotect call, which still reads that block.
        takeBlob(sealed);
    }
}

// --- the device key ---

TEST(DeviceKeyFile, IsMadeWithTheFactoryImageOwnerOnly) {
    // Powered off, so the key must come from making the root and not from a boot or a first call.
    TempHandheld device(TempHandheld::Power::off);
    const auto keyFile = device.folder() / "device.key";
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 32);
    // The mask drops the file type bits that st_mode also carries and leaves only the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // No stray files of the making are left beside it.
    for (auto& entry : std::filesystem::directory_iterator(device.folder()))
        EXPECT_EQ(entry.path().filename().string().find("device.key.new"), std::string::npos);
}

TEST(DeviceKeyFile, IsMadeOnFirstUseWhenMissing) {
    TempHandheld device;
    const auto keyFile = device.folder() / "device.key";
    // Sealed before the key is removed, so the end of the test can show that the new key is a
    // different one.
    const Bytes oldBlob = protect(patterned(17, 12));
    std::filesystem::remove(keyFile);

    const Bytes plaintext = patterned(17, 13);
    // The registry holds no sealed PIN in this test, so the call makes a new key and succeeds.
    // LostKeyWithStoredPinsStopsTheHandheldInsteadOfMakingANewOne covers the opposite case.
    const Bytes blob = protect(plaintext);
    EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);
    EXPECT_EQ(unprotect(blob).plaintext, plaintext);
    // A new key: what the old one sealed is lost.
    expectRefused(unprotect(oldBlob), ERROR_INVALID_DATA, "blob of the replaced key");
}

TEST(DeviceKeyFile, ThreadsMakingTheKeyAtOnceAllGetTheSameKey) {
    TempHandheld device;
    std::filesystem::remove(device.folder() / "device.key");
    constexpr int threads = 8;
    std::atomic<int> ready{0};
    // Sized up front, so each thread writes only its own element and the vector never moves. No
    // lock is needed, and the results are read after all threads are joined.
    std::vector<Bytes> blobs(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // A starting line: each thread counts itself in and then spins until all eight have
            // arrived, so that the calls which find no key fall as close together as possible.
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            blobs[t] = protect(patterned(17, BYTE(t)));
        });
    for (auto& worker : workers) worker.join();
    // Had two threads each made a key, the blobs of the loser would not open now.
    for (int t = 0; t < threads; ++t) {
        const auto result = unprotect(blobs[t]);
        EXPECT_EQ(result.result, TRUE) << t;
        EXPECT_EQ(result.plaintext, patterned(17, BYTE(t))) << t;
    }
}

Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(DeviceKeyFile, BrokenKeyIsAnErrorAndIsNotReplaced) {
    TempHandheld device;
    const auto keyFile = device.folder() / "device.key";
    const Bytes blob = protect(patterned(17, 14));
    const Bytes goodKey = readFile(keyFile);
    // Sizes on both sides of the valid 32: nothing, half, one short, one over and double. With 31
    // and 33 refused, neither padding nor cutting the key can be at work.
    for (std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
        {
            // The inner block closes the stream, so the bytes are on file before the next call
            // reads them. Truncating an existing file keeps its permissions, so the size is the
            // only thing wrong with the key.
            std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
            const Bytes broken = patterned(size, 1);
            out.write(reinterpret_cast<const char*>(broken.data()), std::streamsize(size));
        }
        Bytes plaintext = patterned(4, 0);
        DATA_BLOB in = inputBlob(plaintext);
        DATA_BLOB out = junkBlob();
        SetLastError(0);
        EXPECT_EQ(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), FALSE) << size;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE)) << size;
        expectRefused(unprotect(blob), ERROR_GEN_FAILURE, "key of " + std::to_string(size));
        // The sizes differ from 32 in every round, so an unchanged size shows that no fresh key
        // was written over the damaged one.
        EXPECT_EQ(std::filesystem::file_size(keyFile), size) << "the broken key was replaced";
    }
    // Put back, the same key opens the blob again.
    {
        // Only the contents had changed, so writing back the 32 saved bytes is enough. The blob
        // from the start of the test opens again because no failed call replaced the key.
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(goodKey.data()), std::streamsize(goodKey.size()));
    }
    EXPECT_EQ(unprotect(blob).result, TRUE);
}

TEST(DeviceKeyFile, UnreadableKeyIsAnError) {
    TempHandheld device;
    const auto keyFile = device.folder() / "device.key";
    const Bytes blob = protect(patterned(17, 15));
    std::filesystem::remove(keyFile);
    std::filesystem::create_directory(keyFile);  // unreadable as a file, even for root
    expectRefused(unprotect(blob), ERROR_GEN_FAILURE, "key file is a folder");
    // The failed call must not clear the folder away to make room for a key.
    EXPECT_TRUE(std::filesystem::is_directory(keyFile));
}

// Reopening a root whose key is gone or damaged while the registry holds a sealed PIN stops
// with one line, and no new key is made that would leave the PIN unreadable for good.
TEST(DeviceKeyFile, LostKeyWithStoredPinsStopsTheHandheldInsteadOfMakingANewOne) {
    const struct {
        const char* what;
        std::size_t damagedSize;  // 0: the file is removed
        // The part of the message that differs between the cases; it follows the path of the key
        // file in the text expected below.
        std::string cause;
    } cases[] = {{"missing", 0, " is missing"}, {"damaged", 16, " does not hold 32 bytes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Off, so that no restore pass at boot acts on the lone PIN stored below.
        TempHandheld device(TempHandheld::Power::off);
        const auto keyFile = device.folder() / "device.key";
        // Sealed while the key is still good and stored before the key is spoiled. The stored
        // value is what makes the loss matter: without it, a missing key is simply made anew.
        const Bytes blob = protect(patterned(4, 0x31));
        pelmora::emu::registry::Registry::current().setValue(
            HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)", u"pin",
            REG_BINARY, blob);
        if (c.damagedSize == 0) {
            std::filesystem::remove(keyFile);
        } else {
            // Writes 16 letters in place of the 32 bytes. The stream closes at the end of this
            // block, before the calls below look at the file.
            std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
            out << std::string(c.damagedSize, 'k');
        }

        // While it runs: no call makes a new key.
        Bytes plaintext = patterned(4, 0);
        DATA_BLOB in = inputBlob(plaintext);
        DATA_BLOB out = junkBlob();
        // The missing key is an error here, whereas the same call in IsMadeOnFirstUseWhenMissing
        // makes a new one.
        EXPECT_EQ(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), FALSE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));

        // Opened again: the command stops, naming the key and how to start afresh.
        try {
            device.reopen();
            // Records a failure without throwing, so the handler below cannot swallow it. An
            // exception of another type passes the handler and fails the test as well.
            ADD_FAILURE() << "the handheld opened without its key";
        } catch (const pelmora::emu::crypt::KeyFileError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "the stored PINs cannot be read: the key file " + keyFile.string() + c.cause +
                          "; to start afresh, remove the device root " + device.folder().string() +
                          " or give another --root");
        }
        // Checked after both the call and the reopening, so neither of them may have touched the
        // file: a missing key stays missing, and a damaged one keeps its 16 bytes.
        if (c.damagedSize == 0)
            EXPECT_FALSE(std::filesystem::exists(keyFile)) << "a new key was made";
        else
            EXPECT_EQ(std::filesystem::file_size(keyFile), c.damagedSize) << "the key was replaced";
    }
}

TEST(DeviceKeyFile, KeyThatOthersMayReadIsRefused) {
    TempHandheld device(TempHandheld::Power::off);
    const auto keyFile = device.folder() / "device.key";
    // Read access for group and others, for the group alone, for others alone, and read and write
    // for the group. Any one of these is enough for a refusal, even though the contents of the key
    // are good.
    for (const auto mode : {0644, 0640, 0604, 0660}) {
        // Shown in decimal when a check fails: 0644 appears as 420, 0640 as 416, 0604 as 388 and
        // 0660 as 432.
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(keyFile.c_str(), mode_t(mode)), 0);
        Bytes plaintext = patterned(4, 0);
        DATA_BLOB in = inputBlob(plaintext);
        DATA_BLOB out = junkBlob();
        EXPECT_EQ(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out), FALSE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
        try {
            device.reopen(TempHandheld::Power::off);
            ADD_FAILURE() << "the handheld opened with a key open to others";
        } catch (const pelmora::emu::crypt::KeyFileError& error) {
            char shown[8];
            // Four octal digits with a leading zero, so the mode reads 0644 as in the message;
            // with the terminator that takes five of the eight bytes.
            std::snprintf(shown, sizeof shown, "%04o", unsigned(mode));
            EXPECT_EQ(std::string(error.what()),
                      "the key file " + keyFile.string() + " may be read by others (mode " +
                          shown + "); it must be the owner's alone: chmod 600 " + keyFile.string());
        }
        ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
        // With the mode back at 0600 the same key file is accepted again, which shows that the
        // mode alone caused the refusal. It also gives the next round an open device to start
        // from.
        device.reopen(TempHandheld::Power::off);
    }
}

}  // namespace
