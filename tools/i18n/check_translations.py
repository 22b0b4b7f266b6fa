#!/usr/bin/python3
"""Keeps the interface translation table complete.

Every Russian text in the C++ sources is shown to users somewhere, so each one
needs a non-empty entry in every locale of the table the program embeds, kept
as one file per source area in resources/i18n/ (see i18ntables.py). This
script finds the string literals with Cyrillic letters in all source folders
(tests and build folders excepted) and reports those the table lacks, and
texts that two area files both hold.

A literal that is not an interface text (a file-name word, a unit, a regular
expression) is exempted by a comment containing "i18n-ignore" on its line or
on the line above, or by a block between "i18n-ignore-begin" and
"i18n-ignore-end" comments.

Usage:
  check_translations.py                 list missing entries (exit 1 if any)
  check_translations.py --list          list every Russian text found
  check_translations.py --template      print the missing texts as a JSON list
                                        of {"ru": ..., "en": "", ...} rows
  check_translations.py --merge FILE    add or replace rows from such a list in
                                        the table, each in the file of the area
                                        that uses it (every locale must be filled;
                                        a row may name the locales whose entry
                                        is rightly the English word in
                                        "sameAsEnglish": ["es", ...])
Options: --root DIR (source tree), --table PATH (a folder of area files, the
default, or one whole table), --json (machine output).

A counted text lists its Russian forms for one, few and many split by "|"
("%1 страница|%1 страницы|%1 страниц"); each locale lists its own forms in
the order of its plural categories (see app/countedtext.h), or one neutral
wording.

An entry that equals the English one in another locale reads as "not yet
translated" and a Russian source then stays Russian; where the word really is
the same, the table lists the source under meta/sameAsEnglish/<locale>.
"""

import argparse
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import i18ntables  # noqa: E402

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc', '.cxx', '.c', '.mm')
SKIPPED_TOP_FOLDERS = {'tests'}
CYRILLIC = re.compile('[\u0400-\u04FF]')
RUSSIAN_LETTER = re.compile('[А-Яа-яЁё]')
PLACEHOLDER = re.compile(r'%(?:\d+|p%)')
TABLE_PATH = i18ntables.AREA_DIR

STRING_PREFIXES = {'', 'u8', 'u', 'U', 'L'}
SIMPLE_ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', 'a': '\a', 'b': '\b', 'f': '\f',
                  'v': '\v', '\\': '\\', '"': '"', "'": "'", '?': '?'}


