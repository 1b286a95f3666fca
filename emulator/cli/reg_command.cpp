// `pelmora reg import FILE` and `pelmora reg export [KEY] [-o FILE] [--regedit4]`: registry
// settings in and out of the handheld as .reg files. The handheld is opened, not booted; the
// handheld `run` holds does them itself, in turn with the page's steps.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "command.h"
#include "control_channel.h"
#include "handheld/handheld.h"
#include "regfile/reg_writer.h"
#include "regfile/registry_export.h"
#include "regfile/registry_import.h"
#include "text/shown_text.h"
#include "text/text_encoding.h"
#include "text/utf.h"

namespace pelmora::cli {

namespace {

using namespace emu::regfile;

struct RegOptions {
    std::string importFile;
    std::string key;
    std::string output;
    bool regedit4 = false;
};

// The import's error names the file as the user gave it.
int refusal(const RegImportError& error, const std::filesystem::path& file, const std::string& shownName,
            std::ostream& err) {
    std::string text = error.what();
    if (text.starts_with(file.string())) text.replace(0, file.string().size(), shownName);
    return fail(err, text);
}

// The file is read and checked before `open` opens the handheld it goes into (or makes its
// root), so that a file that cannot be imported leaves no new root behind. On the running
// handheld `open` opens nothing: the handheld is open.
int importFile(const std::filesystem::path& file, const std::string& shownName, std::ostream& err,
               const std::function<std::unique_ptr<emu::Handheld>()>& open) {
    try {
        const RegDocument document = readRegFile(file);
        const auto handheld = open();
        importRegDocument(document, file);
    } catch (const RegImportError& error) {
        return refusal(error, file, shownName, err);
    }
    return done;
}

// A terminal is shown readable text; a file or a pipe gets the format's own bytes.
std::string asTerminalText(const std::string& bytes, RegFormat format) {
    if (format == RegFormat::unicode5) {
        std::string_view body(bytes);
        if (body.starts_with("\xFF\xFE")) body.remove_prefix(2);
        return emu::toUtf8(emu::decodeUtf16le(body));
    }
    std::u16string text;
    for (const char c : bytes) text += emu::windows1252ToUnicode(static_cast<unsigned char>(c));
    return emu::toUtf8(text);
}

bool writeOut(const std::string& bytes, RegFormat format, const std::string& output) {
    if (output.empty()) {
        const std::string shown = ::isatty(STDOUT_FILENO) ? asTerminalText(bytes, format) : bytes;
        return std::fwrite(shown.data(), 1, shown.size(), stdout) == shown.size() &&
               std::fflush(stdout) == 0;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    return bool(file);
}

RegFormat formatOf(bool regedit4) { return regedit4 ? RegFormat::regedit4 : RegFormat::unicode5; }

// The file's bytes for `key` (both hives when empty); nothing, having said why on `err`.
std::optional<std::string> exportedBytes(const std::string& key, RegFormat format, std::ostream& err) {
    try {
        RegDocument document;
        if (key.empty()) {
            document = readWholeRegistry();
        } else {
            const auto text = emu::decodeUtf8(key);
            if (text.firstInvalid) {
                fail(err, "the key is not valid UTF-8 text");
                return std::nullopt;
            }
            KeyPath path;
            try {
                path = parseKeyPath(text.text);
            } catch (const std::invalid_argument& error) {
                fail(err, emu::excerpt(key) + ": " + error.what());
                return std::nullopt;
            }
            document = readFromRegistry(path);
        }
        return writeRegFile(document, format);
    } catch (const RegExportError& error) {
        fail(err, error.what());
        return std::nullopt;
    }
}

int writeExport(const std::string& bytes, const RegOptions& options) {
    if (!writeOut(bytes, formatOf(options.regedit4), options.output))
        return fail((options.output.empty() ? std::string("standard output") : options.output) +
                    ": cannot be written");
    return done;
}

// The export's bytes cross the control channel as hexadecimal text (the channel carries text);
// the command writes them where the user asked, as it does without a running handheld.
std::string asHex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

std::optional<std::string> fromHex(const std::string& text) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high << 4 | low);
    }
    return bytes;
}

// Carried out on the handheld `run` holds: ["import", FILE, AS GIVEN] or ["export", KEY,
// "regedit4" or "unicode"].
int regOnRun(RunningHandheld&, const ControlRequest& request, std::ostream& out, std::ostream& err) {
    const auto& arguments = request.arguments;
    if (arguments.size() == 3 && arguments[0] == "import")
        return importFile(arguments[1], arguments[2], err, [] { return std::unique_ptr<emu::Handheld>(); });
    if (arguments.size() == 3 && arguments[0] == "export") {
        const auto bytes = exportedBytes(arguments[1], formatOf(arguments[2] == "regedit4"), err);
        if (!bytes) return cannotRun;
        out << asHex(*bytes);
        return done;
    }
    return fail(err, "the running handheld did not understand the reg request");
}

RegisterControlCommand onRunning{"reg", regOnRun};

int runningImport(const GlobalOptions& global, const RegOptions& options) {
    const ControlRequest request{
        "reg", {"import", std::filesystem::absolute(options.importFile).string(), options.importFile},
        std::filesystem::current_path()};
    if (auto status = sendToRunningHandheld(global.rootFolder(), request, std::cout, std::cerr)) return *status;
    return importFile(options.importFile, options.importFile, std::cerr,
                      [&] { return std::make_unique<emu::Handheld>(global.rootFolder()); });
}

int runningExport(const GlobalOptions& global, const RegOptions& options) {
    const ControlRequest request{"reg", {"export", options.key, options.regedit4 ? "regedit4" : "unicode"},
                                 std::filesystem::current_path()};
    std::ostringstream hex;
    if (auto status = sendToRunningHandheld(global.rootFolder(), request, hex, std::cerr)) {
        if (*status != done) return *status;
        const auto bytes = fromHex(hex.str());
        if (!bytes) return fail("the running handheld sent an export that is not hexadecimal text");
        return writeExport(*bytes, options);
    }
    emu::Handheld handheld(global.rootFolder());
    const auto bytes = exportedBytes(options.key, formatOf(options.regedit4), std::cerr);
    return bytes ? writeExport(*bytes, options) : cannotRun;
}

CommandBody setUp(CLI::App& reg, const GlobalOptions& global) {
    reg.require_subcommand(1);
    auto options = std::make_shared<RegOptions>();

    CLI::App* import = reg.add_subcommand(
        "import", "apply a .reg file (Windows Registry Editor Version 5.00 or REGEDIT4); a file "
                  "with an error is refused whole");
    import->add_option("FILE", options->importFile,
                       ".reg file to import: a regular file of at most " +
                           std::to_string(largestRegFile / emu::mebibyte) + " MiB")
        ->required();

    CLI::App* exporter = reg.add_subcommand(
        "export", "write keys as a .reg file: Windows Registry Editor Version 5.00 in UTF-16LE, "
                  "or REGEDIT4 in Windows-1252");
    exporter->add_option("KEY", options->key,
                         "key with its full hive name, e.g. HKEY_LOCAL_MACHINE\\Ident "
                         "(default: both hives)");
    exporter->add_option("-o,--output", options->output, "file to write (default: standard output)");
    exporter->add_flag("--regedit4", options->regedit4, "write the narrow REGEDIT4 format");

    return [options, import, &global]() -> int {
        return import->parsed() ? runningImport(global, *options) : runningExport(global, *options);
    };
}

RegisterCommand registration{
    "reg", "import and export registry settings as .reg files; on the running handheld when pelmora run holds it",
    setUp};

}  // namespace

}  // namespace pelmora::cli
