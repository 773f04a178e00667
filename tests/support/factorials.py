"""n! from Python's own integers: its digits, their count, and the value as the summary line shows it."""
import math
import sys

if hasattr(sys, 'set_int_max_str_digits'):
    sys.set_int_max_str_digits(0)  # n! of the larger runs has far more than the default 4300 digits


def factorial_digits(n):
    return str(math.factorial(n))


def digit_count(n):
    """The number of digits of n! without its decimal text (slow for large n): from the binary size,
    corrected by comparisons."""
    f = math.factorial(n)
    d = max(1, int((f.bit_length() - 1) * math.log10(2)))
    while 10 ** d <= f:
        d += 1
    return d


def summary_value(n):
    """n! whole up to 43 digits, else 24 significant digits rounded half up, as "d.ddd x 10^e"."""
    value = math.factorial(n)
    count = digit_count(n)
    if count <= 43:
        return str(value)
    unit = 10 ** (count - 24)
    kept, rest = divmod(value, unit)
    kept += 2 * rest >= unit
    exponent = count - 1 + (len(str(kept)) > 24)
    digits = str(kept)[:24]
    return '%s.%s x 10^%d' % (digits[0], digits[1:], exponent)
