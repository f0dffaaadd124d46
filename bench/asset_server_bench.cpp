// One request for the largest embedded asset (lookup, decompression, sniffing) against a bare
// Brotli decompression of the same bytes: the serving rules should cost little beyond decoding.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/asset_server.hpp"
#include "shell/heap_policy.hpp"

namespace {

constexpr std::string_view kOrigin = "leafdock://localhost";

const leafdock::assets::EmbeddedAsset& largest_asset() {
    const auto table = leafdock::assets::embedded_assets();
    return *std::max_element(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
}

void BM_ServeLargestAsset(benchmark::State& state) {
    const auto& asset = largest_asset();
    const std::string uri = std::string(kOrigin) + std::string(asset.path);
    for (auto _ : state) {
        auto response = leafdock::assets::serve_asset(leafdock::assets::embedded_assets(), uri, kOrigin);
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * asset.size));
    state.SetLabel(std::string(asset.path));
}

void BM_BareBrotliDecompress(benchmark::State& state) {
    const auto& asset = largest_asset();
    std::vector<std::uint8_t> output(asset.size);
    for (auto _ : state) {
        std::size_t size = output.size();
        BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size, output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * asset.size));
}

}  // namespace

BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBrotliDecompress)->Unit(benchmark::kMicrosecond);

// The host's heap policy applies here too, so that both sides decode into reused memory.
int main(int argc, char** argv) {
    leafdock::keep_freed_heap_memory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
