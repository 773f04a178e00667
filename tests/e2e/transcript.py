"""Plays a script through a scripted runner and reads its transcript back."""
import os
import re
import subprocess
import tempfile

QUOTED = r'"((?:[^"\\]|\\.)*)"'


def unquote(text):
    return re.sub(r'\\(.)', lambda m: {'r': '\r', 'n': '\n'}.get(m.group(1), m.group(1)), text)


class Screen(list):
    """The rows of the text area as the user saw them; status is the last row when that row is the
    status line (a progress line), else None."""

    def __init__(self, with_status):
        super().__init__()
        self.with_status = with_status

    @property
    def status(self):
        return self[-1] if self.with_status and self else None


class Transcript:
    """The events of one played script: screens, dialogs, title changes, polls, exit code."""

    def __init__(self, text, returncode):
        self.text = text
        self.returncode = returncode
        self.events = []  # (kind, line) in order; a screen's line is the Screen of its rows
        for line in text.splitlines():
            if line.startswith('  |'):
                self.events[-1][1].append(line[3:])
            elif line.startswith('[screen]'):
                self.events.append(('screen', Screen(line == '[screen] with status line')))
            else:
                kind = line[1:line.index(']')]
                self.events.append((kind, line))

    def of(self, kind):
        return [e[1] for e in self.events if e[0] == kind]

    @property
    def screens(self):
        return self.of('screen')

    @property
    def last_screen(self):
        return self.screens[-1]

    def status_lines(self):
        """Every status line in the order shown."""
        return [s.status for s in self.screens if s.status is not None]

    def print_ends(self):
        """The last line of each print, in order: every print shows the console anew with its own
        last line at the bottom (a clear shows it empty)."""
        return [s[-1] for s in self.screens if s and s.status is None]

    def boxes(self):
        """Every message box as a dict of its fields."""
        result = []
        for line in self.of('box'):
            fields = dict((k, unquote(v)) for k, v in re.findall(r'(\w+)=' + QUOTED, line))
            fields.update(re.findall(r'(\w+)=([\w,]+)', line))
            fields['answer'] = line.rsplit('-> ', 1)[1].split()[-1]
            result.append(fields)
        return result

    def inputs(self):
        return [dict((k, unquote(v)) for k, v in re.findall(r'(\w+)=' + QUOTED, line)) for line in self.of('input')]

    def closing_box(self):
        return self.boxes()[-1]

    def retained_lines(self):
        """The rows the console shows at the end, as the last screen has them."""
        return self.last_screen


def play(runner, script, cwd=None):
    """Runs the runner on a script (a list of lines) and returns its transcript."""
    with tempfile.NamedTemporaryFile('w', suffix='.script', delete=False, encoding='utf-8') as f:
        f.write('\n'.join(script) + '\n')
        path = f.name
    try:
        done = subprocess.run([runner, path], capture_output=True, timeout=600, cwd=cwd)
    finally:
        os.unlink(path)
    return Transcript(done.stdout.decode('utf-8'), done.returncode)
