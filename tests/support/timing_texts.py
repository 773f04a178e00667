"""The elapsed-time and timestamp texts made anew from clock readings, and the shapes they have."""
import datetime
import re
from fractions import Fraction

# Shapes, for texts made from readings the test does not know.
DAYS = r'(\d+days?\+)?'
CLOCK = r'\d\d:\d\d:\d\d'
BY_DATE = DAYS + CLOCK
BY_MILLISECONDS = BY_DATE + r'\.\d{3}'
BY_COUNTER = BY_DATE + r'\.\d{3,}'
TIMESTAMP = r'\d\d/\d\d/\d\d\((SU|MO|TU|WE|TH|FR|SA)\) ' + CLOCK

# The four time lines, each a label, an elapsed text and a suffix: by date, by local time, by tick
# count, by performance counter. The formatting-time line has a label alone.
TIME_LINES = (('所要時間 = ', ' (by Date)'), ('ＬＴ時間 = ', ' (by LocalTime)'),
              ('ＥＭ時間 = ', ' (by ElapsedMilliseconds)'), ('ＱＰ時間 = ', ' (by QueryPerformance)'))
TIME_LABELS = tuple(label for label, _ in TIME_LINES)
TIME_LINE_SHAPES = (BY_DATE, BY_MILLISECONDS, BY_MILLISECONDS, BY_COUNTER)
FORMAT_LABEL = '整形出力 = '


def time_lines(by_date_text, by_local_time_text, by_ticks_text, by_counter_text):
    texts = (by_date_text, by_local_time_text, by_ticks_text, by_counter_text)
    return [label + text + suffix for (label, suffix), text in zip(TIME_LINES, texts)]


def time_line_patterns():
    """Regular expressions for the four time lines with the counter's text present."""
    return [re.escape(label) + shape + re.escape(suffix) for (label, suffix), shape in zip(TIME_LINES, TIME_LINE_SHAPES)]


def prefix(days):
    return '' if days == 0 else '%d%s+' % (days, 'days' if days > 1 else 'day')


def clock(v):
    return '%02d:%02d:%02d' % (v // 3600, v // 60 % 60, v % 60)


def seconds_of(dt):
    """A local date and time as whole seconds since 1970, read as if it were UTC."""
    return int((dt.replace(microsecond=0) - datetime.datetime(1970, 1, 1)).total_seconds())


def by_date(start, end):
    d = (end - start) % 2 ** 32
    return prefix(d // 86400) + clock(d % 86400)


def by_local_time(start, end):
    s = (seconds_of(end) - seconds_of(start)) % 2 ** 32
    m = end.microsecond // 1000 - start.microsecond // 1000
    if m < 0:
        m, s = m + 1000, (s - 1) % 2 ** 32
    return prefix(s // 86400) + clock(s % 86400) + '.%03d' % m


def by_ticks(start, end):
    d = (end - start) % 2 ** 32
    return prefix(d // 86400000) + clock(d // 1000 % 86400) + '.%03d' % (d % 1000)


def by_counter(start, end, f):
    if f is None:
        return ''
    d = (end - start) % 2 ** 64
    places = max(3, len(str(f)))
    fraction = Fraction(d % f, f)
    # places + 1 truncated digits, then half up on the last one.
    digits = (int(fraction * 10 ** (places + 1)) + 5) // 10
    return prefix(d // f // 86400) + clock(d // f % 86400) + '.' + str(digits).zfill(places)


def timestamp(dt):
    return dt.strftime('%y/%m/%d(') + ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'][dt.weekday()] + dt.strftime(') %H:%M:%S')
