"""The answer rule in its own words, for the tests that type answers into the programs."""


def rule(answer, limit):
    """The n that the program must take for an answer (bytes), or -1 if it must reject it: the one
    byte "0" is zero; otherwise one to nine ASCII digits whose value lies in 1..limit."""
    if answer == b'0':
        return 0
    if not 1 <= len(answer) <= 9 or not all(0x30 <= b <= 0x39 for b in answer):
        return -1
    return int(answer) if 1 <= int(answer) <= limit else -1
