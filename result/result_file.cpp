// The result file's layout, streamed from the top limb down through a large write buffer.
#include "result/result_file.h"

#include <cassert>
#include <charconv>
#include <cstring>

#include "timing/formats.h"

namespace {

// Small enough to stay in the second-level cache, with few pages to fault in at the first touch;
// the biggest result file (16.7 MB) still goes out in some 70 writes. tristep 1,000,000!'s digits
// (bench/engine, to /dev/null) 1.8-1.9 ms against 2.4-2.5 with 2 MB; 64 and 128 KB as 256.
constexpr std::size_t WriteBufferBytes = std::size_t{256} << 10;
char writeBuffer[WriteBufferBytes];

constexpr std::int32_t DigitsPerLine = 50;
constexpr std::int32_t DigitsPerGroup = 10;
constexpr std::int32_t DigitsPerBlock = 1000;
constexpr std::int32_t FullLineBytes = DigitsPerLine + DigitsPerLine / DigitsPerGroup - 1;  // 54
constexpr std::size_t HeaderWidth = 54;
// A full line with " ; " and its count (up to 8 digits), its end and the empty line after it.
constexpr std::size_t LineRoom = FullLineBytes + 3 + 8 + 4;

void writeBuffered(LineWriter& writer, const char* data, std::size_t size) {
    if (writer.failed) return;
    if (writer.used + size > writer.capacity) {
        if (!flushLineWriter(writer)) return;
        if (size > writer.capacity) {
            // Larger than the whole buffer: no point in copying it first.
            if (!platform::writeOutputFile(writer.file, data, size)) writer.failed = true;
            return;
        }
    }
    std::memcpy(writer.buffer + writer.used, data, size);
    writer.used += size;
}

// Digits pending between the limbs and the line: fewer than 50 before a batch of limbs comes in
// (58 digit by digit). The room behind them lets the rare move back to the front be one copy of
// fixed size.
struct DigitQueue {
    static constexpr std::int32_t Room = 1024;
    static constexpr std::int32_t MoveBytes = 64;  // more than the digits it holds before it takes more
    char digit[Room];
    std::int32_t head = 0;
    std::int32_t tail = 0;
    std::int32_t size() const { return tail - head; }
};

// "0000" to "9999", made at compile time: a limb becomes one digit and two lookups.
struct FourDigitTable {
    char text[4 * 10000];
};
constexpr FourDigitTable makeFourDigitTable() {
    FourDigitTable table{};
    for (int i = 0; i < 10000; ++i) {
        table.text[4 * i] = static_cast<char>('0' + i / 1000);
        table.text[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
        table.text[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
        table.text[4 * i + 3] = static_cast<char>('0' + i % 10);
    }
    return table;
}
constexpr FourDigitTable FourDigits = makeFourDigitTable();

// Writes a limb as exactly nine digits, leading zeros included; inlined, it runs once per limb.
[[gnu::always_inline]] inline void writeNineDigits(char* at, Limb value) {
    const Limb high = value / 10000;  // the first five digits
    const Limb low = value % 10000;
    at[0] = static_cast<char>('0' + high / 10000);
    std::memcpy(at + 1, FourDigits.text + 4 * (high % 10000), 4);
    std::memcpy(at + 5, FourDigits.text + 4 * low, 4);
}

// Moves the digits pending to the front when fewer than bytes are free behind them.
void makeRoom(DigitQueue& queue, std::int32_t bytes) {
    if (queue.tail + bytes > DigitQueue::Room) {
        // head is then beyond MoveBytes, so the copy cannot overlap and stays inside the room.
        std::memcpy(queue.digit, queue.digit + queue.head, DigitQueue::MoveBytes);
        queue.tail -= queue.head;
        queue.head = 0;
    }
}

// Appends a limb's nine digits.
[[gnu::always_inline]] inline void pushNineDigits(DigitQueue& queue, Limb value) {
    makeRoom(queue, 9 + DigitQueue::MoveBytes);
    writeNineDigits(queue.digit + queue.tail, value);
    queue.tail += 9;
}

// Appends the digits of BatchLimbs limbs from limb[next] down (or of all that are left): the full
// lines then read digits written some lines before, from the cache, not each group straight from
// the few small stores that have just written it, which costs a stall a group.
constexpr std::int32_t BatchLimbs = 48;
void pushBatch(DigitQueue& queue, const Limb* limb, std::int32_t& next) {
    makeRoom(queue, 9 * BatchLimbs);
    const std::int32_t count = next + 1 < BatchLimbs ? next + 1 : BatchLimbs;
    char* const at = queue.digit + queue.tail;
    for (std::int32_t i = 0; i < count; ++i) writeNineDigits(at + 9 * i, limb[next - i]);
    queue.tail += 9 * count;
    next -= count;
}

// Appends the top limb in decimal without leading zeros (the queue is empty then).
void pushTopLimb(DigitQueue& queue, Limb value) {
    char text[10];
    int length = 0;
    do {
        text[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0) queue.digit[queue.tail++] = text[--length];
}

// One line of the digit block: at most 54 bytes of digits and spaces and " ; " + a count of up to 8 digits.
struct DigitLine {
    char text[80];
    std::int32_t length = 0;
};

void moveDigits(DigitQueue& queue, DigitLine& line, std::int32_t count) {
    if (count > queue.size()) count = queue.size();
    std::memcpy(line.text + line.length, queue.digit + queue.head, static_cast<std::size_t>(count));
    line.length += count;
    queue.head += count;
}

// The end of a block's last line at to: " ; " and the count of the digits from its start on (up to
// 8 digits); past it.
char* putCount(char* to, std::int32_t count) {
    std::memcpy(to, " ; ", 3);
    const std::to_chars_result written = std::to_chars(to + 3, to + 3 + 8, count);
    assert(written.ec == std::errc{});
    return written.ptr;
}

void appendCount(DigitLine& line, std::int32_t count) {
    line.length = static_cast<std::int32_t>(putCount(line.text + line.length, count) - line.text);
}

}  // namespace

void startLineWriter(LineWriter& writer, platform::OutputFile* file) {
    writer.file = file;
    writer.buffer = writeBuffer;
    writer.capacity = WriteBufferBytes;
    writer.used = 0;
    writer.failed = false;
}

void writeLine(LineWriter& writer, std::string_view text) {
    if (writer.failed) return;
    if (writer.used + text.size() + 2 <= writer.capacity) {
        // The common case: a short line that fits; copied with its line end in one go.
        char* at = writer.buffer + writer.used;
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\r';
        at[text.size() + 1] = '\n';
        writer.used += text.size() + 2;
        return;
    }
    writeBuffered(writer, text.data(), text.size());
    writeBuffered(writer, "\r\n", 2);
}

bool flushLineWriter(LineWriter& writer) {
    if (writer.failed) return false;
    if (writer.used > 0 && !platform::writeOutputFile(writer.file, writer.buffer, writer.used)) {
        writer.failed = true;
    }
    writer.used = 0;
    return !writer.failed;
}

void writeResultBody(LineWriter& writer, std::int32_t n, const LimbArray& number, RunClocks& clocks) {
    readFormatStart(clocks);
    const std::int32_t digits = exactDigitCount(number);

    std::string header = std::to_string(n) + "! ";
    if (header.size() < HeaderWidth) header.append(HeaderWidth - header.size(), '-');
    writeLine(writer, header);

    // The first line's digits stand in the columns they would have at the right end of a full line.
    DigitLine line;
    const std::int32_t missing = (DigitsPerLine - digits % DigitsPerLine) % DigitsPerLine;
    const std::int32_t indent = missing == 0 ? 0 : missing + (missing - 1) / DigitsPerGroup;
    std::memset(line.text, ' ', static_cast<std::size_t>(indent));
    line.length = indent;

    DigitQueue queue;
    std::int32_t next = number.topIndex;  // the next limb to convert
    pushTopLimb(queue, number.limb[next--]);
    while (queue.size() < DigitsPerLine && next >= 0) pushNineDigits(queue, number.limb[next--]);

    std::int32_t remaining = digits;  // digits not yet placed on a line
    moveDigits(queue, line, remaining % DigitsPerGroup);
    remaining -= remaining % DigitsPerGroup;

    while (remaining > 0) {
        if (remaining % DigitsPerLine == 0) {
            const bool blockEnds = remaining % DigitsPerBlock == 0;
            if (blockEnds) appendCount(line, remaining);
            writeLine(writer, std::string_view(line.text, static_cast<std::size_t>(line.length)));
            if (blockEnds) writeLine(writer, "");
            // Every later line is full: its five groups go on at once, the queue taking a batch of
            // limbs whenever it holds less than a line; all but the last line straight into the
            // write buffer, with their ends.
            while (true) {
                if (queue.size() < DigitsPerLine && next >= 0) pushBatch(queue, number.limb, next);
                remaining -= DigitsPerLine;
                char* to = line.text;
                if (remaining > 0) {
                    if (writer.used + LineRoom > writer.capacity) flushLineWriter(writer);
                    if (!writer.failed) to = writer.buffer + writer.used;
                }
                char* const start = to;
                for (std::int32_t group = 0; group < DigitsPerLine / DigitsPerGroup; ++group) {
                    std::memcpy(to, queue.digit + queue.head, DigitsPerGroup);
                    to[DigitsPerGroup] = ' ';
                    to += DigitsPerGroup + 1;
                    queue.head += DigitsPerGroup;
                }
                to = start + FullLineBytes;
                if (remaining == 0) break;
                if (remaining % DigitsPerBlock == 0) {
                    to = putCount(to, remaining);
                    std::memcpy(to, "\r\n", 2);
                    to += 2;
                }
                std::memcpy(to, "\r\n", 2);
                if (!writer.failed) writer.used = static_cast<std::size_t>(to + 2 - writer.buffer);
            }
            line.length = FullLineBytes;
            continue;
        }
        line.text[line.length++] = ' ';  // the group separator within the first line
        while (queue.size() < DigitsPerGroup && next >= 0) pushNineDigits(queue, number.limb[next--]);
        moveDigits(queue, line, DigitsPerGroup);
        remaining -= DigitsPerGroup;
    }
    writeLine(writer, std::string_view(line.text, static_cast<std::size_t>(line.length)));

    readFormatEnd(clocks);
    writeLine(writer, "");
}

void writeResultTrailer(LineWriter& writer, std::int32_t n, const LimbArray& number, const RunClocks& clocks,
                        std::string_view timeLines) {
    writeLine(writer, "概算桁数 = " + std::to_string(estimateDigits(n)) + " 桁");
    writeLine(writer, "実際桁数 = " + std::to_string(exactDigitCount(number)) + " 桁");
    writeLine(writer, "作業領域 = " + std::to_string(workAreaBytes(n)) + " bytes");
    writeLine(writer, "開始時刻 = " + formatTimestamp(clocks.startSeconds));
    writeLine(writer, "終了時刻 = " + formatTimestamp(clocks.endSeconds));
    // The block ends with its own CR LF; the one added here makes the empty line after it.
    writeLine(writer, timeLines);
    writeLine(writer, formatTimeLine(clocks));
}
