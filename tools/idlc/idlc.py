#!/usr/bin/env python3
"""Interface definition compiler: reads an IDL-like file and writes the C++ interface header,
with --typelib the binary type library, and with --model the parsed model as JSON.

Besides interfaces, dispinterfaces and coclasses a library may declare constants
(`const unsigned long NAME = 0x32595559;`) and enumerations
(`typedef enum NAME { A = 100, B } NAME;`): they are facts of the contract that every side reads
from the header, and carry no type information.

A `///` comment documents what follows it (an interface, a method, a coclass, a constant, an
enumeration or one of its members): it is written into the header for the API reference and, as
the help string of a method that states none, into the type library."""

import argparse
import json
import os
import re
import sys

import msftorder
import tlbwrite
import widlwrite

TOKEN = re.compile(r'\s*(?:(?P<doc>///[^\n]*)|(?P<str>"(?:[^"\\]|\\.)*")|(?P<num>0[xX][0-9A-Fa-f]+|\d+(?:\.\d+)?)'
                   r'|(?P<id>[A-Za-z_][A-Za-z0-9_]*)|(?P<punct>[\[\](){},;:*=.-]))')

# IDL base types and the C++ spelling the platform headers use.
CPP_TYPES = {
    ('unsigned', 'short'): 'USHORT', ('unsigned', 'long'): 'ULONG', ('unsigned', 'char'): 'BYTE',
    ('long',): 'LONG', ('short',): 'SHORT', ('double',): 'DOUBLE', ('float',): 'FLOAT', ('int',): 'INT',
    ('hyper',): 'LONGLONG', ('char',): 'char', ('boolean',): 'BYTE', ('HRESULT',): 'HRESULT',
}
TYPE_WORDS = {'unsigned', 'short', 'long', 'double', 'float', 'int', 'hyper', 'char', 'boolean', 'const',
              'BSTR', 'VARIANT', 'VARIANT_BOOL', 'IUnknown', 'IDispatch', 'BYTE', 'HRESULT', 'void',
              'DWORD', 'ULONG', 'LONG', 'SHORT', 'USHORT'}


class IdlError(Exception):
    pass


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    # A /// comment documents and stays (with any // in it); every other // comment goes.
    return re.sub(r'//[^\n]*', lambda m: m.group(0) if m.group(0).startswith('///') else '', text)


