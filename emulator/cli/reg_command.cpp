// `pelmora reg import FILE` and `pelmora reg export [KEY] [-o FILE] [--regedit4]`: registry
// settings in and out of the handheld as .reg files. The handheld is opened, not booted.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "command.h"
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

// The file is read and checked before the handheld is opened, so that a file that cannot be
// imported leaves no new root behind.
int importFile(const RegOptions& options, const GlobalOptions& global) {
    try {
        const RegDocument document = readRegFile(options.importFile);
        emu::Handheld handheld(global.rootFolder());
        importRegDocument(document, options.importFile);
    } catch (const RegImportError& error) {
        return fail(error.what());
    }
    return 0;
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

int exportKeys(const RegOptions& options) {
    std::string bytes;
    const RegFormat format = options.regedit4 ? RegFormat::regedit4 : RegFormat::unicode5;
    try {
        RegDocument document;
        if (options.key.empty()) {
            document = readWholeRegistry();
        } else {
            const auto key = emu::decodeUtf8(options.key);
            if (key.firstInvalid) return fail("the key is not valid UTF-8 text");
            KeyPath path;
            try {
                path = parseKeyPath(key.text);
            } catch (const std::invalid_argument& error) {
                return fail(emu::excerpt(options.key) + ": " + error.what());
            }
            document = readFromRegistry(path);
        }
        bytes = writeRegFile(document, format);
    } catch (const RegExportError& error) {
        return fail(error.what());
    }
    if (!writeOut(bytes, format, options.output))
        return fail((options.output.empty() ? std::string("standard output") : options.output) +
                    ": cannot be written");
    return 0;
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
        if (import->parsed()) return importFile(*options, global);
        emu::Handheld handheld(global.rootFolder());
        return exportKeys(*options);
    };
}

RegisterCommand registration{"reg", "import and export registry settings as .reg files", setUp};

}  // namespace

}  // namespace pelmora::cli