def decode_escapes(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\' or i + 1 >= len(body):
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 2
        elif e == 'x':
            m = re.match(r'[0-9A-Fa-f]+', body[i + 2:])
            out.append(chr(int(m.group(0), 16)) if m else 'x')
            i += 2 + (len(m.group(0)) if m else 0)
        elif e in 'uU':
            width = 4 if e == 'u' else 8
            digits = body[i + 2:i + 2 + width]
            out.append(chr(int(digits, 16)))
            i += 2 + width
        elif e in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(e)
            i += 2
    return ''.join(out)


class Literal:
    def __init__(self, line, text):
        self.line = line
        self.text = text


def scan_source(text):
    """Returns (literals, comments): string literals with adjacent pieces
    joined, and the comments with their line numbers."""
    literals = []
    comments = []
    pieces = []  # literal pieces of the current run of adjacent literals
    i = 0
    n = len(text)
    line = 1

    def flush():
        if pieces:
            literals.append(Literal(pieces[0][0], ''.join(p[1] for p in pieces)))
            pieces.clear()

    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
            comments.append((line, text[i:end]))
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            comments.append((line, text[i:end]))
            line += text.count('\n', i, end)
            i = end
        elif c.isdigit() or (c == '.' and i + 1 < n and text[i + 1].isdigit()):
            flush()
            m = re.compile(r"\.?\d(?:[eEpP][+-]|[\w.']|'(?=\w))*").match(text, i)
            i = m.end()
        elif c.isalpha() or c == '_':
            m = re.compile(r'\w+').match(text, i)
            word = m.group(0)
            j = m.end()
            if j < n and text[j] == '"' and word.endswith('R') and word[:-1] in STRING_PREFIXES:
                start_line = line
                m2 = re.compile(r'R?"([^()\\\s]{0,16})\(').match(text, j)
                if not m2:
                    i = j
                    continue
                close = ')' + m2.group(1) + '"'
                end = text.find(close, m2.end())
                end = n if end < 0 else end
                body = text[m2.end():end]
                pieces.append((start_line, body))
                line += text.count('\n', j, end)
                i = min(n, end + len(close))
                i = skip_suffix(text, i)
            elif j < n and text[j] == '"' and word in STRING_PREFIXES:
                i = j  # the literal itself is read on the next turn
            elif j < n and text[j] == "'" and word in STRING_PREFIXES:
                flush()
                i = skip_char_literal(text, j)
            else:
                flush()
                i = j
        elif c == '"':
            start_line = line
            j = i + 1
            while j < n and text[j] != '"' and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            pieces.append((start_line, decode_escapes(text[i + 1:j])))
            i = j if j >= n or text[j] == '\n' else skip_suffix(text, j + 1)
        elif c == "'":
            flush()
            i = skip_char_literal(text, i)
        else:
            flush()
            i += 1
    flush()
    return literals, comments


def skip_suffix(text, i):
    m = re.compile(r'_\w*').match(text, i)
    return m.end() if m else i


def skip_char_literal(text, i):
    j = i + 1
    while j < len(text) and text[j] != "'" and text[j] != '\n':
        j += 2 if text[j] == '\\' else 1
    return j + 1


def exempt_lines(comments):
    """Line numbers whose literals are exempted by marker comments."""
    single = set()
    blocks = []
    open_line = None
    for line, comment in comments:
        if 'i18n-ignore-begin' in comment:
            open_line = line
        elif 'i18n-ignore-end' in comment:
            if open_line is not None:
                blocks.append((open_line, line))
                open_line = None
        elif 'i18n-ignore' in comment:
            single.update((line, line + 1))
    if open_line is not None:
        blocks.append((open_line, 10 ** 9))
    return single, blocks


def russian_texts_in(path, rel):
    with open(path, encoding='utf-8', errors='replace') as f:
        content = f.read()
    literals, comments = scan_source(content)
    single, blocks = exempt_lines(comments)
    found = []
    for lit in literals:
        if not CYRILLIC.search(lit.text):
            continue
        if lit.line in single or any(a <= lit.line <= b for a, b in blocks):
            continue
        found.append({'file': rel, 'line': lit.line, 'text': lit.text})
    return found


def collect(root):
    found = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder == '.':
            dirs[:] = [d for d in dirs
                       if not d.startswith('.') and not d.startswith('build')
                       and d not in SKIPPED_TOP_FOLDERS]
        else:
            dirs[:] = [d for d in dirs if not d.startswith('.')]
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                found.extend(russian_texts_in(path, os.path.relpath(path, root)))
    return found


def load_table(path):
    """(table, clashes): the whole table from a folder of area files or from
    one file, and the texts held by more than one area file."""
    if os.path.isdir(path):
        table, _, clashes = i18ntables.load_areas(path)
        return table, clashes
    with open(path, encoding='utf-8') as f:
        return json.load(f), {}


def placeholders_differ(text, value):
    """Whether an entry fills other placeholders than its source. A counted
    text ("%1 страница|%1 страницы|%1 страниц") lists a language's own number
    of forms, each with the placeholders of the source's forms."""
    if '|' in text:
        wanted = sorted(PLACEHOLDER.findall(text.split('|')[0]))
        return any(sorted(PLACEHOLDER.findall(form)) != wanted for form in value.split('|'))
    return sorted(PLACEHOLDER.findall(value)) != sorted(PLACEHOLDER.findall(text))


def problems_of(text, table):
    """What is wrong with one source text's entries, one string per fault."""
    locales = list(table.get('meta', {}).get('locales', {}).keys())
    translations = table.get('translations', {})
    same = table.get('meta', {}).get('sameAsEnglish', {})
    english = translations.get('en', {}).get(text, '')
    faults = []
    for code in locales:
        value = translations.get(code, {}).get(text)
        if not isinstance(value, str) or not value:
            faults.append(f'{code}: missing')
        elif code == 'ru' and value != text:
            faults.append('ru: differs from the source')
        elif placeholders_differ(text, value):
            faults.append(f'{code}: placeholders differ from the source')
        elif (code not in ('ru', 'en') and value == english and RUSSIAN_LETTER.search(text)
              and text not in same.get(code, [])):
            faults.append(f'{code}: same as English (would show Russian; '
                          f'list it under meta/sameAsEnglish/{code} if the word is the same)')
    return faults


def write_table(path, table):
    for code in table.get('translations', {}):
        entries = table['translations'][code]
        table['translations'][code] = dict(sorted(entries.items()))
    for code in table.get('meta', {}).get('sameAsEnglish', {}):
        table['meta']['sameAsEnglish'][code] = sorted(set(table['meta']['sameAsEnglish'][code]))
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix='.qorl-i18n-', suffix='.json', dir=folder)
    with os.fdopen(fd, 'w', encoding='utf-8') as f:
        json.dump(table, f, ensure_ascii=False, indent=1)
        f.write('\n')
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


