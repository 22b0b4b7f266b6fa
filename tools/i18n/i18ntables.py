#!/usr/bin/python3
"""The interface translation table, kept as one file per source area.

resources/i18n/ holds one JSON file per folder of the sources that shows texts
(mainwindow.json, view.json, view-editing.json, ...): a text lives in the file
of the deepest folder holding every place that uses it, and a text used in
several top-level folders, or used nowhere, lives in common.json. Each file has
the schema of the whole table,

  {"meta": {"locales": {...}, "sameAsEnglish": {"de": [...], ...}},
   "translations": {"ru": {SOURCE: TEXT, ...}, "en": {...}, ...}}

with the list of locales only in common.json. The program embeds the union of
the files, which the build makes with

  i18ntables.py --merged OUT [--dir DIR]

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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--dir', default=os.path.normpath(os.path.join(here, '..', '..', AREA_DIR)))
    parser.add_argument('--merged', metavar='OUT', required=True)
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
    return 0


if __name__ == '__main__':
    sys.exit(main())
