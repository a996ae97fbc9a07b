"""Type library writer: turns the parsed interface definition into the binary type library that
the runtime's LoadTypeLib reads (the format is described at the top of its reader,
platform/src/typelib/TypeLibReader.cpp)."""

import struct

MAGIC = b'KOTL'
FORMAT_VERSION = 1

TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS = 3, 4, 5
FUNC_PUREVIRTUAL, FUNC_DISPATCH = 1, 4
INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF = 1, 2, 4, 8
CC_STDCALL = 4
VT = {'I2': 2, 'I4': 3, 'R4': 4, 'R8': 5, 'CY': 6, 'DATE': 7, 'BSTR': 8, 'DISPATCH': 9, 'ERROR': 10,
      'BOOL': 11, 'VARIANT': 12, 'UNKNOWN': 13, 'I1': 16, 'UI1': 17, 'UI2': 18, 'UI4': 19, 'I8': 20,
      'UI8': 21, 'INT': 22, 'UINT': 23, 'VOID': 24, 'HRESULT': 25, 'PTR': 26, 'SAFEARRAY': 27,
      'USERDEFINED': 29, 'LPSTR': 30, 'LPWSTR': 31}
BASE_VT = {
    'long': 'I4', 'LONG': 'I4', 'int': 'INT', 'INT': 'INT', 'short': 'I2', 'SHORT': 'I2', 'char': 'I1',
    'hyper': 'I8', 'unsigned long': 'UI4', 'ULONG': 'UI4', 'DWORD': 'UI4', 'unsigned int': 'UINT',
    'unsigned short': 'UI2', 'USHORT': 'UI2', 'unsigned char': 'UI1', 'BYTE': 'UI1', 'boolean': 'UI1',
    'unsigned hyper': 'UI8', 'double': 'R8', 'float': 'R4', 'BSTR': 'BSTR', 'VARIANT': 'VARIANT',
    'VARIANT_BOOL': 'BOOL', 'HRESULT': 'HRESULT', 'SCODE': 'ERROR', 'void': 'VOID', 'DATE': 'DATE',
    'CURRENCY': 'CY', 'LPSTR': 'LPSTR', 'LPWSTR': 'LPWSTR',
}
# Interfaces every library may name without defining them: (reference, vtable slots).
EXTERNAL = {'IUnknown': (0xFFFFFF00, 3), 'IDispatch': (0xFFFFFF01, 7)}
TYPEFLAGS = {'hidden': 0x10, 'control': 0x20, 'dual': 0x40 | 0x100, 'nonextensible': 0x80,
             'oleautomation': 0x100, 'restricted': 0x200, 'aggregatable': 0x400, 'appobject': 0x1,
             'licensed': 0x4}
FUNCFLAGS = {'restricted': 0x1, 'source': 0x2, 'bindable': 0x4, 'requestedit': 0x8, 'displaybind': 0x10,
             'defaultbind': 0x20, 'hidden': 0x40, 'defaultcollelem': 0x100, 'uidefault': 0x200,
             'nonbrowsable': 0x400, 'immediatebind': 0x1000}
PARAMFLAGS = {'in': 0x1, 'out': 0x2, 'lcid': 0x4, 'retval': 0x8, 'optional': 0x10}
IMPLFLAGS = {'default': 0x1, 'source': 0x2, 'restricted': 0x4, 'defaultvtable': 0x8}
LIBFLAGS = {'restricted': 0x1, 'control': 0x2, 'hidden': 0x4}
PTR_SIZE = 8


class TypeLibError(Exception):
    pass


def unquote(value):
    if value is True or value is None:
        return None
    value = value.strip()
    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
        body = value[1:-1]
        return body.encode('latin-1', 'backslashreplace').decode('unicode_escape') if '\\' in body else body
    raise TypeLibError(f'expected a string, got {value}')


def number(value, what):
    try:
        return int(str(value).strip(), 0)
    except ValueError:
        raise TypeLibError(f'bad {what} {value!r}') from None


def guid_bytes(text):
    parts = text.strip().split('-')
    if [len(p) for p in parts] != [8, 4, 4, 4, 12]:
        raise TypeLibError(f'bad uuid {text!r}')
    d4 = bytes.fromhex(parts[3] + parts[4])
    return struct.pack('<IHH', int(parts[0], 16), int(parts[1], 16), int(parts[2], 16)) + d4


