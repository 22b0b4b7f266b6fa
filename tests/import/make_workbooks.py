#!/usr/bin/env python3
"""Writes the test workbooks into OUTDIR as bare OOXML parts (no spreadsheet
library needed): a styled three-sheet workbook with charts, a 120-row narrow
sheet, and hostile packages."""
import os
import struct
import sys
import zipfile

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
CT = '''<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
</Types>'''
ROOT_RELS = '''<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'''


def rels(items):
    body = ''.join('<Relationship Id="%s" Type="t" Target="%s"/>' % it for it in items)
    return '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % body


def workbook(names, hidden=()):
    sheets = ''.join('<sheet name="%s" sheetId="%d" %s r:id="rId%d"/>' % (
        n, i + 1, 'state="hidden"' if n in hidden else '', i + 1) for i, n in enumerate(names))
    return '<?xml version="1.0"?><workbook %s><sheets>%s</sheets></workbook>' % (NS, sheets)


def write(path, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', ROOT_RELS)
        for name, data in parts.items():
            z.writestr(name, data)


def sheet(rows, extra_before='', extra_after=''):
    return '<?xml version="1.0"?><worksheet %s>%s<sheetData>%s</sheetData>%s</worksheet>' % (
        NS, extra_before, rows, extra_after)


STYLES = '''<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>
<fonts count="4">
<font><sz val="11"/><color theme="1"/><name val="Calibri"/></font>
<font><b/><i/><u/><sz val="14"/><color rgb="FFFF0000"/></font>
<font><b val="0"/><u val="double"/><sz val="0"/><color indexed="10"/></font>
<font><i val="false"/><color theme="4" tint="-0.25"/></font>
</fonts>
<fills count="4">
<fill><patternFill patternType="none"/></fill>
<fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FF00B050"/><bgColor indexed="64"/></patternFill></fill>
<fill><patternFill patternType="solid"><fgColor theme="4" tint="0.3999"/></patternFill></fill>
</fills>
<borders count="2">
<border><left/><right/><top/><bottom/><diagonal/></border>
<border><left style="thin"><color rgb="FF0000FF"/></left><right style="medium"/><top style="none"/><bottom style="hair"><color indexed="81"/></bottom></border>
</borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="7">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>
<xf numFmtId="0" fontId="1" fillId="2" borderId="1" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1"><alignment horizontal="center" vertical="top" wrapText="1"/></xf>
<xf numFmtId="14" fontId="0" fillId="0" borderId="0" applyNumberFormat="1"/>
<xf numFmtId="4" fontId="2" fillId="3" borderId="0" applyFont="true"/>
<xf numFmtId="10" fontId="3" fillId="0" borderId="0"/>
<xf numFmtId="164" fontId="0" fillId="0" borderId="0"/>
<xf numFmtId="3" fontId="0" fillId="0" borderId="0"/>
</cellXfs></styleSheet>'''

THEME = '''<?xml version="1.0"?><a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements><a:clrScheme name="x">
<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>
<a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2>
<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>
<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6>
<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme></a:themeElements></a:theme>'''

SHARED = '''<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">
<si><t>Region</t></si><si><r><t>Ab</t></r><r><rPr><b/></rPr><t>cd</t></r></si><si><t xml:space="preserve"> Sales </t></si><si/></sst>'''


def chart_xml(plot, series, title=None, bar_dir=None):
    sers = ''
    for i, (cats, vals) in enumerate(series):
        c = ''.join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (k, v) for k, v in cats)
        v = ''.join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (k, x) for k, x in vals)
        sers += ('<c:ser><c:idx val="%d"/><c:tx><c:strRef><c:strCache><c:pt idx="0"><c:v>S%d</c:v></c:pt>'
                 '</c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:strCache>%s</c:strCache></c:strRef></c:cat>'
                 '<c:val><c:numRef><c:numCache>%s</c:numCache></c:numRef></c:val></c:ser>') % (i, i, c, v)
    t = ''
    if title:
        t = '<c:title><c:tx><c:rich><a:p><a:r><a:t> %s </a:t></a:r><a:r><a:t> 2023 </a:t></a:r></a:p></c:rich></c:tx></c:title>' % title
    bd = '<c:barDir val="%s"/>' % bar_dir if bar_dir else ''
    return ('<?xml version="1.0"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>%s<c:plotArea><c:%s>%s%s</c:%s>'
            '</c:plotArea></c:chart></c:chartSpace>') % (t, plot, bd, sers, plot)


