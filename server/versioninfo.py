#!/usr/bin/env python3
"""Writes the module's version block in the binary VS_VERSIONINFO layout: a tree of nodes, each
{WORD length, WORD value length, WORD type (0 binary, 1 text), UTF-16 key with terminator,
padding to 4 bytes, value, padding to 4 bytes, children}. The root's value is the 52-byte
fixed file information; text values count their length in characters, terminator included.

Usage: versioninfo.py OUT VERSION, VERSION as the build's project version (1.1.0.111); missing
fields are 0."""

import struct
import sys

LANGUAGE, CODEPAGE = 0x0409, 1200


def parse_version(text):
    fields = [int(f) for f in text.split('.')]
    if not 1 <= len(fields) <= 4 or any(not 0 <= f <= 0xFFFF for f in fields):
        raise SystemExit('versioninfo.py: bad version %r' % text)
    return tuple(fields + [0] * (4 - len(fields)))


def strings(version):
    text = '.'.join(str(f) for f in version)
    return [
        ('CompanyName', ''),
        ('FileDescription', 'KoTessel   ActiveX DLL'),
        ('FileVersion', text),
        ('InternalName', 'KoTessel.dll'),
        ('LegalCopyright', ''),
        ('OriginalFilename', 'KoTessel.dll'),
        ('ProductName', 'KoTessel Module'),
        ('ProductVersion', text),
    ]


def pad4(b):
    return b + b'\0' * (-len(b) % 4)


def node(key, value=b'', value_len=0, text=False, children=()):
    head = struct.pack('<HHH', 0, value_len, 1 if text else 0) + (key + '\0').encode('utf-16-le')
    body = pad4(head) + value
    if children:
        body = pad4(body) + b''.join(pad4(c) for c in children)
    return struct.pack('<H', len(body)) + body[2:]


def fixed_info(version):
    ms = (version[0] << 16) | version[1]
    ls = (version[2] << 16) | version[3]
    # signature, structure version, file and product versions, flags mask, flags,
    # OS (32-bit Windows on NT), type (DLL), subtype, date
    return struct.pack('<13I', 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 2, 0, 0, 0)


def build(version):
    texts = [node(k, (v + '\0').encode('utf-16-le'), len(v) + 1, text=True) for k, v in strings(version)]
    table = node('%04X%04X' % (LANGUAGE, CODEPAGE), text=True, children=texts)
    string_info = node('StringFileInfo', text=True, children=[table])
    translation = node('Translation', struct.pack('<HH', LANGUAGE, CODEPAGE), 4)
    var_info = node('VarFileInfo', text=True, children=[translation])
    info = fixed_info(version)
    return node('VS_VERSION_INFO', info, len(info), children=[string_info, var_info])


if __name__ == '__main__':
    if len(sys.argv) != 3:
        raise SystemExit('usage: versioninfo.py OUT VERSION')
    block = build(parse_version(sys.argv[2]))
    with open(sys.argv[1], 'wb') as f:
        f.write(block)
