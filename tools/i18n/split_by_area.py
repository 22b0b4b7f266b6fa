#!/usr/bin/python3
"""Puts every interface translation into the file of the area that uses it.

Reads the area files in resources/i18n/ and, when present, the one-file table
resources/i18n/qorl_ui_translations_multilang.json (which then wins wherever
both hold a text: it is what a branch written before the split brings back),
finds where the sources use each text (as check_translations.py does), writes
one file per area (see i18ntables.py) and deletes the one-file table.

The result depends only on the table's entries and the sources, so running it
again changes nothing; run it after merging a branch that added texts to the
one-file table, or after moving code to another folder.

Usage: split_by_area.py [--root DIR]
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_translations  # noqa: E402
import i18ntables  # noqa: E402

SINGLE_TABLE = i18ntables.SINGLE_TABLE


def overlay(table, single):
    """Lays the one-file table over table: its entries and its same-as-English
    lists decide for every text it holds."""
    for code, name in single.get('meta', {}).get('locales', {}).items():
        table['meta']['locales'][code] = name
    held = set()
    for code, entries in single.get('translations', {}).items():
        table['translations'].setdefault(code, {}).update(entries)
        held.update(entries)
    same = table['meta'].setdefault('sameAsEnglish', {})
    for code in list(same):
        same[code] = [s for s in same[code] if s not in held]
    for code, sources in single.get('meta', {}).get('sameAsEnglish', {}).items():
        same.setdefault(code, []).extend(sources)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', default=os.path.normpath(os.path.join(HERE, '..', '..')))
    args = parser.parse_args()
    directory = os.path.join(args.root, i18ntables.AREA_DIR)
    single_path = os.path.join(directory, SINGLE_TABLE)

    single = i18ntables.read_json(single_path) if os.path.exists(single_path) else None
    area_paths = [p for p in i18ntables.area_files(directory)
                  if os.path.basename(p) != SINGLE_TABLE]
    table = i18ntables.empty_table()
    owners, clashes = {}, {}
    for path in area_paths:
        i18ntables.add_into(table, i18ntables.read_json(path), os.path.basename(path),
                            owners, clashes)
    if single is not None:
        overlay(table, single)
    if not table['translations']:
        print(f'no translation table in {directory}', file=sys.stderr)
        return 1
    differing = {s: c for s, c in clashes.items() if not c['same']}
    if differing and single is None:
        # Without the one-file table to decide, keeping either would lose the other.
        for source, clash in differing.items():
            print(f'{json.dumps(source, ensure_ascii=False)} is translated '
                  f'differently in {" and ".join(clash["files"])}; keep one and run again',
                  file=sys.stderr)
        return 1

    areas = i18ntables.areas_of_texts(check_translations.collect(args.root))
    parts = i18ntables.split_table(table, areas)
    # Write the area files before the one-file table goes, so a failure
    # leaves every entry somewhere.
    i18ntables.write_areas(directory, parts)
    if os.path.exists(single_path):
        os.unlink(single_path)
    counts = {a: len(p['translations'].get('ru', {})) for a, p in sorted(parts.items())}
    print(' '.join(f'{i18ntables.area_file_name(a)}:{n}' for a, n in counts.items()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
