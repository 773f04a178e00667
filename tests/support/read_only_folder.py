"""A folder in which no one may create a file, root included, for the tests of where a program saves."""
import os
import subprocess


def read_only_folder(test, path):
    """Makes path an empty folder that cannot be written for the rest of test and returns it: for root
    (whom permissions do not stop) a read-only tmpfs mounted there, for anyone else a folder without
    write permission. Skips the test where root may not mount."""
    os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        os.chmod(path, 0o555)
        test.addCleanup(os.chmod, path, 0o755)
        return path
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k,mode=755", "tmpfs", str(path)],
                          capture_output=True, timeout=30)
    if done.returncode != 0:
        test.skipTest("cannot mount a read-only tmpfs here: " + done.stderr.decode(errors="replace").strip())
    test.addCleanup(subprocess.run, ["umount", "-l", str(path)], check=False, timeout=30)
    return path
