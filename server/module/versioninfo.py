#!/usr/bin/env python3
"""Writes the module's version block in the binary VS_VERSIONINFO layout: a tree of nodes, each
{WORD length, WORD value length, WORD type (0 binary, 1 text), UTF-16 key with terminator,
padding to 4 bytes, value, padding to 4 bytes, children}. The root's value is the 52-byte
fixed file information; text values count their length in characters, terminator included."""

import struct
import sys

VERSION = (1, 0, 2, 111)
LANGUAGE, CODEPAGE = 0x0409, 1200
STRINGS = [
    ('CompanyName', ''),
    ('FileDescription', 'KoTessel   ActiveX DLL'),
    ('FileVersion', '1.0.2.111'),
    ('InternalName', 'KoTessel.dll'),
    ('LegalCopyright', ''),
    ('OriginalFilename', 'KoTessel.dll'),
    ('ProductName', 'KoTessel Module'),
    ('ProductVersion', '1.0.2.111'),
]


def pad4(b):
    return b + b'\0' * (-len(b) % 4)


def node(key, value=b'', value_len=0, text=False, children=()):
    head = struct.pack('<HHH', 0, value_len, 1 if text else 0) + (key + '\0').encode('utf-16-le')
    body = pad4(head) + value
    if children:
        body = pad4(body) + b''.join(pad4(c) for c in children)
    return struct.pack('<H', len(body)) + body[2:]


def fixed_info():
    ms = (VERSION[0] << 16) | VERSION[1]
    ls = (VERSION[2] << 16) | VERSION[3]
    # signature, structure version, file and product versions, flags mask, flags,
    # OS (32-bit Windows on NT), type (DLL), subtype, date
    return struct.pack('<13I', 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 2, 0, 0, 0)


def build():
    strings = [node(k, (v + '\0').encode('utf-16-le'), len(v) + 1, text=True) for k, v in STRINGS]
    table = node('%04X%04X' % (LANGUAGE, CODEPAGE), text=True, children=strings)
    string_info = node('StringFileInfo', text=True, children=[table])
    translation = node('Translation', struct.pack('<HH', LANGUAGE, CODEPAGE), 4)
    var_info = node('VarFileInfo', text=True, children=[translation])
    info = fixed_info()
    return node('VS_VERSION_INFO', info, len(info), children=[string_info, var_info])


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(build())