def anchor(kind, fr, to, rid, ext=None):
    f = '<xdr:from><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>' % fr
    t = '<xdr:to><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>' % to if to else ''
    e = '<xdr:ext cx="%d" cy="%d"/>' % ext if ext else ''
    return ('<xdr:%s>%s%s%s<xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id="%s"/></a:graphicData></a:graphic>'
            '</xdr:graphicFrame><xdr:clientData/></xdr:%s>') % (kind, f, t, e, rid, kind)


def drawing(anchors):
    return ('<?xml version="1.0"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
            'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">%s</xdr:wsDr>') % ''.join(anchors)


def rich(path):
    rows1 = ('<row r="1" ht="30" customHeight="1"><c r="A1" t="s" s="1"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
             '<c r="D1" t="inlineStr"><is><t>inline</t></is></c></row>'
             '<row r="2"><c r="A2" s="2"><v>45000</v></c><c r="B2" s="3"><v>1234.5</v></c><c r="C2" s="4"><v>0.256</v></c>'
             '<c r="D2" t="b"><v>1</v></c><c r="E2" t="e"><v>#N/A</v></c></row>'
             '<row r="3"><c r="A3" s="5"><v>2.3456</v></c><c r="B3" s="6"><v>1234</v></c><c r="C3"><f>1+1</f><v>2</v></c>'
             '<c r="D3" t="str"><f>A1</f><v>Region</v></c><c r="E3"><v>1e3</v></c></row>')
    rows1 += ''.join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="E%d" t="s"><v>2</v></c></row>' % (r, r, r * 10, r)
                     for r in range(4, 31))
    cols = '<cols><col min="1" max="1" width="20" customWidth="1"/><col min="2" max="4" width="12.5" customWidth="1"/></cols>'
    merges = '<mergeCells count="2"><mergeCell ref="A1:C2"/><mergeCell ref="B5:D7"/></mergeCells>'
    s1 = sheet(rows1, cols, merges + '<drawing r:id="rId1"/>')
    s2 = sheet('<row r="1"><c r="A1" t="s"><v>3</v></c><c r="B1"><v>7</v></c></row>')
    s3 = sheet('<row r="2"><c r="B2" t="inlineStr"><is><t>hidden</t></is></c></row>')
    parts = {
        'xl/workbook.xml': workbook(['Data', 'Second', 'Secret'], hidden=('Secret',)),
        'xl/_rels/workbook.xml.rels': rels([('rId1', 'worksheets/sheet1.xml'), ('rId2', 'worksheets/sheet2.xml'),
                                            ('rId3', '/xl/worksheets/sheet3.xml')]),
        'xl/sharedStrings.xml': SHARED,
        'xl/styles.xml': STYLES,
        'xl/theme/theme1.xml': THEME,
        'xl/worksheets/sheet1.xml': s1,
        'xl/worksheets/sheet2.xml': s2,
        'xl/worksheets/sheet3.xml': s3,
        'xl/worksheets/_rels/sheet1.xml.rels': rels([('rId1', '../drawings/drawing1.xml')]),
        'xl/drawings/drawing1.xml': drawing([
            anchor('twoCellAnchor', (1, 7), (4, 19), 'rId1'),
            anchor('twoCellAnchor', (1, 20), (4, 28), 'rId2'),
            anchor('oneCellAnchor', (0, 30), None, 'rId3', ext=(1828800, 914400)),
            anchor('twoCellAnchor', (5, 7), (9, 19), 'rId4'),
        ]),
        'xl/drawings/_rels/drawing1.xml.rels': rels([('rId1', '../charts/chart1.xml'), ('rId2', '../charts/chart2.xml'),
                                                     ('rId3', '/xl/charts/chart3.xml'), ('rId4', '../charts/chart4.xml')]),
        'xl/charts/chart1.xml': chart_xml('barChart', [([(0, 'a'), (1, 'b'), (2, 'c')], [(0, 3), (1, 5), (2, 4)]),
                                                       ([(0, 'a'), (1, 'b'), (2, 'c')], [(0, 2), (1, 6), (2, 1)])],
                                          title='Sales', bar_dir='col'),
        'xl/charts/chart2.xml': chart_xml('lineChart', [([(0, 'x'), (2, 'z')], [(3, 12.5), (0, 'oops')])]),
        'xl/charts/chart3.xml': chart_xml('pieChart', [([], [(0, 1), (1, 3)])]),
        'xl/charts/chart4.xml': chart_xml('doughnutChart', [([], [(0, 1), (1, 2)])]),
    }
    write(path, parts)


