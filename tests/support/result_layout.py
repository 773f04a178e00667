"""The result file laid out anew from Python's n!: the header and digit block byte for byte, the
statistics lines after them by their shape."""
import re

from factorials import digit_count, factorial_digits
from timing_texts import BY_COUNTER, FORMAT_LABEL, TIMESTAMP, time_line_patterns


def body_lines(n):
    """The header and the digit block: lines of 50 digits in groups of ten counted from the units
    digit, the first one right-aligned (or empty), and a marker and an empty line after every line
    that leaves a positive multiple of 1000 digits to follow."""
    digits = factorial_digits(n)
    lines = [('%d! ' % n).ljust(54, '-')]
    first = len(digits) % 50
    following = len(digits)
    for chunk in [digits[:first]] + [digits[i:i + 50] for i in range(first, len(digits), 50)]:
        following -= len(chunk)
        line = ' '.join(chunk.rjust(50)[i:i + 10] for i in range(0, 50, 10)) if chunk else ''
        lines += [line + ' ; %d' % following, ''] if following and following % 1000 == 0 else [line]
    return lines


def expected_body(n):
    """The file's first bytes: the header and digit block, then the empty line after them."""
    return ('\r\n'.join(body_lines(n)) + '\r\n\r\n').encode('ascii')


# Lines 4 to 14 and the nothing after the last CR LF, for a run with a performance counter.
TRAILER = ([r'概算桁数 = (\d+) 桁', r'実際桁数 = (\d+) 桁', r'作業領域 = (\d+) bytes',
            '開始時刻 = ' + TIMESTAMP, '終了時刻 = ' + TIMESTAMP]
           + time_line_patterns() + ['', re.escape(FORMAT_LABEL) + BY_COUNTER, ''])


class ResultFileChecks:
    """Checks of result files for a unittest.TestCase."""

    def assert_result_file(self, path, n):
        """The file at path holds n!'s body byte for byte and a trailer of the right shape; returns
        the trailer's lines."""
        with open(path, 'rb') as f:
            data = f.read()
        body = expected_body(n)
        if data[:len(body)] != body:
            at = next((i for i, (a, b) in enumerate(zip(data, body)) if a != b), min(len(data), len(body)))
            self.fail('%s differs from the layout of %d! at byte %d of %d: %r, expected %r' % (
                path, n, at, len(body), data[at:at + 60], body[at:at + 60]))
        trailer = data[len(body):].decode('cp932').split('\r\n')
        self.assert_trailer(trailer, digit_count(n))
        return trailer

    def assert_trailer(self, trailer, digits):
        """The statistics lines (split at CR LF) of a file of n! with the given number of digits."""
        self.assertEqual(len(trailer), len(TRAILER), trailer)
        for line, pattern in zip(trailer, TRAILER):
            self.assertRegex(line, '^' + pattern + '$')
        self.assertEqual(trailer[1], '実際桁数 = %d 桁' % digits)
        estimate = int(re.match(TRAILER[0], trailer[0]).group(1))
        self.assertEqual(trailer[2], '作業領域 = %d bytes' % (4 * (estimate // 9 + 12)))
