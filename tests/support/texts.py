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
CANNOT_OPEN = '出力ファイルを開けません。別のファイルを指定してください。'
CANNOT_WRITE = '出力ファイルに書き込めません。別のファイルを指定してください。'
NO_MEMORY = '作業領域を確保できません。\r計算を中止します。'
WRONG_RESULT = '計算結果の検算で誤りが見つかりました。\r結果は保存しません。'
ATTENTION = 'Attention!'


def warning(limit):
    """The text of the box that rejects an answer."""
    return '0-%d の整数値を入力してください。' % limit
