// Times the writing of n!'s result file (default 2500000!, 16.7 MB): layout, writes, fsync and the
// rename that puts the new file in place of the old one.
//
// usage: file_bench [n] [folder] [repetitions]
// The number comes from GMP, so the figure does not depend on the engine's speed. Besides the
// real file it writes the same bytes to /dev/null, which leaves formatting and the write calls, and
// as many ready-made bytes to a second file, which is what the disk alone allows.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/limbs.h"
#include "platform/platform.h"
#include "result/result_file.h"
#include "tests/support/gmp_digits.h"
#include "tests/support/limbs.h"
#include "timing/formats.h"

namespace {

// Processor time of this thread: on a busy machine it shows what the wall clock hides.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = -1;
    double processor = -1;
};

// The times of one whole file; wall < 0 when it could not be written.
Timing writeOnce(const std::string& path, std::int32_t n, const LimbArray& number, RunClocks& clocks,
                 const std::string& timeLines) {
    const auto start = std::chrono::steady_clock::now();
    const double startProcessor = threadSeconds();
    platform::OutputFile* file = platform::createOutputFile({path, path});
    if (file == nullptr) return {};
    LineWriter writer;
    startLineWriter(writer, file);
    writeResultBody(writer, n, number, clocks);
    writeResultTrailer(writer, n, number, clocks, timeLines);
    if (!flushLineWriter(writer)) {
        platform::abandonOutputFile(file);
        return {};
    }
    if (!platform::finishOutputFile(file)) return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            threadSeconds() - startProcessor};
}

// The same number of bytes, already formatted, written, synced and put in place: what the disk
// alone allows.
Timing writeRaw(const std::string& path, std::size_t bytes) {
    const std::vector<char> block(std::size_t{2} << 20, '7');
    const auto start = std::chrono::steady_clock::now();
    const double startProcessor = threadSeconds();
    platform::OutputFile* file = platform::createOutputFile({path, path});
    if (file == nullptr) return {};
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t size = std::min(left, block.size());
        if (!platform::writeOutputFile(file, block.data(), size)) {
            platform::abandonOutputFile(file);
            return {};
        }
        left -= size;
    }
    if (!platform::finishOutputFile(file)) return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            threadSeconds() - startProcessor};
}

void report(const char* what, const std::vector<Timing>& timings, double bytes) {
    std::vector<double> wall, processor;
    for (const Timing& t : timings) {
        wall.push_back(t.wall);
        processor.push_back(t.processor);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(processor.begin(), processor.end());
    const double best = wall.front(), median = wall[wall.size() / 2], cpu = processor[processor.size() / 2];
    std::printf("%-26s wall best %6.2f ms (%4.2f GB/s), median %6.2f ms (%4.2f GB/s); cpu median %6.2f ms\n", what,
                best * 1e3, bytes / best / 1e9, median * 1e3, bytes / median / 1e9, cpu * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    const std::int32_t n = argc > 1 ? std::atoi(argv[1]) : 2500000;
    const std::string folder = argc > 2 ? argv[2] : ".";
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 7;
    if (n < 1 || repetitions < 1) {
        std::fprintf(stderr, "usage: %s [n] [folder] [repetitions]\n", argv[0]);
        return 2;
    }

    std::printf("building %d! with GMP ...\n", n);
    const Number held = numberOf(factorialDigits(static_cast<unsigned long>(n)), lastIndexFor(n));
    const LimbArray& number = held.a;

    RunClocks clocks;
    const std::string timeLines = runTimeLines(clocks);
    const std::string path = folder + "/" + std::to_string(n) + ".txt";

    if (writeOnce(path, n, number, clocks, timeLines).wall < 0) {
        std::fprintf(stderr, "writing %s failed\n", path.c_str());
        return 1;
    }
    std::FILE* written = std::fopen(path.c_str(), "rb");
    std::fseek(written, 0, SEEK_END);
    const double bytes = static_cast<double>(std::ftell(written));
    std::fclose(written);

    // Interleaved, so that a busy moment of the machine touches all three alike.
    std::vector<Timing> toFile, toNull, raw;
    const std::string rawPath = path + ".raw";
    for (int i = 0; i < repetitions; ++i) {
        toFile.push_back(writeOnce(path, n, number, clocks, timeLines));
        toNull.push_back(writeOnce("/dev/null", n, number, clocks, timeLines));
        raw.push_back(writeRaw(rawPath, static_cast<std::size_t>(bytes)));
        if (toFile.back().wall < 0 || toNull.back().wall < 0 || raw.back().wall < 0) {
            std::fprintf(stderr, "a write failed\n");
            return 1;
        }
    }
    std::remove(path.c_str());
    std::remove(rawPath.c_str());

    std::printf("%d!: %d digits, %.0f bytes, %d repetitions\n", n, exactDigitCount(number), bytes, repetitions);
    report("file (format+write+sync+put)", toFile, bytes);
    report("/dev/null (format+write)", toNull, bytes);
    report("same bytes, write+sync+put", raw, bytes);
    return 0;
}
