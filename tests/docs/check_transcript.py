#!/usr/bin/env python3
"""Checks that scripts/demo.sh prints the transcript the README shows: every command of the
README's transcript is one that demo.sh runs, and running them with the built CLI prints exactly
the README's lines. The commands run in a temporary folder laid out as the repository's build/.

usage: check_transcript.py KOTESSEL README DEMO_SH"""

import os
import re
import shlex
import subprocess
import sys
import tempfile


def readme_transcript(path):
    text = open(path, encoding='utf-8').read()
    m = re.search(r'What `scripts/demo.sh` shows.*?```text\n(.*?)```', text, re.S)
    if not m:
        raise SystemExit('README: no transcript of scripts/demo.sh')
    steps = []  # (command, expected output lines)
    for line in m.group(1).splitlines():
        if line.startswith('$ '):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
    return steps


def demo_commands(path):
    """The commands demo.sh runs through its run function, with $cli spelled out."""
    text = open(path, encoding='utf-8').read()
    cli = re.search(r'^cli=(\S+)$', text, re.M).group(1)
    return [line[4:].replace('$cli', cli) for line in text.splitlines() if line.startswith('run ')]


def main():
    kotessel, readme, demo = sys.argv[1:4]
    steps = readme_transcript(readme)
    faults = []
    demo_runs = demo_commands(demo)
    if [c for c, _ in steps] != demo_runs:
        faults.append(f'README transcript commands {[c for c, _ in steps]} are not what demo.sh runs {demo_runs}')
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, 'build', 'bin'))
        os.makedirs(os.path.join(work, 'build', 'demo'))
        os.symlink(os.path.abspath(kotessel), os.path.join(work, 'build', 'bin', 'kotessel'))
        env = dict(os.environ, KOCOM_REGISTRY=os.path.join(work, 'registry'))
        for command, expected in steps:
            run = subprocess.run(shlex.split(command), cwd=work, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
            got = run.stdout.splitlines()
            if run.returncode != 0 or got != expected:
                faults.append(f'$ {command}\n  README: {expected}\n  prints: {got} (exit {run.returncode})')
    for f in faults:
        print(f)
    print(f'{len(steps)} commands checked, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