def version(attrs):
    v = attrs.get('version')
    if v is None or v is True:
        return 0, 0
    major, _, minor = str(v).strip().partition('.')
    return number(major, 'version'), number(minor or '0', 'version')


class Out:
    def __init__(self):
        self.buf = bytearray()

    def u8(self, v): self.buf += struct.pack('<B', v)
    def u16(self, v): self.buf += struct.pack('<H', v)
    def i16(self, v): self.buf += struct.pack('<h', v)
    def u32(self, v): self.buf += struct.pack('<I', v)
    def i32(self, v): self.buf += struct.pack('<i', v)
    def raw(self, b): self.buf += b

    def str(self, s):
        if s is None:
            self.u16(0xFFFF)
            return
        units = s.encode('utf-16-le')
        if len(units) // 2 >= 0xFFFF:
            raise TypeLibError('string too long')
        self.u16(len(units) // 2)
        self.buf += units


class Writer:
    def __init__(self, lib):
        self.lib = lib
        self.types = lib['types']
        self.index = {t['name']: i for i, t in enumerate(self.types)}
        self.interfaces = {t['name']: t for t in self.types if t['kind'] == 'interface'}

    def ref(self, name, context):
        if name in self.index:
            return self.index[name]
        if name in EXTERNAL:
            return EXTERNAL[name][0]
        raise TypeLibError(f'{context}: unknown type {name!r}')

    def slots(self, name, seen=()):
        """Virtual table slots of an interface, inherited ones included; [notypeinfo] members
        keep theirs."""
        if name in EXTERNAL:
            return EXTERNAL[name][1]
        t = self.interfaces.get(name)
        if t is None:
            raise TypeLibError(f'unknown base interface {name!r}')
        if name in seen:
            raise TypeLibError(f'interface {name} derives from itself')
        return self.slots(t['base'], seen + (name,)) + len(t['methods'])

    def depth(self, name):
        if name == 'IUnknown':
            return 0
        if name == 'IDispatch':
            return 1
        return 1 + self.depth(self.interfaces[name]['base'])

    def typedesc(self, out, p, context):
        words, ptr = p['type'], p['ptr']
        if words in ('IUnknown', 'IDispatch'):
            if ptr < 1:
                raise TypeLibError(f'{context}: {words} passed by value')
            chain, ptr = [VT['UNKNOWN' if words == 'IUnknown' else 'DISPATCH']], ptr - 1
            leaf = None
        elif words in self.index:
            chain, leaf = [VT['USERDEFINED']], self.index[words]
        elif words in BASE_VT:
            chain, leaf = [VT[BASE_VT[words]]], None
        else:
            raise TypeLibError(f'{context}: type {words!r} has no type library form')
        for _ in range(ptr):
            out.u16(VT['PTR'])
        out.u16(chain[0])
        if leaf is not None:
            out.u32(leaf)

    def functions(self, out, t):
        dispatch = t['kind'] == 'dispinterface'
        first_slot = 7 if dispatch else self.slots(t['base'])
        auto_base = 0x60000000 + ((self.depth(t['name']) if not dispatch else 2) << 16)
        listed, prop_ids = [], {}
        for slot, m in enumerate(t['methods'], start=first_slot):
            if 'notypeinfo' in m['attrs']:
                continue
            a = m['attrs']
            invkind = (INVOKE_PROPERTYGET if 'propget' in a else INVOKE_PROPERTYPUT if 'propput' in a
                       else INVOKE_PROPERTYPUTREF if 'propputref' in a else INVOKE_FUNC)
            if 'id' in a:
                memid = number(a['id'], 'id')
                if memid >= 0x80000000:
                    memid -= 0x100000000
            elif invkind != INVOKE_FUNC and m['name'] in prop_ids:
                memid = prop_ids[m['name']]  # accessors of one property share its id
            else:
                memid = auto_base + len(listed)
            if invkind != INVOKE_FUNC:
                prop_ids.setdefault(m['name'], memid)
            listed.append((m, memid, invkind, slot))
        seen = {}
        for m, memid, invkind, _ in listed:
            if (memid, invkind) in seen:
                raise TypeLibError(f'{t["name"]}.{m["name"]}: id {memid:#x} already used by {seen[(memid, invkind)]}')
            seen[(memid, invkind)] = m['name']
        out.u16(len(listed))
        for m, memid, invkind, slot in listed:
            context = f'{t["name"]}.{m["name"]}'
            out.i32(memid)
            out.u8(FUNC_DISPATCH if dispatch else FUNC_PUREVIRTUAL)
            out.u8(invkind)
            out.u8(CC_STDCALL)
            out.u16(flag_bits(FUNCFLAGS, m['attrs']))
            out.i16(0 if dispatch else slot * PTR_SIZE)
            out.str(m['name'])
            out.str(unquote(m['attrs'].get('helpstring')))
            out.u32(number(m['attrs'].get('helpcontext', 0), 'helpcontext'))
            self.typedesc(out, {'type': m['ret'], 'ptr': 0}, context)
            out.u16(len(m['params']))
            for p in m['params']:
                flags = flag_bits(PARAMFLAGS, p['attrs'])
                if not flags & (PARAMFLAGS['in'] | PARAMFLAGS['out']):
                    flags |= PARAMFLAGS['in']
                out.str(p['name'])
                out.u16(flags)
                self.typedesc(out, p, f'{context}({p["name"] or "unnamed"})')

    def write(self):
        lib, out = self.lib, Out()
        a = lib['attrs']
        if 'uuid' not in a:
            raise TypeLibError(f'library {lib["name"]} has no uuid')
        out.raw(guid_bytes(a['uuid']))
        major, minor = version(a)
        out.u16(major)
        out.u16(minor)
        out.u32(number(a.get('lcid', 0), 'lcid'))
        out.u16(flag_bits(LIBFLAGS, a))
        out.u16(3)  # 64-bit
        out.str(lib['name'])
        out.str(unquote(a.get('helpstring')))
        out.str(unquote(a.get('helpfile')))
        out.u32(number(a.get('helpcontext', 0), 'helpcontext'))
        if len(self.types) >= 0xFFFF:
            raise TypeLibError('too many types')
        out.u16(len(self.types))
        for t in self.types:
            ta = t['attrs']
            if 'uuid' not in ta:
                raise TypeLibError(f'{t["name"]} has no uuid')
            kind = {'interface': TKIND_INTERFACE, 'dispinterface': TKIND_DISPATCH, 'coclass': TKIND_COCLASS}[t['kind']]
            flags = flag_bits(TYPEFLAGS, ta)
            if kind == TKIND_DISPATCH:
                flags |= 0x1000
            elif kind == TKIND_COCLASS and 'noncreatable' not in ta:
                flags |= 0x2
            out.u8(kind)
            out.u16(flags)
            out.raw(guid_bytes(ta['uuid']))
            tmajor, tminor = version(ta)
            out.u16(tmajor)
            out.u16(tminor)
            out.str(t['name'])
            out.str(unquote(ta.get('helpstring')))
            out.u32(number(ta.get('helpcontext', 0), 'helpcontext'))
            if kind == TKIND_COCLASS:
                out.u16(0)
                out.u16(len(t['interfaces']))
                for impl in t['interfaces']:
                    out.u32(self.ref(impl['name'], t['name']))
                    out.u16(flag_bits(IMPLFLAGS, impl['attrs']))
                out.u16(0)
                continue
            vft = (7 if kind == TKIND_DISPATCH else self.slots(t['name'])) * PTR_SIZE
            if vft > 0xFFFF:
                raise TypeLibError(f'{t["name"]}: virtual table too large')
            out.u16(vft)
            out.u16(1)
            out.u32(self.ref(t['base'], t['name']))
            out.u16(0)
            self.functions(out, t)
        payload = bytes(out.buf)
        return MAGIC + struct.pack('<HHII', FORMAT_VERSION, 0, len(payload), fnv1a(payload)) + payload


def flag_bits(table, attrs):
    bits = 0
    for name, value in table.items():
        if name in attrs:
            bits |= value
    return bits


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def typelib_bytes(lib):
    return Writer(lib).write()