class Parser:
    def __init__(self, text, filename):
        self.text = strip_comments(text)
        self.filename = filename
        self.pos = 0
        self.docs = []  # /// lines read since the last declaration took them

    def error(self, msg):
        line = self.text.count('\n', 0, self.pos) + 1
        raise IdlError(f'{self.filename}:{line}: {msg}')

    def peek(self):
        pos = self.pos
        while True:
            m = TOKEN.match(self.text, pos)
            if not m:
                if self.text[pos:].strip():
                    self.error('unexpected character')
                return None
            if m.lastgroup != 'doc':
                return m.group(m.lastgroup)
            pos = m.end()

    def next(self):
        while True:
            m = TOKEN.match(self.text, self.pos)
            if not m:
                self.error('unexpected end of input')
            self.pos = m.end()
            if m.lastgroup != 'doc':
                return m.group(m.lastgroup)
            self.docs.append(m.group('doc')[3:].strip())

    def take_doc(self, attrs=None):
        """The /// lines before the declaration just begun; they become its help string unless
        it states one."""
        doc, self.docs = self.docs, []
        while doc and not doc[-1]:
            doc.pop()
        if doc and attrs is not None and 'helpstring' not in attrs:
            text = ' '.join(line for line in doc if line)
            attrs['helpstring'] = '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'
        return doc

    def expect(self, tok):
        got = self.next()
        if got != tok:
            self.error(f'expected {tok!r}, got {got!r}')

    def attrs(self):
        """[name, name(args), ...] -> dict; args kept as raw text."""
        result = {}
        if self.peek() != '[':
            return result
        self.expect('[')
        start = self.pos
        depth, i = 0, self.pos
        while True:
            if i >= len(self.text):
                self.error('unterminated attribute list')
            c = self.text[i]
            if c == '"':
                i = self.text.index('"', i + 1)
            elif c == '(':
                depth += 1
            elif c == ')':
                depth -= 1
            elif c == ']' and depth == 0:
                break
            i += 1
        body = self.text[start:i]
        self.pos = i + 1
        for item in split_top(body):
            item = item.strip()
            if not item:
                continue
            m = re.fullmatch(r'([A-Za-z_]\w*)\s*(?:\((.*)\))?', item, re.S)
            if not m:
                self.error(f'bad attribute {item!r}')
            result[m.group(1)] = m.group(2).strip() if m.group(2) is not None else True
        return result

    def parse(self):
        lib_attrs = self.attrs()
        self.expect('library')
        lib = {'name': self.next(), 'attrs': lib_attrs, 'types': [], 'constants': []}
        self.expect('{')
        while self.peek() != '}':
            if self.peek() == 'importlib':
                self.next(); self.expect('('); self.next(); self.expect(')'); self.expect(';')
                continue
            attrs = self.attrs()
            kind = self.next()
            # A type's help string is part of the contract as it stands; its /// text is the header's.
            doc = self.take_doc()
            if kind == 'const':
                decl = self.const()
                lib['constants'].append(decl)
            elif kind in ('typedef', 'enum'):
                decl = self.enum(kind == 'typedef')
                lib['constants'].append(decl)
            elif kind == 'interface':
                decl = self.interface(attrs)
                lib['types'].append(decl)
            elif kind == 'dispinterface':
                decl = self.dispinterface(attrs)
                lib['types'].append(decl)
            elif kind == 'coclass':
                decl = self.coclass(attrs)
                lib['types'].append(decl)
            else:
                self.error(f'unknown declaration {kind!r}')
            decl['doc'] = doc
        self.expect('}')
        if self.peek() == ';':
            self.next()
        return lib

    def integer(self, what):
        negative = self.peek() == '-'
        if negative:
            self.next()
        tok = self.next()
        if not re.fullmatch(r'0[xX][0-9A-Fa-f]+|\d+', tok or ''):
            self.error(f'{what}: expected an integer, got {tok!r}')
        value = int(tok, 0)
        return -value if negative else value

    def const(self):
        words = []
        while self.peek() in TYPE_WORDS:
            words.append(self.next())
        key = tuple(w for w in words if w != 'const')
        if key not in CPP_TYPES or key in (('double',), ('float',), ('char',)):
            self.error(f'constant of type {" ".join(words)!r}: only integer constants are carried')
        name = self.next()
        self.expect('=')
        value = self.integer(name)
        self.expect(';')
        return {'kind': 'const', 'name': name, 'type': ' '.join(key), 'value': value}

    def enum(self, typedef):
        if typedef:
            self.expect('enum')
        name = self.next() if self.peek() != '{' else None
        self.expect('{')
        members, value = [], 0
        while self.peek() != '}':
            member = self.next()
            doc = self.take_doc()
            if self.peek() == '=':
                self.next()
                value = self.integer(member)
            members.append({'name': member, 'value': value, 'doc': doc})
            value += 1
            if self.peek() == ',':
                self.next()
        self.expect('}')
        if typedef:
            alias = self.next()
            if name is not None and alias != name:
                self.error(f'enum {name}: the typedef names it {alias!r}')
            name = alias
        if name is None:
            self.error('an enumeration needs a name')
        self.expect(';')
        return {'kind': 'enum', 'name': name, 'members': members}

    def interface(self, attrs):
        name = self.next()
        self.expect(':')
        base = self.next()
        self.expect('{')
        methods = []
        while self.peek() != '}':
            methods.append(self.method())
        self.expect('}')
        self.expect(';')
        return {'kind': 'interface', 'name': name, 'base': base, 'attrs': attrs, 'methods': methods}

    def dispinterface(self, attrs):
        name = self.next()
        self.expect('{')
        methods = []
        while self.peek() != '}':
            if self.peek() in ('methods', 'properties'):
                self.next(); self.expect(':')
                continue
            methods.append(self.method())
        self.expect('}')
        self.expect(';')
        return {'kind': 'dispinterface', 'name': name, 'base': 'IDispatch', 'attrs': attrs, 'methods': methods}

    def coclass(self, attrs):
        name = self.next()
        self.expect('{')
        impls = []
        while self.peek() != '}':
            a = self.attrs()
            kind = self.next()
            if kind not in ('interface', 'dispinterface'):
                self.error('coclass lists interfaces')
            impls.append({'name': self.next(), 'kind': kind, 'attrs': a})
            self.expect(';')
        self.expect('}')
        self.expect(';')
        return {'kind': 'coclass', 'name': name, 'attrs': attrs, 'interfaces': impls}

    def method(self):
        attrs = self.attrs()
        ret = self.next()
        doc = self.take_doc(attrs)
        name = self.next()
        self.expect('(')
        params = []
        while self.peek() != ')':
            pattrs = self.attrs()
            toks = []
            while self.peek() not in (',', ')'):
                toks.append(self.next())
            params.append(make_param(pattrs, toks, self))
            if self.peek() == ',':
                self.next()
        self.expect(')')
        self.expect(';')
        return {'name': name, 'ret': ret, 'attrs': attrs, 'params': params, 'doc': doc}


