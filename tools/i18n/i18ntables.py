#!/usr/bin/python3
"""The interface translation table, kept as one file per source area.

resources/i18n/ holds one JSON file per folder of the sources that shows texts
(mainwindow.json, view.json, view-editing.json, ...): a text lives in the file
of the deepest folder holding every place that uses it, and a text used in
several top-level folders, or used nowhere, lives in common.json. Each file has
the schema of the whole table,

  {"meta": {"locales": {...}, "sameAsEnglish": {"de": [...], ...}},
   "translations": {"ru": {SOURCE: TEXT, ...}, "en": {...}, ...}}

with the list of locales only in common.json. The build joins the files with

  i18ntables.py --merged OUT [--dir DIR] [--compact DIR]

and the program embeds the compact form (--compact): one file per locale, so a
start reads only its own language (and English) and parses no JSON. Each
compact file is a run of UTF-8 strings, each ending in a NUL byte: the number
of pairs in decimal, then source and text of each pair, then the sources
checked to be the same word as in English. locales.tab lists code and display
name of each locale. The texts' own language (Russian) keeps only the rows
whose shown text is not the source itself, so usually its file is empty and a
Russian start reads nothing at all.

A text found in two files is reported; the build refuses it only when the two
files translate it differently, as then no one can tell which is meant.
"""

import argparse
import json
import os
import sys
import tempfile

COMMON_AREA = 'common'
AREA_DIR = os.path.join('resources', 'i18n')
# The one-file table the area files replaced; a branch written before the
# split brings it back, and split_by_area.py takes it in.
SINGLE_TABLE = 'qorl_ui_translations_multilang.json'


def single_table_left(directory):
    """A message when the one-file table lies among the area files, else ''."""
    if os.path.exists(os.path.join(directory, SINGLE_TABLE)):
        return (f'{SINGLE_TABLE} is back in {directory} (a merge brought it); '
                'run tools/i18n/split_by_area.py to put its entries in the area files')
    return ''


def area_file_name(area):
    return area.replace('/', '-') + '.json'


def area_of_folders(folders):
    """The area of a text used in the given source folders (relative paths
    with '/'): their deepest common folder, else the common area."""
    if not folders or any(f in ('', '.') for f in folders):
        return COMMON_AREA
    common = os.path.commonprefix([f.split('/') for f in folders])
    return '/'.join(common) if common else COMMON_AREA


def areas_of_texts(found):
    """Maps each source text to its area, from check_translations.collect()."""
    folders = {}
    for item in found:
        folder = os.path.dirname(item['file']).replace(os.sep, '/')
        folders.setdefault(item['text'], set()).add(folder)
    return {text: area_of_folders(sorted(f)) for text, f in folders.items()}


def area_files(directory):
    if not os.path.isdir(directory):
        return []
    return sorted(os.path.join(directory, n) for n in os.listdir(directory)
                  if n.endswith('.json') and not n.startswith('.'))


