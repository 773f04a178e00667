"""The program's own texts that the tests look for, as transcripts and screens show them (UTF-8)."""

CLOSING = 'プログラムを終了します。'
STATUS_SAVED = '計算結果を出力しました。\r'
STATUS_ABORTED = '計算は中止されました。\r'
STATUS_ZERO = '計算不要です。\r 0! = 1 と定義されています。\r'
STARTED = '******  計算開始  ******'
FINISHED = '******  計算終了  ******'
SAVED = '計算結果詳細を保存しました。'
FAILED = '計算結果の保存に失敗しました。'
NOT_SAVED = '--> 計算結果は保存されていません。'
LEFTOVER = '一時ファイルを削除できません : '  # then the file's path in double quotes
CANNOT_OPEN = '出力ファイルを開けません。別のファイルを指定してください。'
CANNOT_WRITE = '出力ファイルに書き込めません。別のファイルを指定してください。'
NO_MEMORY = '作業領域を確保できません。\r計算を中止します。'
WRONG_RESULT = '計算結果の検算で誤りが見つかりました。\r結果は保存しません。'
ATTENTION = 'Attention!'
STOP_QUESTION = '計算が完了していませんが、終了してもよろしいですか？'
STOPPED = '計算を中止しました'
QUESTION = 'n ! の計算'
SAVE_TITLE = '出力ファイルの指定'
RECHOICE_TITLE = '出力ファイルの再指定'
FILE_TYPE = '出力ファイル (*.txt)'
ERROR = 'Error!'
ALERT = 'Alert !!'
CLOSING_TITLE = '計算終了'
# The fixed parts of the lines that carry a number: the header, the estimate and the work area.
HEADER_TAIL = '! の計算を行います｜'
ESTIMATE = ('  概算桁数 = ', ' 桁')
WORK_AREA = ('  作業領域 : ', ' bytes')
# The labels of the result file's statistics lines that the time lines do not cover.
FILE_LABELS = ('概算桁数 = ', '実際桁数 = ', '作業領域 = ', '開始時刻 = ', '終了時刻 = ')


def warning(limit):
    """The text of the box that rejects an answer."""
    return '0-%d の整数値を入力してください。' % limit


def prompt(limit):
    """The question's prompt."""
    return 'ｎの値を入力してください (整数ｎ：0-%d)' % limit


def fixed_texts(limit, time_lines, format_label):
    """Every text the program shows or writes, without the numbers and times that vary, one line
    each: what a description of the program must explain. The time-line labels and suffixes are
    the timing oracle's, handed in."""
    texts = [QUESTION, prompt(limit), ERROR, warning(limit), HEADER_TAIL, *ESTIMATE, *WORK_AREA,
             SAVE_TITLE, FILE_TYPE, *NO_MEMORY.split('\r'), STARTED, ATTENTION, STOP_QUESTION, STOPPED,
             FINISHED, *WRONG_RESULT.split('\r'), *(part for line in time_lines for part in line),
             ALERT, CANNOT_OPEN, CANNOT_WRITE, RECHOICE_TITLE, FAILED, LEFTOVER, SAVED, NOT_SAVED, CLOSING_TITLE,
             *STATUS_SAVED.split('\r'), *STATUS_ABORTED.split('\r'), *STATUS_ZERO.split('\r'), CLOSING,
             *FILE_LABELS, format_label]
    return [t for t in texts if t.strip()]
