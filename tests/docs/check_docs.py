#!/usr/bin/env python3
"""Checks the man page and the bash completion against the CLI itself: every command and every
option that `kotessel --help` and `kotessel COMMAND --help` list must be described in the man page
(a command under COMMANDS, its options under its own subsection) and offered by the completion
(run through bash-completion as bash runs it), each once, with the values of an option that lists them. Also renders the man page with every groff warning
switched on: any warning fails.

usage: check_docs.py KOTESSEL MANPAGE COMPLETION"""

import re
import subprocess
import sys

HELP = {'-h', '--help'}
OFFERED_TWICE = []  # what completions() saw offered more than once


def cli_help(kotessel, *args):
    """The options (name: accepted values or None) and the commands that --help lists."""
    out = subprocess.run([kotessel, *args, '--help'], capture_output=True, text=True, check=True).stdout
    section, options, commands = None, {}, []
    for line in out.splitlines():
        if re.match(r'^\S.*:$', line):
            section = line[:-1]
            continue
        m = re.match(r'^  (\S+)(?: [A-Z]+:\{([^}]*)\})?', line)
        if not m:
            continue
        if section == 'Options' and m.group(1).startswith('-'):
            values = set(m.group(2).split(',')) if m.group(2) else None
            options.update({o: values for o in m.group(1).split(',') if o not in HELP})
        elif section == 'Subcommands':
            commands.append(m.group(1))
    return options, commands


def man_sections(path):
    """{'.SH NAME': text, '.SS name': text} with the troff escapes for dashes and fonts undone."""
    text = open(path, encoding='utf-8').read()
    text = text.replace('\\-', '-')
    text = re.sub(r'\\f[BIRP]', '', text)
    sections, current = {}, None
    for line in text.splitlines():
        m = re.match(r'^\.(SH|SS)\s+"?([^"]*)"?\s*$', line)
        if m:
            current = '.' + m.group(1) + ' ' + m.group(2).strip()
            sections[current] = ''
        elif current:
            sections[current] += line + '\n'
    return sections


def completions(script, kotessel, words):
    """What the completion offers for the command line `words` (the last one being completed)."""
    quoted = ' '.join("'" + w.replace("'", "'\\''") + "'" for w in [kotessel, *words])
    program = f'''
source /usr/share/bash-completion/bash_completion
source '{script}'
COMP_WORDS=({quoted})
COMP_CWORD={len(words)}
COMP_LINE="${{COMP_WORDS[*]}}"
COMP_POINT=${{#COMP_LINE}}
_kotessel "${{COMP_WORDS[0]}}" "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
'''
    out = subprocess.run(['bash', '-c', program], capture_output=True, text=True, check=True).stdout
    offered = out.split()
    twice = sorted({w for w in offered if offered.count(w) > 1})
    if twice:
        OFFERED_TWICE.append(f'completion: {" ".join(words)!r} offers {", ".join(twice)} more than once')
    return set(offered)


def has_word(text, word):
    return re.search(r'(?<![\w-])' + re.escape(word) + r'(?![\w-])', text) is not None


def main():
    kotessel, manpage, script = sys.argv[1:4]
    faults = []
    top_options, commands = cli_help(kotessel)
    if not commands:
        faults.append('kotessel --help lists no commands')
    man = man_sections(manpage)
    for required in ('.SH SYNOPSIS', '.SH COMMANDS', '.SH OPTIONS', '.SH EXIT STATUS', '.SH ENVIRONMENT', '.SH FILES'):
        if required not in man:
            faults.append(f'man page: no section {required[4:]}')

    offered = completions(script, kotessel, [''])
    for c in sorted(set(commands) - offered):
        faults.append(f'completion: command {c} not offered')
    for c in sorted(offered - set(commands)):
        faults.append(f'completion: offers {c}, which is no command')
    offered = completions(script, kotessel, ['-'])
    for o in top_options:
        if not has_word(man.get('.SS Global options', ''), o):
            faults.append(f'man page: global option {o} not under "Global options"')
        if o not in offered:
            faults.append(f'completion: global option {o} not offered')

    command_items = ''.join(l for l in man.get('.SH COMMANDS', '').splitlines(True) if l.startswith('.B'))
    for c in commands:
        if not has_word(command_items, c):
            faults.append(f'man page: command {c} not under COMMANDS')
        options, _ = cli_help(kotessel, c)
        offered = completions(script, kotessel, [c, '-'])
        for o, values in options.items():
            if not has_word(man.get('.SS ' + c, ''), o):
                faults.append(f'man page: {c} {o} not under its subsection "{c}"')
            if o not in offered:
                faults.append(f'completion: {c} {o} not offered')
            if values and completions(script, kotessel, [c, o, '']) != values:
                faults.append(f'completion: {c} {o} does not offer exactly {sorted(values)}')

    faults += sorted(set(OFFERED_TWICE))
    render = subprocess.run(['groff', '-man', '-Tutf8', '-ww', '-z', manpage], capture_output=True, text=True)
    if render.returncode != 0 or render.stderr.strip():
        faults.append('man page: groff says ' + render.stderr.strip())

    for f in faults:
        print(f)
    print(f'{len(commands)} commands checked, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
