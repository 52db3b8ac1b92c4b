#!/usr/bin/env python3
"""Lists the operations declared in a folder's headers that the folder's library does not define.

usage: defined_operations.py HEADER_FOLDER LIBRARY [NM]

Every function declared without a body in a header (members of every access level, constructors, destructors,
operators and free functions) and every extern variable must have a definition in the library. Declarations are
matched with the library's symbols by qualified name and parameter count; a name declared n times with one count
needs n distinct definitions. Prints one line per missing definition and the number of declarations checked last.
"""
import collections
import os
import re
import subprocess
import sys


def split_top(text, sep=','):
    """Splits at separators outside brackets."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in '<([{':
            depth += 1
        elif c in '>)]}':
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts


def arity(params):
    params = params.strip()
    if params in ('', 'void'):
        return 0
    return len(split_top(params))


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', ' ', text)
    return re.sub(r'^\s*#[^\n]*', ' ', text, flags=re.M)


def open_paren(statement):
    """Position of the parenthesis that opens a function's parameter list, -1 when there is none."""
    m = re.search(r'(~?[A-Za-z_]\w*|operator\s*(\(\)|[^\s(]+))\s*\(', statement)
    if m is None:
        return -1, None
    return m.end() - 1, re.sub(r'\s+', '', m.group(1))


def declarations(header):
    """Yields (qualified name, parameter count) of the body-less declarations of a header."""
    text = strip_comments(open(header).read())
    scopes = []  # (kind, name, brace depth at which it opened, access)
    depth = 0
    statement = ''
    i = 0
    while i < len(text):
        c = text[i]
        if c == '{':
            head = statement.strip()
            m = re.match(r'^(?:template\s*<.*>\s*)?(class|struct|union|namespace)\s+(\w+)?[^()]*$', head, re.S)
            if m and m.group(1) == 'namespace':
                scopes.append(('namespace', m.group(2) or '', depth, 'public'))
            elif m:
                scopes.append((m.group(1), m.group(2) or '', depth, 'public' if m.group(1) != 'class' else 'private'))
            elif re.match(r'^(enum|extern)\b', head) or '=' in head and '(' not in head:
                scopes.append(('skip', '', depth, 'public'))
            else:
                # a body: skip it with everything nested
                level = 1
                i += 1
                while i < len(text) and level:
                    level += {'{': 1, '}': -1}.get(text[i], 0)
                    i += 1
                statement = ''
                continue
            depth += 1
            statement = ''
        elif c == '}':
            depth -= 1
            if scopes and scopes[-1][2] == depth:
                scopes.pop()
            statement = ''
        elif c == ';':
            yield from declaration(statement.strip(), scopes)
            statement = ''
        elif c == ':' and re.fullmatch(r'\s*(public|private|protected)\s*', statement) and text[i + 1] != ':':
            statement = ''
        else:
            statement += c
        i += 1


def declaration(statement, scopes):
    if not statement or any(kind == 'skip' for kind, _, _, _ in scopes):
        return
    if re.match(r'^(using|typedef|friend|static_assert|template)\b', statement):
        return
    if re.search(r'=\s*(default|delete|0)\s*$', statement):
        return
    classes = [name for kind, name, _, _ in scopes if kind != 'namespace']
    namespaces = [name for kind, name, _, _ in scopes if kind == 'namespace' and name]
    prefix = '::'.join(namespaces + classes)
    position, name = open_paren(statement)
    if position < 0:
        # a variable: only extern ones at namespace scope, and static data members, are defined elsewhere
        if statement.startswith('extern') or (classes and re.match(r'^static\b', statement) and 'constexpr' not in statement):
            for declarator in split_top(statement):
                m = re.search(r'(\w+)\s*(\[[^\]]*\])*\s*$', declarator)
                if m:
                    yield prefix + '::' + m.group(1), None
        return
    if statement.startswith('extern'):
        return
    close = position
    level = 0
    for k in range(position, len(statement)):
        level += {'(': 1, ')': -1}.get(statement[k], 0)
        if level == 0:
            close = k
            break
    yield prefix + '::' + name, arity(statement[position + 1:close])


def definitions(library, nm):
    """Counts the distinct defined symbols by (qualified name, parameter count)."""
    out = subprocess.run([nm, '-C', '--defined-only', library], capture_output=True, text=True, check=True).stdout
    found = collections.defaultdict(set)
    for line in out.splitlines():
        fields = line.split(None, 2)
        if len(fields) < 3 or fields[1] in 'UuNn':
            continue
        symbol = fields[2]
        # the parameter list is the first parenthesis outside template arguments
        level = 0
        start = -1
        for k, c in enumerate(symbol):
            if c == '<':
                level += 1
            elif c == '>':
                level -= 1
            elif c == '(' and level == 0:
                if symbol[:k].endswith('operator'):
                    continue
                start = k
                break
        if start < 0:
            found[(symbol, None)].add(symbol)
            continue
        level = 0
        for k in range(start, len(symbol)):
            level += {'(': 1, ')': -1}.get(symbol[k], 0)
            if level == 0:
                break
        name = re.sub(r'\s+', '', symbol[:start])
        found[(name, arity(symbol[start + 1:k]))].add(symbol)
    return found


def main():
    folder, library = sys.argv[1], sys.argv[2]
    nm = sys.argv[3] if len(sys.argv) > 3 else 'nm'
    declared = collections.Counter()
    for name in sorted(os.listdir(folder)):
        if name.endswith('.h'):
            for key in declarations(os.path.join(folder, name)):
                declared[key] += 1
    found = definitions(library, nm)
    missing = 0
    for key, count in sorted(declared.items(), key=lambda item: (item[0][0], item[0][1] or 0)):
        have = len(found.get(key, ()))
        if have < count:
            missing += 1
            what = key[0] if key[1] is None else '%s with %d parameters' % key
            print('missing: %s (%d declared, %d defined)' % (what, count, have))
    print('checked %d declarations' % sum(declared.values()))
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