def read_json(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def empty_table():
    return {'meta': {'locales': {}, 'sameAsEnglish': {}}, 'translations': {}}


def add_into(table, part, origin, owners, clashes):
    """Adds one file's entries to table. owners maps each source text to the
    first file holding it; a text met in another file gets an entry in
    clashes: {"files": [...], "same": whether every file translates it alike}."""
    meta = part.get('meta', {})
    for code, name in meta.get('locales', {}).items():
        table['meta']['locales'].setdefault(code, name)
    for code, entries in part.get('translations', {}).items():
        target = table['translations'].setdefault(code, {})
        for source, value in entries.items():
            first = owners.setdefault(source, origin)
            if first != origin:
                clash = clashes.setdefault(source, {'files': [first], 'same': True})
                if origin not in clash['files']:
                    clash['files'].append(origin)
                if source in target and target[source] != value:
                    clash['same'] = False
            target.setdefault(source, value)
    for code, sources in meta.get('sameAsEnglish', {}).items():
        same = table['meta']['sameAsEnglish'].setdefault(code, [])
        same.extend(s for s in sources if s not in same)


def load_areas(directory):
    """(table, owners, clashes): the union of the area files in directory, the
    file each text came from, and the texts found in more than one file."""
    table = empty_table()
    owners = {}
    clashes = {}
    for path in area_files(directory):
        add_into(table, read_json(path), os.path.basename(path), owners, clashes)
    return table, owners, clashes


def normalised(table):
    """The table with its entries sorted, as every writer stores it."""
    out = {'meta': {}, 'translations': {}}
    if table['meta'].get('locales'):
        out['meta']['locales'] = dict(table['meta']['locales'])
    same = {c: sorted(set(s)) for c, s in table['meta'].get('sameAsEnglish', {}).items() if s}
    if same:
        out['meta']['sameAsEnglish'] = same
    for code, entries in table['translations'].items():
        if entries:
            out['translations'][code] = dict(sorted(entries.items()))
    return out


def write_json(path, data):
    """Writes data beside path and then replaces it, so a failed write never
    leaves half a table."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix='.qorl-i18n-', suffix='.json', dir=folder)
    try:
        with os.fdopen(fd, 'w', encoding='utf-8') as f:
            json.dump(data, f, ensure_ascii=False, indent=1)
            f.write('\n')
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def split_table(table, areas):
    """Splits a whole table into {area: table}: each source text goes to the
    area areas gives it, else to the common area, which also keeps the list of
    locales. Every locale's entry of a text goes with it."""
    locales = list(table['meta'].get('locales', {}).keys())
    codes = locales + [c for c in table['translations'] if c not in locales]
    sources = set()
    for entries in table['translations'].values():
        sources.update(entries)
    parts = {COMMON_AREA: empty_table()}
    parts[COMMON_AREA]['meta']['locales'] = dict(table['meta'].get('locales', {}))
    for source in sorted(sources):
        part = parts.setdefault(areas.get(source, COMMON_AREA), empty_table())
        for code in codes:
            value = table['translations'].get(code, {}).get(source)
            if value is not None:
                part['translations'].setdefault(code, {})[source] = value
    for code, same in table['meta'].get('sameAsEnglish', {}).items():
        for source in same:
            part = parts.setdefault(areas.get(source, COMMON_AREA), empty_table())
            part['meta']['sameAsEnglish'].setdefault(code, []).append(source)
    return {area: normalised(part) for area, part in parts.items()}


def write_areas(directory, parts, keep_others=False):
    """Writes each area's file, rewriting only those whose content changed,
    and removes the files of areas no longer present unless keep_others."""
    wanted = {area_file_name(a): p for a, p in parts.items()}
    for name, part in sorted(wanted.items()):
        path = os.path.join(directory, name)
        if os.path.exists(path) and read_json(path) == part:
            continue
        write_json(path, part)
    if not keep_others:
        for path in area_files(directory):
            if os.path.basename(path) not in wanted:
                os.unlink(path)


RUSSIAN_LETTERS = set(chr(c) for c in range(0x0410, 0x0450)) | {'\u0401', '\u0451'}


def has_russian_letter(text):
    return any(c in RUSSIAN_LETTERS for c in text)


def texts_of(table, code):
    """The rows of one locale that give a text (an empty or non-text entry
    counts as none)."""
    return {k: v for k, v in table['translations'].get(code, {}).items()
            if k and isinstance(v, str) and v}


def russian_exceptions(table):
    """The rows of the texts' own language whose shown text is not the source:
    a Russian entry that differs from its source, or (for a source without
    Russian letters and no Russian entry) its English entry."""
    ru = texts_of(table, 'ru')
    en = texts_of(table, 'en')
    rows = {}
    for source in set(ru) | set(en):
        if not source:
            continue
        shown = ru.get(source) or ''
        if not shown and not has_russian_letter(source):
            shown = en.get(source) or ''
        if shown and shown != source:
            rows[source] = shown
    return rows


def compact_bytes(pairs, same=()):
    items = [str(len(pairs))]
    for source in sorted(pairs):
        items += [source, pairs[source]]
    items += sorted(same)
    return b''.join(item.encode('utf-8') + b'\0' for item in items)


def write_bytes(path, data):
    """Replaces path only when its content changes, and only once the new
    content is fully written."""
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    except OSError:
        pass
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix='.compact-')
    with os.fdopen(fd, 'wb') as f:
        f.write(data)
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


def write_compact(directory, table):
    locales = table['meta'].get('locales', {})
    names = {code: (name if isinstance(name, str) else code) for code, name in locales.items()}
    for code in table['translations']:
        names.setdefault(code, code)
    listing = []
    for code, name in names.items():
        listing += [code, name]
    write_bytes(os.path.join(directory, 'locales.tab'),
                b''.join(item.encode('utf-8') + b'\0' for item in listing))
    same = table['meta'].get('sameAsEnglish', {})
    for code in names:
        if code == 'ru':
            data = compact_bytes(russian_exceptions(table))
        else:
            pairs = texts_of(table, code)
            data = compact_bytes(pairs, same.get(code, []))
        write_bytes(os.path.join(directory, code + '.tab'), data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--dir', default=os.path.normpath(os.path.join(here, '..', '..', AREA_DIR)))
    parser.add_argument('--merged', metavar='OUT', required=True)
    parser.add_argument('--compact', metavar='DIR')
    args = parser.parse_args()
    left = single_table_left(args.dir)
    if left:
        print(left, file=sys.stderr)
        return 1
    table, _, clashes = load_areas(args.dir)
    if not table['translations']:
        print(f'no translation files in {args.dir}', file=sys.stderr)
        return 1
    differing = {s: c for s, c in clashes.items() if not c['same']}
    for source, clash in differing.items():
        print(f'{json.dumps(source, ensure_ascii=False)} is translated differently in '
              f'{" and ".join(clash["files"])}; keep one and run tools/i18n/split_by_area.py',
              file=sys.stderr)
    if differing:
        return 1
    write_json(args.merged, normalised(table))
    if args.compact:
        write_compact(args.compact, table)
    return 0


if __name__ == '__main__':
    sys.exit(main())
