// Modules: built-in tables, shared objects from \Windows, data files, missing modules and
// exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "emulator/kernel/builtin_modules.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/kernel/modules.h"
#include "platform/kernel.h"
#include "support/temp_handheld.h"

namespace fs = std::filesystem;
using namespace pelmora::emu::kernel;

namespace {

// Loads, looks up and frees modules on a temporary handheld, and checks handles, reference counts,
// last errors and captured debug lines. SetUp registers a small built-in table, while file modules
// are probe libraries copied into the Windows folder just before a test loads them. A probe's
// entry routine prints a line on attach and on detach, so the debug output shows when library code
// ran. Before most calls that must fail, a test plants a marker as last error, to prove that the
// call set its own code.
template <class Function>
Function* as(FARPROC address) {
    // The step through void (*)() keeps the address as it is; GCC's cast warning accepts that type
    // as matching any function pointer. Calling the result is valid only if Function is the
    // export's real signature.
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
}

// Differs from the codes the tests expect, so a failing call that forgets to set the last error is
// caught.
constexpr DWORD canaryError = 0xDEADBEEF;

// The two bodies return different numbers, so a linker that folds identical functions cannot merge
// them. The tests tell the exports apart by address alone.
INT_PTR WINAPI answerSeven() { return 7; }
INT_PTR WINAPI answerEight() { return 8; }

class ModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table is registered before each test, when the device already exists. Ordinals 12
        // and 13 lead to the same function, but 13 has no name to be found by.
        BuiltinModules::instance().add(u"testhw.dll", {
            {"HwSeven", 11, exportOf(&answerSeven)},
            {"HwEight", 12, exportOf(&answerEight)},
            {"", 13, exportOf(&answerEight)},  // by ordinal only
        });
    }

    Modules& modules() { return device.handheld().get<Modules>(); }
    DebugOutput& debug() { return device.handheld().get<DebugOutput>(); }
    fs::path windows() { return device.handheld().root().windowsFolder(); }

    // The target name is joined to the Windows folder as it stands, so "../Other/probe.dll" lands
    // in a sibling folder. That folder must exist first, because copy_file makes no directories.
    void installProbe(const char* built, const char* asName) {
        fs::copy_file(fs::path(PROBE_MODULE_DIR) / built, windows() / asName,
                      fs::copy_options::overwrite_existing);
    }
    void writeFile(const char* name, const std::string& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test loads it.
        std::ofstream(windows() / name, std::ios::binary) << bytes;
    }
    int debugCount(const std::string& line) {
        auto lines = debug().lines();
        // Counts whole lines that are equal. The probe prints "\r\n" after its text, but the
        // captured lines are compared without it.
        return int(std::count(lines.begin(), lines.end(), line));
    }

    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(ModulesTest, BuiltinModuleExportsByNameAndOrdinal) {
    HMODULE module = LoadLibraryW(u"testhw.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddressW(module, u"HwSeven"), exportOf(&answerSeven));
    EXPECT_EQ(GetProcAddressW(module, MAKEINTRESOURCEW(12)), exportOf(&answerEight));
    EXPECT_EQ(GetProcAddressW(module, MAKEINTRESOURCEW(13)), exportOf(&answerEight));

    // Names match exactly, including case and trailing spaces. Ordinal 0 is a null pointer once it
    // is cast to a name, and it too must end in ERROR_PROC_NOT_FOUND.
    const struct {
        const char* what;
        LPCWSTR name;
    } absent[] = {
        {"unknown name", u"HwNine"},
        {"name in another case", u"hwseven"},
        {"name with a trailing space", u"HwSeven "},
        {"empty name", u""},
        {"unknown ordinal", MAKEINTRESOURCEW(14)},
        {"ordinal 0", MAKEINTRESOURCEW(0)},
        {"non-ASCII name", u"Hw\u00e9"},
    };
    for (const auto& c : absent) {
        SCOPED_TRACE(c.what);
        SetLastError(canaryError);
        EXPECT_EQ(GetProcAddressW(module, c.name), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, TheSameModuleUnderAnySpellingIsOneHandleWithAReferenceCount) {
    HMODULE first = LoadLibraryW(u"coredll.dll");
    ASSERT_NE(first, nullptr);
    // Case, folder prefix, slash direction and a left-out ".dll" make no difference to which
    // module is meant.
    for (LPCWSTR spelling : {u"COREDLL.DLL", u"\\Windows\\coredll.dll", u"\\windows\\CoreDll.dll",
                             u"coredll", u"/Windows/coredll.dll"}) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(spelling)));
        EXPECT_EQ(LoadLibraryW(spelling), first);
    }
    // One load at the top plus five spellings in the loop.
    EXPECT_EQ(modules().referenceCount(first), 6u);
    EXPECT_EQ(GetProcAddressW(first, u"GetTickCount"), exportOf(&GetTickCount));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(modules().find(first), nullptr);
    SetLastError(canaryError);
    // The sixth free removed the module, so a seventh finds a dead handle; so does a lookup
    // through it.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(canaryError);
    EXPECT_EQ(GetProcAddressW(first, u"GetTickCount"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ModulesTest, ModulesThatCannotBeLoaded) {
    writeFile("notelf.dll", "MZ\x90\x00 a portable executable, not an ELF object");
    fs::create_directories(windows() / "folder.dll");
    fs::create_directories(device.handheld().root().folder() / "Other");
    // A real, loadable probe, so the rows that point at it can fail only because of the folder and
    // not because of the contents.
    installProbe("probe_module.so", "../Other/probe.dll");
    const struct {
        const char* what;
        LPCWSTR name;
        DWORD error;
    } cases[] = {
        {"no such file", u"nosuch.dll", ERROR_MOD_NOT_FOUND},
        {"empty name", u"", ERROR_MOD_NOT_FOUND},
        {"null name", nullptr, ERROR_INVALID_PARAMETER},
        {"another folder", u"\\Other\\probe.dll", ERROR_MOD_NOT_FOUND},
        {"climbing out of \\Windows", u"\\Windows\\..\\Other\\probe.dll", ERROR_MOD_NOT_FOUND},
        {"built-in name in another folder", u"\\Other\\coredll.dll", ERROR_MOD_NOT_FOUND},
        {"a folder", u"folder.dll", ERROR_MOD_NOT_FOUND},
        {"not an ELF object", u"notelf.dll", ERROR_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(canaryError);
        EXPECT_EQ(LoadLibraryW(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // No failed load may leave a module behind, not even the one that found a file and rejected
    // its format.
    EXPECT_EQ(modules().loadedCount(), 0u);
}

TEST_F(ModulesTest, MissingModuleAndMissingExport) {
    // Set in capitals but loaded and restored in small letters: the name is matched without regard
    // to case.
    modules().setModuleMissing(u"TESTHW.DLL");
    SetLastError(canaryError);
    EXPECT_EQ(LoadLibraryW(u"testhw.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    modules().restoreModule(u"testhw.dll");

    HMODULE module = LoadLibraryW(u"testhw.dll");
    ASSERT_NE(module, nullptr);
    // The module is already loaded here; the switch acts on later lookups through an open handle.
    modules().setExportMissing(u"testhw.dll", "HwSeven");
    // Hiding the name hides its ordinal 11 as well. The casts give both entries one type, which
    // the braced list needs.
    for (LPCWSTR name : {static_cast<LPCWSTR>(u"HwSeven"), static_cast<LPCWSTR>(MAKEINTRESOURCEW(11))}) {
        SetLastError(canaryError);
        EXPECT_EQ(GetProcAddressW(module, name), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_EQ(GetProcAddressW(module, u"HwEight"), exportOf(&answerEight));
    modules().restoreExport(u"testhw.dll", "HwSeven");
    EXPECT_EQ(GetProcAddressW(module, u"HwSeven"), exportOf(&answerSeven));

    // A file module can be made missing too.
    installProbe("probe_module.so", "probe.dll");
    modules().setModuleMissing(u"probe.dll");
    SetLastError(canaryError);
    EXPECT_EQ(LoadLibraryW(u"\\Windows\\Probe.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // The file is present and loadable, so no attach line means it was refused before its entry
    // routine ran.
    EXPECT_EQ(debugCount("probe: attach"), 0);
}

TEST_F(ModulesTest, SharedObjectIsAttachedOnceAndDetachedAtTheLastFree) {
    installProbe("probe_module.so", "Probe.DLL");
    HMODULE module = LoadLibraryW(u"probe.dll");
    ASSERT_NE(module, nullptr);
    // Compares the whole output, so a second attach or any other line would fail too.
    EXPECT_EQ(debug().lines(), std::vector<std::string>{"probe: attach"});

    auto answer = as<DWORD()>(GetProcAddressW(module, u"ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42u);
    auto instance = as<HANDLE()>(GetProcAddressW(module, u"ProbeInstance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), static_cast<HANDLE>(module));  // the entry routine got the handle

    // Only what the library defines itself is its export, not what it links against.
    SetLastError(canaryError);
    // The probe calls NKDbgPrintfW, and a plain dlsym on a library also searches its dependencies.
    // Such a lookup would find the function here.
    EXPECT_EQ(GetProcAddressW(module, u"NKDbgPrintfW"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    SetLastError(canaryError);
    EXPECT_EQ(GetProcAddressW(module, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));

    // A second load adds a reference but does not run the entry routine again. Two frees are then
    // needed, and only the last one detaches.
    EXPECT_EQ(LoadLibraryW(u"\\WINDOWS\\PROBE.DLL"), module);
    EXPECT_EQ(debugCount("probe: attach"), 1);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(debugCount("probe: detach"), 0);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(debug().lines(), (std::vector<std::string>{"probe: attach", "probe: detach"}));
    EXPECT_EQ(modules().loadedCount(), 0u);
}

TEST_F(ModulesTest, EntryRoutineThatRefusesFailsTheLoad) {
    installProbe("probe_module_refusing.so", "refusing.dll");
    SetLastError(canaryError);
    EXPECT_EQ(LoadLibraryW(u"refusing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    // It hears of the detach before it goes, and nothing stays loaded.
    EXPECT_EQ(debug().lines(), (std::vector<std::string>{"probe: attach", "probe: detach"}));
    EXPECT_EQ(modules().loadedCount(), 0u);
}

TEST_F(ModulesTest, LibraryWithoutEntryRoutineLoads) {
    installProbe("probe_module_plain.so", "plain.dll");
    HMODULE module = LoadLibraryW(u"plain.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddressW(module, u"ProbeAnswer"), nullptr);
    // This build has no entry routine to call, and its absence neither stops the load nor hides
    // the other exports.
    EXPECT_EQ(GetProcAddressW(module, u"DllMain"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, ShutdownUnloadsEveryModule) {
    installProbe("probe_module.so", "probe.dll");
    HMODULE module = LoadLibraryW(u"probe.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_NE(LoadLibraryW(u"coredll.dll"), nullptr);
    // Neither module has been freed, so shutdown itself must drop the references and run the
    // probe's detach once.
    device.handheld().shutdown();
    EXPECT_EQ(debugCount("probe: detach"), 1);
    EXPECT_EQ(modules().loadedCount(), 0u);
    device.handheld().boot();
    SetLastError(canaryError);
    // The old handle must be tried before the library is loaded again, while nothing is loaded in
    // the new power cycle.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    HMODULE again = LoadLibraryW(u"probe.dll");
    EXPECT_NE(again, nullptr);
    EXPECT_NE(again, module);  // a handle of an earlier power cycle never comes back
}

// A module with no code: both lookups give null, which the caller sees as ERROR_PROC_NOT_FOUND.
// The inherited constructors take the name and file that a loader is given.
class ResourceModule : public Module {
public:
    using Module::Module;
    FARPROC procedure(std::string_view) const override { return nullptr; }
    FARPROC procedureByOrdinal(WORD) const override { return nullptr; }
    bool isDataFile() const override { return true; }
};

TEST_F(ModulesTest, DataFilesGoThroughTheRegisteredLoader) {
    writeFile("Strings.dll", "RSRC resources");
    writeFile("other.dat", "something else");
    installProbe("probe_module.so", "probe.dll");

    SetLastError(canaryError);
    // Has to come before the loader is added below: the same file is a bad format until something
    // recognises it.
    EXPECT_EQ(LoadLibraryExW(u"Strings.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));

    // A loader returns null for a file that is not its own. This one wants the first four bytes to
    // be "RSRC", and a file shorter than that fails the read and is turned down as well.
    DataFileLoaders::add([](const fs::path& file, const std::u16string& name) -> std::shared_ptr<Module> {
        std::ifstream in(file, std::ios::binary);
        char magic[4] = {};
        if (!in.read(magic, 4) || std::string(magic, 4) != "RSRC") return nullptr;
        return std::make_shared<ResourceModule>(name, file);
    });
    HMODULE strings = LoadLibraryExW(u"strings.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(strings, nullptr);
    auto module = std::dynamic_pointer_cast<ResourceModule>(modules().find(strings));
    ASSERT_NE(module, nullptr);
    // The module was asked for as "strings.DLL" but reports the name as it is spelled on disk.
    EXPECT_EQ(module->fileName(), u"Strings.dll");
    EXPECT_EQ(module->file(), windows() / "Strings.dll");
    EXPECT_EQ(LoadLibraryExW(u"\\Windows\\Strings.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), strings);
    SetLastError(canaryError);
    EXPECT_EQ(GetProcAddressW(strings, u"Anything"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));

    // A file no loader takes is still refused.
    SetLastError(canaryError);
    EXPECT_EQ(LoadLibraryExW(u"other.dat", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));

    // An ELF library loaded as data runs no code.
    HMODULE probeData = LoadLibraryExW(u"probe.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(probeData, nullptr);
    EXPECT_TRUE(modules().find(probeData)->isDataFile());
    EXPECT_EQ(debugCount("probe: attach"), 0);
    // ProbeAnswer exists in the file, but a data load does not hand out code addresses.
    EXPECT_EQ(GetProcAddressW(probeData, u"ProbeAnswer"), nullptr);

    SetLastError(canaryError);
    // The second argument is reserved and must be null. The call is refused although the module it
    // names is already loaded.
    EXPECT_EQ(LoadLibraryExW(u"Strings.dll", reinterpret_cast<HANDLE>(4), LOAD_LIBRARY_AS_DATAFILE),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(ModulesTest, DataFileLoadOfALoadedLibraryGivesItsHandle) {
    installProbe("probe_module.so", "probe.dll");
    HMODULE code = LoadLibraryW(u"probe.dll");
    ASSERT_NE(code, nullptr);
    // The data load joins the running library and counts as its second reference; it does not make
    // a separate data module.
    EXPECT_EQ(LoadLibraryExW(u"probe.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), code);
    EXPECT_EQ(modules().referenceCount(code), 2u);
}

}  // namespace
