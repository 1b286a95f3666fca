// Our SDP parser objects against BlueZ's libbluetooth on the same bytes: a phone's answer of
// four records split into records, as a service search does. Prints the ratio against the goal
// of being no slower.
#include <benchmark/benchmark.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <vector>

#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/bluetooth/world.h"
#include "emulator/com/com_object.h"
#include "emulator/bluetooth/sdp/sdp_stream_object.h"
#include "ratio_reporter.h"

namespace {

using namespace pelmora::emu;

std::vector<BYTE> typicalAnswer() {
    for (const auto& device : bluetooth::World::defaultWorld().devices)
        if (device.name == "Phone") return bluetooth::sdpResponseFor(device);
    return {};
}
std::vector<BYTE> answer = typicalAnswer();

// What the applet's parse does: make the stream, check it, count and retrieve the records,
// then give everything back.
void OurParse(benchmark::State& state) {
    for (auto _ : state) {
        auto* stream = com::makeComObject<sdp::SdpStream>();
        const auto size = ULONG(answer.size());
        ULONG count = 0;
        stream->Validate(answer.data(), size, nullptr);
        stream->VerifySequenceOf(answer.data(), size, SDP_TYPE_SEQUENCE, nullptr, &count);
        ISdpRecord* records[8] = {};
        stream->RetrieveRecords(answer.data(), size, records, &count);
        benchmark::DoNotOptimize(records[count - 1]);
        for (ULONG i = 0; i < count; ++i) records[i]->Release();
        stream->Release();
    }
}
BENCHMARK(OurParse)->Name("SdpStream parse");

// What a BlueZ client does with the same answer: the outer sequence, then one record each.
void BluezParse(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t type = 0;
        int length = 0;
        const int size = int(answer.size());
        int scanned = sdp_extract_seqtype(answer.data(), size, &type, &length);
        sdp_record_t* records[8] = {};
        int count = 0;
        while (scanned < size && count < 8) {
            int recordBytes = 0;
            records[count] = sdp_extract_pdu(answer.data() + scanned, size - scanned, &recordBytes);
            if (!records[count] || recordBytes == 0) break;
            scanned += recordBytes;
            ++count;
        }
        benchmark::DoNotOptimize(records[count - 1]);
        for (int i = 0; i < count; ++i) sdp_record_free(records[i]);
    }
}
BENCHMARK(BluezParse)->Name("libbluetooth parse");

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoal("SdpStream parse", "libbluetooth parse", 1.0, " (a phone's four records)");
    benchmark::Shutdown();
    return 0;
}
