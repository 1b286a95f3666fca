// PE resource libraries loaded with LOAD_LIBRARY_AS_DATAFILE: the module loader hands every
// data file to this loader first; a file that begins as a PE image is read here and its
// resources become those of the module's handle.
#include <fstream>

#include "kernel/modules.h"
#include "kernel/platform_call.h"
#include "resource_modules.h"

namespace pelmora::emu::resources {

namespace {

class PeDataFileModule : public kernel::Module {
public:
    PeDataFileModule(std::u16string fileName, std::filesystem::path file,
                     std::shared_ptr<const ResourceSet> resources)
        : Module(std::move(fileName), std::move(file)), resources_(std::move(resources)) {}
    FARPROC procedure(std::string_view) const override { return nullptr; }
    FARPROC procedureByOrdinal(WORD) const override { return nullptr; }
    bool isDataFile() const override { return true; }
    bool attach(HMODULE handle) override {
        Handheld::current().get<ResourceModules>().attach(handle, resources_);
        return true;
    }
    void detach(HMODULE handle) override {
        if (Handheld* handheld = Handheld::currentOrNull()) handheld->get<ResourceModules>().detach(handle);
    }

private:
    std::shared_ptr<const ResourceSet> resources_;
};

bool startsAsPeImage(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

kernel::RegisterDataFileLoader registration{
    [](const std::filesystem::path& file, const std::u16string& fileName) -> std::shared_ptr<kernel::Module> {
        if (!startsAsPeImage(file)) return nullptr;
        try {
            return std::make_shared<PeDataFileModule>(fileName, file, ResourceModules::readDataFile(file));
        } catch (const MalformedResource&) {
            throw kernel::PlatformError(ERROR_BAD_FORMAT);
        }
    }};

}  // namespace

}  // namespace pelmora::emu::resources