def merge(table, rows, locales=None):
    locales = locales or list(table['meta']['locales'].keys())
    errors = []
    for row in rows:
        source = row.get('ru', '')
        missing = [c for c in locales if not isinstance(row.get(c), str) or not row.get(c)]
        if not source or missing:
            errors.append(f'{source!r}: missing {", ".join(missing) or "ru"}')
    if errors:
        return errors
    for row in rows:
        source = row['ru']
        for code in locales:
            table['translations'].setdefault(code, {})[source] = row[code]
        same = table['meta'].setdefault('sameAsEnglish', {})
        for code in same:
            same[code] = [t for t in same[code] if t != source]
        for code in row.get('sameAsEnglish', []):
            same.setdefault(code, []).append(source)
        table['meta']['sameAsEnglish'] = {c: t for c, t in same.items() if t}
    return []


def merge_into_areas(directory, rows, found):
    """Adds or replaces rows in the area files: each row goes to the file of
    the area whose sources use it and leaves any other file. Only files whose
    entries change are written."""
    table, _ = load_table(directory)
    locales = list(table['meta']['locales'].keys())
    probe = i18ntables.empty_table()
    errors = merge(probe, rows, locales)
    if errors:
        return errors
    areas = i18ntables.areas_of_texts(found)
    parts = {os.path.basename(p): i18ntables.read_json(p)
             for p in i18ntables.area_files(directory)}
    changed = set()
    for row in rows:
        source = row['ru']
        home = i18ntables.area_file_name(areas.get(source, i18ntables.COMMON_AREA))
        for name, part in parts.items():
            if name == home:
                continue
            held = any(source in e for e in part.get('translations', {}).values())
            same = part.get('meta', {}).get('sameAsEnglish', {})
            if held or any(source in s for s in same.values()):
                for entries in part.get('translations', {}).values():
                    entries.pop(source, None)
                for code in same:
                    same[code] = [s for s in same[code] if s != source]
                changed.add(name)
        part = parts.setdefault(home, i18ntables.empty_table())
        part.setdefault('meta', {}).setdefault('sameAsEnglish', {})
        part.setdefault('translations', {})
        merge(part, [row], locales)
        changed.add(home)
    for name in sorted(changed):
        part = i18ntables.normalised({'meta': parts[name].get('meta', {}),
                                      'translations': parts[name].get('translations', {})})
        i18ntables.write_json(os.path.join(directory, name), part)
    return []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    parser.add_argument('--table')
    parser.add_argument('--json', action='store_true')
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument('--list', action='store_true')
    mode.add_argument('--template', action='store_true')
    mode.add_argument('--merge', metavar='FILE')
    args = parser.parse_args()
    table_path = args.table or os.path.join(args.root, TABLE_PATH)

    found = collect(args.root)
    if args.list:
        if args.json:
            print(json.dumps(found, ensure_ascii=False))
        else:
            for item in found:
                print(f'{item["file"]}:{item["line"]}: {json.dumps(item["text"], ensure_ascii=False)}')
        return 0

    left = i18ntables.single_table_left(table_path) if os.path.isdir(table_path) else ''
    if left:
        print(json.dumps({'ok': False, 'error': left}) if args.json else left,
              file=sys.stdout if args.json else sys.stderr)
        return 1
    table, clashes = load_table(table_path)
    if args.merge:
        with open(args.merge, encoding='utf-8') as f:
            rows = json.load(f)
        if os.path.isdir(table_path):
            errors = merge_into_areas(table_path, rows, found)
        else:
            errors = merge(table, rows)
            if not errors:
                write_table(table_path, table)
        if errors:
            print('\n'.join(errors), file=sys.stderr)
            return 1
        return 0

    failing = {}
    for item in found:
        faults = problems_of(item['text'], table)
        if faults:
            entry = failing.setdefault(item['text'], {'text': item['text'], 'faults': faults,
                                                      'places': []})
            entry['places'].append(f'{item["file"]}:{item["line"]}')

    if args.template:
        locales = list(table['meta']['locales'].keys())
        rows = [{code: (t if code == 'ru' else '') for code in locales} for t in failing]
        print(json.dumps(rows, ensure_ascii=False, indent=1))
        return 0

    twice = [{'text': t, 'files': c['files']} for t, c in sorted(clashes.items())]
    if args.json:
        print(json.dumps({'ok': not failing and not twice,
                          'texts': len({f['text'] for f in found}),
                          'failing': list(failing.values()), 'inSeveralFiles': twice},
                         ensure_ascii=False))
    else:
        for entry in failing.values():
            print(f'{json.dumps(entry["text"], ensure_ascii=False)}  ({", ".join(entry["places"])})')
            for fault in entry['faults']:
                print(f'    {fault}')
        for entry in twice:
            print(f'{json.dumps(entry["text"], ensure_ascii=False)}  in {", ".join(entry["files"])}'
                  ' (run tools/i18n/split_by_area.py to keep it in one)')
        print(f'{len(failing)} of {len({f["text"] for f in found})} Russian texts need entries'
              if failing else f'all {len({f["text"] for f in found})} Russian texts have entries')
    return 1 if failing or twice else 0


if __name__ == '__main__':
    sys.exit(main())
