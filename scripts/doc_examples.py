#!/usr/bin/env python3
"""Runs every example of the README and of both manual pages exactly as
written, in a temporary folder that holds samples/ships.dxg (and ships.dxg,
which the manual pages use) and the lists of tests/data, with build/pixmend-cli and build/pixmend, and
pixmend-cli and pixmend on the PATH, standing for the programs of BUILD_DIR.

The README's examples are its ```sh blocks whose every command runs one of
the two programs or makes a folder; the blocks that set up, build, test,
benchmark, package or install run other commands and are listed as left out.
The manual pages' examples are the command lines of their EXAMPLES section.
The README's examples run in order in one folder, as a reader would type
them; each manual page's in a folder of its own.

A command passes when it ends with status 0, or 1 where it runs check
(which says so when it finds something) or where the README's output after
its block shows the program's error (a line starting "pixmend-cli: "). A window example (the program
pixmend without --help or --version) passes when the window is still
running after a few seconds, offscreen, or has ended with status 0.

Usage: scripts/doc_examples.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ("pixmend-cli", "pixmend", "build/pixmend-cli", "build/pixmend")
COMMAND_TIMEOUT = 60
WINDOW_SECONDS = 3


def joined(lines):
    """Command lines with their backslash continuations joined."""
    commands, pending = [], ""
    for line in lines:
        line = line.rstrip()
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        pending += line
        if pending.strip():
            commands.append(pending.strip())
        pending = ""
    return commands


def runs_a_program(command):
    # Each command of a pipe line; the first word is what runs.
    first = command.split("|")[0].split()
    return bool(first) and (first[0] in PROGRAMS or first[0] == "mkdir")


def readme_examples():
    """(command, may fail) pairs, and the first commands of the blocks left out."""
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    used, left_out = [], []
    # Each sh block with the output block that may follow it.
    pattern = r"^```sh\n(.*?)^```\n(?:\n```\w*\n(.*?)^```)?"
    for block, output in re.findall(pattern, text, re.S | re.M):
        commands = joined(block.splitlines())
        shows_error = any(line.startswith("pixmend-cli: ") for line in output.splitlines())
        if all(runs_a_program(c) for c in commands):
            used.extend((c, shows_error) for c in commands)
        else:
            left_out.append(commands[0])
    return used, left_out


def roff_text(line):
    text = line[len(".B "):].strip()
    if text.startswith('"') and text.endswith('"'):
        text = text[1:-1]
    return text.replace("\\-", "-").replace("\\e", "\\")


def manual_examples(page):
    lines = open(os.path.join(ROOT, "packaging", "man", page), encoding="utf-8").read().splitlines()
    in_examples = in_example = False
    example_lines = []
    for line in lines:
        if line.startswith(".SH "):
            in_examples = line == ".SH EXAMPLES"
        elif in_examples and line == ".RS":
            in_example = True
        elif in_examples and line == ".RE":
            in_example = False
        elif in_example and line.startswith(".B "):
            example_lines.append(roff_text(line))
    return [(command, False) for command in joined(example_lines)]


def prepare(folder, build):
    os.makedirs(os.path.join(folder, "samples"))
    os.makedirs(os.path.join(folder, "build"))
    os.makedirs(os.path.join(folder, ".bin"))
    shutil.copy(os.path.join(ROOT, "samples", "ships.dxg"), os.path.join(folder, "samples"))
    shutil.copy(os.path.join(ROOT, "samples", "ships.dxg"), folder)
    os.makedirs(os.path.join(folder, "tests", "data"))
    for name in os.listdir(os.path.join(ROOT, "tests", "data")):
        if name.endswith(".dxg"):
            shutil.copy(os.path.join(ROOT, "tests", "data", name),
                        os.path.join(folder, "tests", "data"))
    for program in ("pixmend-cli", "pixmend"):
        built = os.path.join(build, program)
        if os.path.exists(built):
            os.symlink(built, os.path.join(folder, "build", program))
            os.symlink(built, os.path.join(folder, ".bin", program))


def is_window(command):
    words = command.split()
    return os.path.basename(words[0]) == "pixmend" and not (
        {"--help", "-h", "--version"} & set(words[1:]))


def run(command, may_fail, folder):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                       PATH=os.path.join(folder, ".bin") + os.pathsep + os.environ["PATH"])
    shell = ["bash", "-o", "pipefail", "-c", command]
    if is_window(command):
        window = subprocess.Popen(shell, cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, err = window.communicate(timeout=WINDOW_SECONDS)
            return window.returncode == 0, f"status {window.returncode}\n{err.decode()}"
        except subprocess.TimeoutExpired:
            os.killpg(window.pid, 15)
            window.communicate()
            return True, "still running"
    try:
        done = subprocess.run(shell, cwd=folder, env=environment, capture_output=True,
                              timeout=COMMAND_TIMEOUT)
    except subprocess.TimeoutExpired:
        return False, f"no end after {COMMAND_TIMEOUT} s"
    allowed = {0, 1} if may_fail or re.search(r"\bcheck\b", command) else {0}
    return done.returncode in allowed, (f"status {done.returncode}\n"
                                        f"{done.stdout.decode()}{done.stderr.decode()}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    used, left_out = readme_examples()
    groups = [("README.md", used)] + [(page, manual_examples(page))
                                      for page in ("pixmend-cli.1", "pixmend.1")]
    for first in left_out:
        print(f"README.md: left out (not a use of the programs): {first}")
    failures = 0
    for source, commands in groups:
        if not commands:
            print(f"{source}: no examples found")
            failures += 1
        with tempfile.TemporaryDirectory() as folder:
            prepare(folder, build)
            for command, may_fail in commands:
                passed, detail = run(command, may_fail, folder)
                print(f"{source}: {'ok  ' if passed else 'FAIL'} {command}")
                if not passed:
                    failures += 1
                    print("    " + detail.replace("\n", "\n    "))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
