// world.json: whatever the bytes, loading either refuses them with WorldError or gives a world
// that, written back and loaded again, is the same world.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/bluetooth/world.h"

using pelmora::emu::bluetooth::World;
using pelmora::emu::bluetooth::WorldError;

namespace {

const std::filesystem::path& scratchFile() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("pelmora-fuzz-world-" + std::to_string(getpid()) + ".json");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    World world;
    try {
        world = World::load(scratchFile());
    } catch (const WorldError&) {
        return 0;
    }
    world.save(scratchFile());
    const World again = World::load(scratchFile());
    if (again.toJson() != world.toJson()) std::abort();
    return 0;
}
