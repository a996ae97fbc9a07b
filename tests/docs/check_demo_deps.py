#!/usr/bin/env python3
"""Checks that the README's first command (scripts/demo.sh, which installs
`scripts/install-deps.sh build`) installs no test-only package: no package of the full set that
is not in the build set may be among the build set's packages, their dependencies and
recommendations (what apt-get install brings in), as the package lists of this machine know
them. Exits 77 (skipped) when apt knows none of the build packages.

usage: check_demo_deps.py INSTALL_DEPS_SH"""

import os
import subprocess
import sys


def listed(script, *which):
    env = dict(os.environ, KOTESSEL_DEPS_LIST='1')
    out = subprocess.run([script, *which], env=env, capture_output=True, text=True, check=True).stdout
    return out.split()


def main():
    script = sys.argv[1]
    build = listed(script, 'build')
    test_only = set(listed(script)) - set(build)
    if not test_only:
        print('the full set adds nothing to the build set')
        return 1
    run = subprocess.run(['apt-cache', 'depends', '--recurse', '--no-suggests', '--no-conflicts', '--no-breaks',
                          '--no-replaces', '--no-enhances', *build], capture_output=True, text=True)
    closure = {line.strip() for line in run.stdout.splitlines() if line and not line.startswith(' ')}
    if not closure & set(build):
        print('apt knows none of the build packages here: skipped')
        return 77
    pulled = sorted(closure & test_only)
    for p in pulled:
        print(f'scripts/install-deps.sh build brings in the test-only package {p}')
    print(f'{len(build)} build packages, {len(closure)} with what they bring in, {len(test_only)} test-only, '
          f'{len(pulled)} brought in')
    return 1 if pulled else 0


if __name__ == '__main__':
    sys.exit(main())
