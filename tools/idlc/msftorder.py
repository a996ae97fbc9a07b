"""Puts the type descriptions of a type library in the platform's format (as widl writes it) into
the order of the interface definition, so the Windows library lists its types by index as the
Linux one does. widl always writes an interface's base before the interface (IKoDemuxerTemplate
before IDVDemuxer) and the interfaces a forward declaration names before the rest; no order of
the IDL it is given gives the definition's order.

A type's place is its record's place in the type segment: a reference to a type of the same
library is the byte offset of that record. Moving the records therefore rewrites every field
that holds such an offset: a type's own index (the top half of its kind word), the base of an
interface, a class's interface list, the owner of a GUID entry and of a name entry, and the
user-defined type descriptions. Nothing else in the file moves."""

import struct

SEGMENTS = 15
SEG_TYPEINFO, SEG_REFERENCES, SEG_GUID, SEG_NAME, SEG_TYPEDESC = 0, 3, 5, 7, 9
TYPEINFO_SIZE = 0x64
HEADER_SIZE = 0x54
TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS = 3, 4, 5
VT_USERDEFINED = 29


class MsftError(Exception):
    pass


class _File:
    def __init__(self, data):
        self.buf = bytearray(data)
        if self.buf[:4] != b'MSFT':
            raise MsftError('not a type library of the platform\'s format')
        self.count = self.i32(0x20)
        offsets_at = HEADER_SIZE + (4 if self.i32(0x14) & 0x100 else 0)
        self.offsets = [self.i32(offsets_at + 4 * i) for i in range(self.count)]
        if self.offsets != [TYPEINFO_SIZE * i for i in range(self.count)]:
            raise MsftError('the type records are not in their table\'s order')
        segdir = offsets_at + 4 * self.count
        self.seg = [(self.i32(segdir + 16 * i), self.i32(segdir + 16 * i + 4)) for i in range(SEGMENTS)]

    def i32(self, at):
        return struct.unpack_from('<i', self.buf, at)[0]

    def put(self, at, value):
        struct.pack_into('<i', self.buf, at, value)

    def base(self, segment):
        return self.seg[segment][0]

    def record(self, index):
        return self.base(SEG_TYPEINFO) + TYPEINFO_SIZE * index

    def type_name(self, index):
        at = self.base(SEG_NAME) + self.i32(self.record(index) + 0x34)
        length = self.i32(at + 8) & 0xFF
        return self.buf[at + 12:at + 12 + length].decode('latin-1')


def reorder(data, names):
    """The library `data` with its types in the order of `names` (every type named once)."""
    f = _File(data)
    have = [f.type_name(i) for i in range(f.count)]
    if sorted(have) != sorted(names) or len(set(names)) != len(names):
        raise MsftError(f'the library holds {have}, the definition {list(names)}')
    new_index = [names.index(n) for n in have]
    moved = {TYPEINFO_SIZE * old: TYPEINFO_SIZE * new for old, new in enumerate(new_index)}

    def remap(at):
        value = f.i32(at)
        if value in moved:
            f.put(at, moved[value])

    for old in range(f.count):
        rec = f.record(old)
        kind_word = f.i32(rec)
        kind = kind_word & 0xF
        f.put(rec, (kind_word & 0xFFFF) | (new_index[old] << 16))
        if kind in (TKIND_INTERFACE, TKIND_DISPATCH):
            remap(rec + 0x54)
        elif kind == TKIND_COCLASS:
            ref = f.i32(rec + 0x54)
            while ref != -1:
                remap(f.base(SEG_REFERENCES) + ref)
                ref = f.i32(f.base(SEG_REFERENCES) + ref + 12)
    # GUID entries: 16 bytes of GUID, the owning type, the next in the hash chain.
    start, length = f.seg[SEG_GUID]
    for at in range(start, start + max(length, 0), 24):
        remap(at + 16)
    # Name entries: the owning type, the next in the hash chain, length and hash, the name padded
    # to four bytes.
    start, length = f.seg[SEG_NAME]
    at = start
    while at < start + length:
        remap(at)
        at += 12 + (((f.i32(at + 8) & 0xFF) + 3) & ~3)
    # Type descriptions: the variant type in the low half of the first word; a user-defined one
    # names its type in the second.
    start, length = f.seg[SEG_TYPEDESC]
    for at in range(start, start + max(length, 0), 8):
        if f.i32(at) & 0xFFF == VT_USERDEFINED:
            remap(at + 4)

    base = f.base(SEG_TYPEINFO)
    records = [bytes(f.buf[f.record(i):f.record(i) + TYPEINFO_SIZE]) for i in range(f.count)]
    for old, record in enumerate(records):
        at = base + TYPEINFO_SIZE * new_index[old]
        f.buf[at:at + TYPEINFO_SIZE] = record
    return bytes(f.buf)