def split_top(body):
    parts, depth, cur, i = [], 0, '', 0
    while i < len(body):
        c = body[i]
        if c == '"':
            j = body.index('"', i + 1)
            cur += body[i:j + 1]
            i = j + 1
            continue
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        if c == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += c
        i += 1
    parts.append(cur)
    return parts


def make_param(attrs, toks, parser):
    stars = toks.count('*')
    words = [t for t in toks if t != '*']
    if not words:
        parser.error('parameter without a type')
    name = None
    if len(words) > 1 and words[-1] not in TYPE_WORDS and toks[-1] != '*':
        name = words.pop()
    const = 'const' in words
    words = [w for w in words if w != 'const']
    return {'attrs': attrs, 'type': ' '.join(words), 'ptr': stars, 'const': const, 'name': name}


def guid_init(text):
    m = re.fullmatch(r'([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})',
                     text.strip())
    if not m:
        raise IdlError(f'bad uuid {text!r}')
    d4 = m.group(4) + m.group(5)
    bytes4 = ', '.join(f'0x{d4[i:i + 2].upper()}' for i in range(0, 16, 2))
    return f'{{0x{m.group(1).upper()}, 0x{m.group(2).upper()}, 0x{m.group(3).upper()}, {{{bytes4}}}}}'


def cpp_type(p):
    key = tuple(p['type'].split())
    t = CPP_TYPES.get(key, p['type'])
    return ('const ' if p['const'] else '') + t + '*' * p['ptr']


def cpp_method_name(m):
    if 'propget' in m['attrs']:
        return 'get_' + m['name']
    if 'propput' in m['attrs']:
        return 'put_' + m['name']
    if 'propputref' in m['attrs']:
        return 'putref_' + m['name']
    return m['name']


def ordered_interfaces(lib):
    by_name = {t['name']: t for t in lib['types'] if t['kind'] == 'interface'}
    done, out, visiting = set(), [], set()

    def visit(t):
        if t['name'] in done:
            return
        if t['name'] in visiting:
            raise IdlError(f'interface {t["name"]} derives from itself')
        visiting.add(t['name'])
        if t['base'] in by_name:
            visit(by_name[t['base']])
        done.add(t['name'])
        out.append(t)

    for t in lib['types']:
        if t['kind'] == 'interface':
            visit(t)
    return out


def emit_dispids(t):
    """DISPID_<interface>_<member> for every member with a stated id; a property's accessors share one."""
    out, seen = [], set()
    for m in t['methods']:
        if 'id' not in m['attrs'] or m['name'] in seen:
            continue
        seen.add(m['name'])
        memid = tlbwrite.number(m['attrs']['id'], 'id') & 0xFFFFFFFF
        out.append(f'inline constexpr DISPID DISPID_{t["name"]}_{m["name"]} = static_cast<DISPID>(0x{memid:08X}u);')
    return out


def literal(value):
    """Small numbers in decimal, codes such as FourCCs in hex."""
    return f'0x{value:08X}' if value > 0xFFFF else str(value)


def doc_lines(doc, indent=''):
    """A declaration's /// lines as the header carries them, for the API reference."""
    return [f'{indent}///' + (f' {line}' if line else '') for line in doc or []]


