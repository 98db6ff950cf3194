#!/usr/bin/env python3
"""The user's main job on a pseudo-terminal of 80 x 25, timed from the bytes themselves.

main_job_bench.sh times the job through tmux, which looks at the screen every few milliseconds;
on a small archive that look costs as much as the job. Here each side is timed from the moment
its key is written to the terminal until the awaited text arrives from it: for plover, Enter
until the batch's "Are you sure (Y/N)?" plus Y until the archive list is back; for the shell,
the same line as main_job_bench.sh's until its "job-42". Trials are interleaved, one plover run
and one bash serving them all. Prints the medians over TRIALS (15 unless given) and their ratio
for archives of 1, 1,000 and 10,000 files (FILES, a list, to choose others), on each folder of
PLACES (default: /dev/shm and /var/tmp).

    main_job_pty.py BIN_DIRECTORY [TRIALS]
"""
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

SHELL_LINE = (b"mkdir JOB && cd JOB && unzip -q -j ../JOB.ZIP && true && cd .. && rm -rf JOB"
              b" && echo job-$((6 * 7))\r")
PAUSE_S = 0.15  # between steps, so that each starts on a quiet terminal


class Terminal:
    """A program on a pseudo-terminal of its own, its controlling terminal."""

    def __init__(self, argv, directory, environment):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                                        cwd=directory, env=environment,
                                        preexec_fn=take_terminal)
        os.close(slave)
        self.output = b""

    def type(self, keys):
        """Writes the keys; gives the moment they were written and where the output stood."""
        mark = len(self.output)
        os.write(self.master, keys)
        return time.monotonic(), mark

    def wait_for(self, text, start, limit_s=60):
        """The moment `text` has arrived in the output after offset `start`."""
        end = time.monotonic() + limit_s
        while self.output.find(text, start) < 0:
            ready, _, _ = select.select([self.master], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                sys.exit("timed out waiting for %r; last output: %r" % (text, self.output[-300:]))
            self.output += os.read(self.master, 1 << 16)
        return time.monotonic()

    def end(self, keys):
        os.write(self.master, keys)
        try:
            while select.select([self.master], [], [], 10)[0] and os.read(self.master, 1 << 16):
                pass
        except OSError:
            pass  # the terminal closed with the program
        self.process.wait(timeout=10)
        os.close(self.master)


def make_job(place, files):
    """A folder with SHELL.RUN `true` and JOB.ZIP of `files` small text files."""
    folder = tempfile.mkdtemp(prefix="plover-main-job.", dir=place)
    with open(os.path.join(folder, "SHELL.RUN"), "w") as run:
        run.write("true\n")
    source = os.path.join(folder, "source")
    os.mkdir(source)
    for i in range(files):
        with open(os.path.join(source, "file%05d.txt" % i), "w") as member:
            member.write(("line %d of a small member\n" % i) * 8)
    subprocess.run(["zip", "-q", "-r", os.path.join(folder, "JOB.ZIP"), "."], cwd=source,
                   check=True)
    shutil.rmtree(source)
    return folder


def measure(bin_directory, folder, trials):
    environment = dict(os.environ, TERM="xterm-256color", PLOVER_DRIVE=folder)
    environment.pop("TMUX", None)
    shell = Terminal(["bash", "--norc", "--noprofile"], folder,
                     dict(environment, PS1="plover-bench$ "))
    shell.wait_for(b"plover-bench$ ", 0)
    plover = Terminal([os.path.join(bin_directory, "plover")], folder, environment)
    plover.wait_for(b"JOB.ZIP", 0)
    plover_ms, shell_ms = [], []
    for _ in range(trials):
        time.sleep(PAUSE_S)
        typed, mark = plover.type(b"\r")
        asked = plover.wait_for(b"Are you sure (Y/N)?", mark)
        time.sleep(PAUSE_S)
        answered, mark = plover.type(b"y")
        listed = plover.wait_for(b"JOB.ZIP", mark)
        plover_ms.append((asked - typed + listed - answered) * 1000)
        time.sleep(PAUSE_S)
        typed, mark = shell.type(SHELL_LINE)
        # The typed line comes back first, but "job-42" only from its end.
        done = shell.wait_for(b"job-42", mark)
        shell_ms.append((done - typed) * 1000)
    plover.end(b"\x1b")
    shell.end(b"exit\r")
    return statistics.median(plover_ms), statistics.median(shell_ms)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: %s BIN_DIRECTORY [TRIALS]" % sys.argv[0])
    bin_directory = os.path.abspath(sys.argv[1])
    trials = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    places = os.environ.get("PLACES", "/dev/shm /var/tmp").split()
    counts = [int(n) for n in os.environ.get("FILES", "1 1000 10000").split()]
    for tool in ("zip", "unzip"):
        if shutil.which(tool) is None:
            sys.exit("needs Info-ZIP %s" % tool)
    print("%-10s %7s %12s %12s %7s" % ("place", "files", "plover ms", "shell ms", "ratio"))
    for place in places:
        for files in counts:
            folder = make_job(place, files)
            try:
                plover, shell = measure(bin_directory, folder, trials)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            print("%-10s %7d %12.1f %12.1f %7.2f" % (place, files, plover, shell,
                                                     plover / shell if shell > 0 else 0))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
