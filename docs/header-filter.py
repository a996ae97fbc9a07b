#!/usr/bin/env python3
"""Doxygen's input filter for the runtime's headers, whose comments are plain //: a header's
opening comment becomes its file description, a comment on lines of its own documents the
declaration after it, and a comment after code documents that line's member."""
import re
import sys

def text(comment):
    """A comment's words as Doxygen reads them literally: registry paths and <placeholders>."""
    return comment.replace('\\', '\\\\').replace('<', '\\<').replace('>', '\\>')


lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
out = []
opening = True
for line in lines:
    if opening and line.startswith('//'):
        out.append(('/// \\file\n' if not out else '') + '///' + text(line[2:]))
        continue
    opening = opening and not line.strip()
    m = re.match(r'^(\s*)//(?!/)(.*)$', line)
    if m:
        out.append(m.group(1) + '///' + text(m.group(2)))
        continue
    m = re.match(r'^(.*[;,{])\s*//(?!/)(.*)$', line)
    if m and '"' not in m.group(1):
        out.append(m.group(1) + ' ///<' + text(m.group(2)))
        continue
    out.append(line)
sys.stdout.write('\n'.join(out))