def emit_header(lib, source):
    out = [f'// Generated by idlc from {source}. Do not edit.', '#pragma once', '',
           '#include "kocom/kocom.h"', '']
    name = lib['name']
    out.append(f'inline constexpr GUID LIBID_{name}{guid_init(lib["attrs"]["uuid"])};')
    out.append('')
    for c in lib['constants']:
        out.extend(doc_lines(c.get('doc')))
        if c['kind'] == 'const':
            t = CPP_TYPES[tuple(c['type'].split())]
            value = literal(c['value'])
            if t == 'HRESULT':
                value = f'static_cast<HRESULT>({value}u)'
            out.append(f'inline constexpr {t} {c["name"]} = {value};')
        else:
            out.append(f'enum {c["name"]} : LONG {{')
            for m in c['members']:
                out.extend(doc_lines(m.get('doc'), '  '))
                out.append(f'  {m["name"]} = {literal(m["value"])},')
            out.append('};')
    if lib['constants']:
        out.append('')
    for t in lib['types']:
        if t['kind'] == 'interface':
            out.append(f'struct {t["name"]};')
    out.append('')
    for t in ordered_interfaces(lib):
        out.extend(doc_lines(t.get('doc')))
        out.append(f'struct {t["name"]} : {t["base"]} {{')
        out.append(f'  static constexpr IID iid{guid_init(t["attrs"]["uuid"])};')
        for m in t['methods']:
            out.extend(doc_lines(m.get('doc'), '  '))
            params = []
            for i, p in enumerate(m['params']):
                pname = p['name'] or ('newVal' if i == len(m['params']) - 1 else f'arg{i}')
                params.append(f'{cpp_type(p)} {pname}')
            out.append(f'  virtual HRESULT STDMETHODCALLTYPE {cpp_method_name(m)}({", ".join(params)}) = 0;')
        out.append('};')
        out.append(f'inline constexpr IID IID_{t["name"]} = {t["name"]}::iid;')
        out.extend(emit_dispids(t))
        out.append('')
    for t in lib['types']:
        if t['kind'] == 'dispinterface':
            out.extend(doc_lines(t.get('doc')))
            out.append(f'inline constexpr IID DIID_{t["name"]}{guid_init(t["attrs"]["uuid"])};')
            out.extend(emit_dispids(t))
        elif t['kind'] == 'coclass':
            out.extend(doc_lines(t.get('doc')))
            out.append(f'inline constexpr CLSID CLSID_{t["name"]}{guid_init(t["attrs"]["uuid"])};')
    out.append('')
    return '\n'.join(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('idl')
    ap.add_argument('--header', help='C++ interface header to write')
    ap.add_argument('--model', help='JSON model to write')
    ap.add_argument('--typelib', help='binary type library to write')
    ap.add_argument('--widl', help='IDL for the platform\'s IDL compiler to write')
    ap.add_argument('--order-typelib', metavar='TLB',
                    help='type library the platform\'s IDL compiler wrote, put in the definition\'s type order')
    args = ap.parse_args(argv)
    with open(args.idl, encoding='utf-8') as f:
        text = f.read()
    try:
        lib = Parser(text, args.idl).parse()
        typelib = tlbwrite.typelib_bytes(lib) if args.typelib else None
    except (IdlError, tlbwrite.TypeLibError) as e:
        print(f'idlc: {e}', file=sys.stderr)
        return 1
    source = args.idl.replace('\\', '/').split('/')[-1]
    if args.header:
        try:
            header = emit_header(lib, source)
        except IdlError as e:
            print(f'idlc: {e}', file=sys.stderr)
            return 1
        write_if_changed(args.header, header)
    if args.model:
        write_if_changed(args.model, json.dumps(lib, indent=1))
    if args.widl:
        write_if_changed(args.widl, widlwrite.widl_source(lib, source))
    if typelib is not None:
        with open(args.typelib, 'wb') as f:
            f.write(typelib)
    if args.order_typelib:
        with open(args.order_typelib, 'rb') as f:
            data = f.read()
        try:
            data = msftorder.reorder(data, [t['name'] for t in lib['types']])
        except msftorder.MsftError as e:
            print(f'idlc: {args.order_typelib}: {e}', file=sys.stderr)
            return 1
        with open(args.order_typelib + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(args.order_typelib + '.tmp', args.order_typelib)
    return 0


def write_if_changed(path, content):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(content)


if __name__ == '__main__':
    sys.exit(main())