def long_sheet(path):
    rows = ''.join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="inlineStr"><is><t>row %d</t></is></c></row>'
                   % (r, r, r, r, r) for r in range(1, 121))
    write(path, {'xl/workbook.xml': workbook(['Long']),
                 'xl/_rels/workbook.xml.rels': rels([('rId1', 'worksheets/sheet1.xml')]),
                 'xl/worksheets/sheet1.xml': sheet(rows)})


def tall_sheet(path, rows):
    body = ''.join('<row r="%d" ht="409"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1, rows + 1))
    write(path, {'xl/workbook.xml': workbook(['Tall']),
                 'xl/_rels/workbook.xml.rels': rels([('rId1', 'worksheets/sheet1.xml')]),
                 'xl/worksheets/sheet1.xml': sheet(body)})


def one_sheet(path, sheet_xml, shared=None, extra=None):
    parts = {'xl/workbook.xml': workbook(['S']),
             'xl/_rels/workbook.xml.rels': rels([('rId1', 'worksheets/sheet1.xml')]),
             'xl/worksheets/sheet1.xml': sheet_xml}
    if shared is not None:
        parts['xl/sharedStrings.xml'] = shared
    parts.update(extra or {})
    write(path, parts)


def declare_size(path, name, size):
    """Rewrites the uncompressed size the central directory declares for `name`."""
    data = bytearray(open(path, 'rb').read())
    enc = name.encode()
    pos = 0
    while True:
        pos = data.find(enc, pos)
        if pos < 0:
            break
        if data[pos - 46:pos - 42] == b'PK\x01\x02':
            struct.pack_into('<I', data, pos - 46 + 24, size)
        pos += 1
    open(path, 'wb').write(bytes(data))


def hostile(out):
    laughs = '<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">'
    prev = 'a'
    for i in range(1, 10):
        laughs += '<!ENTITY %s%d "%s">' % ('a', i, ('&%s;' % prev) * 10)
        prev = 'a%d' % i
    laughs += ']><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&%s;</t></si></sst>' % prev
    cell = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1</v></c></row>'
    one_sheet(os.path.join(out, 'laughs.xlsx'), sheet(cell), shared=laughs)
    one_sheet(os.path.join(out, 'declared4g.xlsx'), sheet(cell),
              shared='<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>x</t></si></sst>')
    declare_size(os.path.join(out, 'declared4g.xlsx'), 'xl/sharedStrings.xml', 0xFFFFFFFE)
    one_sheet(os.path.join(out, 'widecols.xlsx'),
              sheet('<row r="1"><c r="A1"><v>1</v></c></row>',
                    '<cols>' + '<col min="1" max="2147483647" width="1e308"/>' * 2000 + '<col min="-5" max="3" width="9"/></cols>'))
    one_sheet(os.path.join(out, 'farrow.xlsx'),
              sheet('<row r="1"><c r="A1"><v>1</v></c></row><row r="2147483647" ht="1e308"><c r="B2147483647"><v>2</v></c></row>'
                    '<row r="1048576"><c r="XFD1048576"><v>3</v></c></row>',
                    '', '<mergeCells><mergeCell ref="A:XFD"/><mergeCell ref="A1:XFD1048576"/>'
                    '<mergeCell ref="A1:ZZZZ2"/><mergeCell ref="A99999999999:B2"/></mergeCells>'))
    one_sheet(os.path.join(out, 'longref.xlsx'),
              sheet('<row r="1"><c r="A1"><v>1</v></c><c r="%s1"><v>2</v></c><c r="XFE1"><v>3</v></c>'
                    '<c r="\u00c91"><v>4</v></c><c r="$C$1"><v>5</v></c></row>' % ('Q' * 40)))
    ch = chart_xml('barChart', [([(-1, 'neg'), (1000000000, 'far'), (1, 'b')], [(-1, 9), (1000000000, 9), (2, 4)])])
    one_sheet(os.path.join(out, 'chartidx.xlsx'), sheet(cell, '', '<drawing r:id="rId1"/>'),
              extra={'xl/worksheets/_rels/sheet1.xml.rels': rels([('rId1', '/xl/drawings/drawing1.xml')]),
                     'xl/drawings/drawing1.xml': drawing([anchor('twoCellAnchor', (0, 0), (3, 0), 'rId1')]),
                     'xl/drawings/_rels/drawing1.xml.rels': rels([('rId1', '/xl/charts/chart1.xml')]),
                     'xl/charts/chart1.xml': ch})
    one_sheet(os.path.join(out, 'malformed.xlsx'),
              '<worksheet %s><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</' % NS)
    # 100 MiB of spaces inside the sheet part, packed to about 100 KiB.
    one_sheet(os.path.join(out, 'bomb.xlsx'), sheet(cell) + ' ' * (100 << 20))
    with open(os.path.join(out, 'notzip.xlsx'), 'w') as f:
        f.write('this is not a package')
    # A sheet whose part is missing between two good ones.
    write(os.path.join(out, 'gap.xlsx'), {
        'xl/workbook.xml': workbook(['One', 'Two', 'Three']),
        'xl/_rels/workbook.xml.rels': rels([('rId1', 'worksheets/sheet1.xml'), ('rId2', 'worksheets/sheet2.xml'),
                                            ('rId3', 'worksheets/sheet3.xml')]),
        'xl/worksheets/sheet1.xml': sheet(cell), 'xl/worksheets/sheet3.xml': sheet(cell)})


REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
PART_TYPES = {
    'worksheets/': ('worksheet', 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'),
    'sharedStrings': ('sharedStrings', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml'),
    'styles': ('styles', 'application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml'),
    'drawings/': ('drawing', 'application/vnd.openxmlformats-officedocument.drawing+xml'),
    'charts/': ('chart', 'application/vnd.openxmlformats-officedocument.drawingml.chart+xml'),
}


def kind_of(name):
    return next((v for k, v in PART_TYPES.items() if k in name), None)


def typed_rels(targets):
    body = ''.join('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (i + 1, REL, kind_of(t)[0], t)
                   for i, t in enumerate(targets))
    return '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % body


def write_typed(path, parts):
    """A package other readers (openpyxl, LibreOffice) take as a workbook too:
    every part has its content type and every relationship its type."""
    overrides = ''.join('<Override PartName="/%s" ContentType="%s"/>' % (n, kind_of(n)[1])
                        for n in parts if not n.endswith('.rels') and kind_of(n))
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT.replace('</Types>', overrides + '</Types>'))
        z.writestr('_rels/.rels', ROOT_RELS)
        for name, data in parts.items():
            z.writestr(name, data)


def bench(path, rows=20000, cols=15):
    """A large styled sheet with two charts, for the benchmark."""
    letters = [chr(65 + c) for c in range(cols)]
    words = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta']
    shared = ''.join('<si><t>%s</t></si>' % w for w in words)
    body = []
    for r in range(1, rows + 1):
        cells = []
        for c, col in enumerate(letters):
            if c % 3 == 0:
                cells.append('<c r="%s%d" t="s" s="%d"><v>%d</v></c>' % (col, r, 1 if r == 1 else 0, (r + c) % 8))
            else:
                cells.append('<c r="%s%d" s="%d"><v>%s</v></c>' % (col, r, 2 + (r + c) % 5, (r * 7 + c) * 1.25))
        body.append('<row r="%d">%s</row>' % (r, ''.join(cells)))
    ch = chart_xml('barChart', [([(k, 'c%d' % k) for k in range(6)], [(k, k * 3 + 1) for k in range(6)]),
                                ([(k, 'c%d' % k) for k in range(6)], [(k, 20 - k * 2) for k in range(6)])], title='Bench')
    ch2 = chart_xml('lineChart', [([], [(k, (k * 37) % 11) for k in range(40)])])
    write_typed(path, {
        'xl/workbook.xml': workbook(['Big']),
        'xl/_rels/workbook.xml.rels': typed_rels(['worksheets/sheet1.xml', 'sharedStrings.xml', 'styles.xml']),
        'xl/sharedStrings.xml': '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">%s</sst>' % shared,
        'xl/styles.xml': STYLES,
        'xl/worksheets/sheet1.xml': sheet(''.join(body), '', '<drawing r:id="rId1"/>'),
        'xl/worksheets/_rels/sheet1.xml.rels': typed_rels(['../drawings/drawing1.xml']),
        'xl/drawings/drawing1.xml': drawing([anchor('twoCellAnchor', (2, 5), (8, 22), 'rId1'),
                                             anchor('twoCellAnchor', (9, 30), (14, 50), 'rId2')]),
        'xl/drawings/_rels/drawing1.xml.rels': typed_rels(['../charts/chart1.xml', '../charts/chart2.xml']),
        'xl/charts/chart1.xml': ch,
        'xl/charts/chart2.xml': ch2,
    })


if __name__ == '__main__':
    out = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == '--bench':
        os.makedirs(out, exist_ok=True)
        bench(os.path.join(out, 'bench.xlsx'))
        sys.exit(0)
    os.makedirs(out, exist_ok=True)
    rich(os.path.join(out, 'rich.xlsx'))
    long_sheet(os.path.join(out, 'long.xlsx'))
    tall_sheet(os.path.join(out, 'tall.xlsx'), 2002)
    hostile(out)
