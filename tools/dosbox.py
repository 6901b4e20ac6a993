"""DOSBox, headless, on a faked day: what tools/test-dos and
tools/test-dos-nodes share."""
import atexit
import os
import shutil
import signal
import subprocess
import sys

# The DOSBox instances started and not yet ended: each runs in a session of
# its own, which no signal to the tests' own group reaches, and is ended
# with the tests.
RUNNING = set()


def kill_all():
    """Ends every DOSBox started here that still runs."""
    for process in list(RUNNING):
        kill(process)


atexit.register(kill_all)


def _terminated(number, frame):
    # Ended by a signal (tools/test stops a stage in the background when
    # another fails), the tests clean up as on any other exit, which a
    # second signal does not cut short.
    signal.signal(number, signal.SIG_IGN)
    sys.exit(128 + number)


signal.signal(signal.SIGTERM, _terminated)


def libfaketime():
    """The path of libfaketime, preloaded by hand: the faketime wrapper keeps
    a semaphore named by its process id, and one left behind by a wrapper
    that was killed makes a later wrapper of that id fail."""
    listed = subprocess.run(["dpkg", "-L", "libfaketime"], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    return next(line for line in listed if line.endswith("/libfaketime.so.1"))


def on_day(day, preload=None):
    """The environment of a command whose clock goes from noon of DAY
    (YYYY-MM-DD)."""
    return dict(os.environ, LD_PRELOAD=preload or libfaketime(), FAKETIME=f"@{day} 12:00:00")


def write_batch(path, lines):
    """A DOS batch file of LINES, with CR LF line ends, that echoes nothing."""
    path.write_bytes(b"".join(f"{line}\r\n".encode() for line in ["@ECHO OFF", *lines]))


def start(home, drive, commands, day, mounts=(), preload=None, output=subprocess.DEVNULL, idle=None):
    """Starts a DOSBox of its own, with HOME as its home (for its
    configuration), the folder DRIVE as C:, the MOUNTS lines, then the DOS
    COMMANDS, on the faked DAY; returns the process, in a session of its own.
    IDLE, the path of the tests' IDLE.COM, is loaded first, from HOME as Y:,
    so that a program's waits let the host's processor rest."""
    home.mkdir(parents=True, exist_ok=True)
    conf = home / "dosbox.conf"
    autoexec = [f'mount c "{drive}"', *mounts, "c:", *commands, "exit"]
    if idle:
        shutil.copy(idle, home / "IDLE.COM")
        autoexec = [f'mount y "{home}"', "Y:\\IDLE.COM", *autoexec]
    conf.write_text(
        "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=auto\ncycles=max\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
        + "\n".join(autoexec) + "\n")
    env = dict(on_day(day, preload), HOME=str(home), SDL_VIDEODRIVER="dummy",
               SDL_AUDIODRIVER="dummy")
    process = subprocess.Popen(["dosbox", "-conf", str(conf), "-exit"], env=env, stdout=output,
                               stderr=output, start_new_session=True)
    RUNNING.add(process)
    return process


def finish(process, timeout):
    """The status of PROCESS once it ends, or None when it had to be killed
    after TIMEOUT seconds."""
    try:
        status = process.wait(timeout)
    except subprocess.TimeoutExpired:
        kill(process)
        return None
    RUNNING.discard(process)
    return status


def kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    RUNNING.discard(process)


def screen_rows(data):
    """The rows of a text-mode screen saved as the video memory holds it (a
    character and its colour, 80 to a row), each without its trailing
    blanks."""
    chars = data[0::2].decode("latin-1")
    return [chars[i:i + 80].rstrip(" ") for i in range(0, len(chars), 80)]
