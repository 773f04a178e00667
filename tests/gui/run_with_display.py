"""Runs a command on a private Xvfb display (no window manager) and exits with its exit code.

Usage: run_with_display.py ARTIFACTS COMMAND [ARGS...]
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop  # noqa: E402

if __name__ == "__main__":
    desktop = Desktop(sys.argv[1], window_manager=False)
    try:
        code = subprocess.run(sys.argv[2:], env=desktop.env, timeout=120).returncode
    finally:
        desktop.close()
    sys.exit(code)
