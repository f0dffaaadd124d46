// The folder scan against a bare readdir + stat loop over the same folder of 10,000 entries.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/file_system.hpp"
#include "commands/folder_scan.hpp"
#include "support/temp_folder.hpp"

namespace {

constexpr int kEntries = 10000;

// Mostly PDFs, so that the scan has to query almost every entry, with some other names mixed in.
// Removed again when the benchmarks end.
const std::string& folder() {
    static const leafdock::testing::TempFolder made;
    static const bool filled = [] {
        for (int i = 0; i < kEntries; ++i) {
            leafdock::testing::write_text(made / ("document-" + std::to_string(i) + (i % 10 == 0 ? ".txt" : ".pdf")),
                                          "%PDF");
        }
        return true;
    }();
    static_cast<void>(filled);
    return made.path();
}

void BareReaddirStat(benchmark::State& state) {
    for (auto _ : state) {
        DIR* dir = opendir(folder().c_str());
        std::size_t regular = 0;
        while (const dirent* entry = readdir(dir)) {
            struct stat info {};
            std::string path = folder() + "/" + entry->d_name;
            if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                ++regular;
            }
        }
        closedir(dir);
        benchmark::DoNotOptimize(regular);
    }
}

void ScanPdfFolder(benchmark::State& state) {
    for (auto _ : state) {
        auto files = leafdock::commands::scan_pdf_folder(folder());
        benchmark::DoNotOptimize(files);
    }
}

// Interleaved, so that both see the same state of the machine.
BENCHMARK(BareReaddirStat)->Repetitions(5);
BENCHMARK(ScanPdfFolder)->Repetitions(5);

void ReplaceFile100MB(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(std::size_t{100} * 1024 * 1024, 0x25);
    const leafdock::testing::TempFolder folder;
    const std::string path = folder / "replace.pdf";
    for (auto _ : state) {
        auto done = leafdock::commands::fs::replace_file(path, bytes);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(ReplaceFile100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
