/*
 * Loads a .reg file and applies it to the registry in two separate stages. The file is read and
 * parsed completely into a RegDocument first; only then does one store write run over the blocks,
 * creating or deleting keys and setting or deleting values. A refused change leaves that write as
 * an exception, and the outer functions put the file name in front of the message.
 */
#include "registry_import.h"

#include <optional>

#include "reg_parser.h"
#include "text/text_encoding.h"
#include "registry/registry.h"
#include "registry/registry_key.h"
#include "text/utf.h"

namespace pelmora::emu::regfile {

namespace {

// The promise that nothing was imported holds only for calls made inside the write of
// applyToRegistry, which this exception has to leave uncaught.
[[noreturn]] void refused(int line, const KeyPath& path, const char* what, LONG error) {
    throw RegImportError("line " + std::to_string(line) + ": the registry refused to " + what +
                         " [" + toUtf8(path.text()) + "] (error " + std::to_string(error) +
                         "); nothing was imported");
}

void applyValues(HKEY key, const KeyBlock& block) {
    // An empty vector may give a null data pointer, so a value of size 0 is set with the address
    // of this byte instead.
    static const BYTE noData = 0;
    for (const auto& value : block.values) {
        if (value.remove) {
            const LONG result = RegDeleteValueW(key, value.name.c_str());
            // A value that is already absent is what the file asks for, so it does not stop the
            // import.
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
                refused(value.line, block.path, "delete a value of", result);
            continue;
        }
        const BYTE* data = value.data.empty() ? &noData : value.data.data();
        const LONG result = RegSetValueExW(key, value.name.c_str(), 0, value.type, data,
                                           DWORD(value.data.size()));
        if (result != ERROR_SUCCESS) refused(value.line, block.path, "set a value of", result);
    }
}

void applyBlocks(const RegDocument& document);

}  // namespace

void applyToRegistry(const RegDocument& document) {
    // One transaction for the whole file: a failure or a kill part-way leaves the registry as
    // it was, and another import into the same keys comes wholly before or after this one.
    registry::Registry::current().store().write([&] { applyBlocks(document); });
}

namespace {

void applyBlocks(const RegDocument& document) {
    for (const auto& block : document.keys) {
        const HKEY hive = hiveHandle(block.path.hive);
        if (block.remove) {
            const LONG result = RegDeleteKeyW(hive, block.path.subKey().c_str());
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
                refused(block.line, block.path, "delete", result);
            continue;
        }
        // A block that names only a hive has no key to create, so its values go straight onto the
        // hive handle.
        if (block.path.names.empty()) {
            applyValues(hive, block);
            continue;
        }
        registry::RegistryKey key;
        // This runs for a block without values too, so a bare [KEY] line still makes the key.
        const LONG result = key.create(hive, block.path.subKey());
        if (result != ERROR_SUCCESS) refused(block.line, block.path, "create", result);
        applyValues(key.get(), block);
    }
}

}  // namespace

RegDocument readRegFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    std::string bytes;
    try {
        bytes = readInputFile(file, largestRegFile, "a .reg file");
    } catch (const InputFileError& error) {
        throw RegImportError(name + ": " + error.what());
    }
    try {
        return parseRegFile(bytes).document;
    } catch (const RegFileError& error) {
        throw RegImportError(name + ": line " + std::to_string(error.line()) + ": " + error.what());
    }
}

// The file is not opened again here; its path only serves the error message.
void importRegDocument(const RegDocument& document, const std::filesystem::path& file) {
    try {
        applyToRegistry(document);
    } catch (const RegImportError& error) {
        throw RegImportError(file.string() + ": " + error.what());
    }
}

void importRegFile(const std::filesystem::path& file) { importRegDocument(readRegFile(file), file); }

}  // namespace pelmora::emu::regfile
