// The result file's layout: header, digits in numbered blocks, statistics; through a buffered line writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/limbs.h"
#include "platform/platform.h"
#include "timing/clocks.h"

// Buffers lines (each followed by CR LF) for the one open result file; remembers the first failure.
// The buffer is the program's one write buffer, set aside when the program is loaded, so that
// saving never needs memory that may be gone after the passes.
struct LineWriter {
    platform::OutputFile* file = nullptr;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;  // bytes of buffer waiting to be written
    bool failed = false;
};
void startLineWriter(LineWriter& writer, platform::OutputFile* file);
void writeLine(LineWriter& writer, std::string_view text);
// Hands what is still buffered to the file; false when any write has failed.
bool flushLineWriter(LineWriter& writer);

// Header line, digit block and the empty line after it; reads the formatting counter around them.
void writeResultBody(LineWriter& writer, std::int32_t n, const LimbArray& number, RunClocks& clocks);
// Estimate, digit count, work area, timestamps, the time lines block and the formatting time.
void writeResultTrailer(LineWriter& writer, std::int32_t n, const LimbArray& number, const RunClocks& clocks,
                        std::string_view timeLines);
