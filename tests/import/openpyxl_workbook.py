#!/usr/bin/env python3
"""Writes OUT.xlsx with openpyxl and prints, as JSON, what openpyxl itself
reads back from the saved file: sheets, cell values, merges, widths,
heights, the look of each styled cell (colours resolved to RGB) and the
charts' kinds and anchors. Exits 3 when openpyxl is not installed."""
import colorsys
import datetime
import json
import sys

try:
    import openpyxl
    from openpyxl.chart import BarChart, LineChart, PieChart, Reference
    from openpyxl.styles import Color, Font, PatternFill
    from openpyxl.styles.colors import COLOR_INDEX
except ImportError:
    sys.exit(3)

SLOTS = ['dk1', 'lt1', 'dk2', 'lt2', 'accent1', 'accent2', 'accent3', 'accent4', 'accent5', 'accent6',
         'hlink', 'folHlink']


def theme_of(path):
    """The theme colours of the saved package in the program's order: the
    slots as the theme lists them, dark and light entries not exchanged."""
    import re
    import zipfile
    with zipfile.ZipFile(path) as z:
        xml = z.read('xl/theme/theme1.xml').decode('utf-8')
    colours = []
    for slot in SLOTS:
        m = re.search(r'<a:%s>\s*<a:(?:sysClr|srgbClr)([^>]*)>' % slot, xml)
        attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
        colours.append(attrs.get('lastClr') or attrs['val'])
    return colours


THEME = []


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Данные'
    ws['A1'] = 'Region'
    ws['A1'].font = Font(bold=True, italic=True, underline='single', size=14, color='FFFF0000')
    ws['A1'].fill = PatternFill('solid', fgColor='FF00B050')
    ws.merge_cells('A1:C2')
    ws['D1'] = 'Итого'
    ws['D1'].fill = PatternFill('solid', fgColor=Color(indexed=10))
    ws['E1'] = 'tinted'
    ws['E1'].fill = PatternFill('solid', fgColor=Color(theme=4, tint=0.3999))
    ws['E1'].font = Font(color=Color(theme=5, tint=-0.25))
    ws['A3'] = 0.256
    ws['A3'].number_format = '0.00%'
    ws['B3'] = 1234.5
    ws['B3'].number_format = '#,##0.00'
    ws['C3'] = 2.3456
    ws['C3'].number_format = '0.000'
    ws['D3'] = 45000
    ws['D3'].number_format = 'dd.mm.yyyy'
    for r in range(4, 12):
        ws.cell(row=r, column=1, value='Q%d' % (r - 3))
        ws.cell(row=r, column=2, value=r * 3)
        ws.cell(row=r, column=3, value=20 - r)
    ws.merge_cells('B13:D15')
    ws['B13'] = 'merged'
    ws.column_dimensions['A'].width = 20
    ws.column_dimensions['B'].width = 12.5
    ws.row_dimensions[1].height = 30
    ws.row_dimensions[4].height = 22.5

    bar = BarChart()
    bar.type = 'col'
    bar.add_data(Reference(ws, min_col=2, max_col=3, min_row=4, max_row=6), titles_from_data=False)
    bar.set_categories(Reference(ws, min_col=1, min_row=4, max_row=6))
    ws.add_chart(bar, 'F3')
    line = LineChart()
    line.add_data(Reference(ws, min_col=2, min_row=4, max_row=11))
    ws.add_chart(line, 'F20')
    pie = PieChart()
    pie.add_data(Reference(ws, min_col=2, min_row=4, max_row=7))
    ws.add_chart(pie, 'F37')

    second = wb.create_sheet('Second')
    second['A1'] = 'second'
    second['B2'] = 7
    hidden = wb.create_sheet('Hidden')
    hidden.sheet_state = 'hidden'
    hidden['C3'] = 'hidden'
    wb.save(path)


def tinted(hex_rgb, tint):
    r, g, b = (int(hex_rgb[i:i + 2], 16) / 255.0 for i in (0, 2, 4))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    l = l * (1 + tint) if tint < 0 else l * (1 - tint) + tint
    return [round(v * 255) for v in colorsys.hls_to_rgb(h, l, s)]


def rgb(color):
    if color is None:
        return None
    if color.type == 'rgb':
        return [int(color.rgb[i:i + 2], 16) for i in (2, 4, 6)]
    if color.type == 'indexed':
        return [int(COLOR_INDEX[color.indexed][i:i + 2], 16) for i in (2, 4, 6)]
    if color.type == 'theme':
        return tinted(THEME[color.theme], color.tint or 0)
    return None


def read(path):
    THEME[:] = theme_of(path)
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        cells = {}
        looks = {}
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c.value, datetime.datetime):
                    cells[c.coordinate] = (c.value - datetime.datetime(1899, 12, 30)).days
                elif c.value is not None:
                    cells[c.coordinate] = c.value
                if c.has_style:
                    looks[c.coordinate] = {
                        'bold': bool(c.font.b), 'italic': bool(c.font.i), 'underline': bool(c.font.u),
                        'size': c.font.sz, 'color': rgb(c.font.color),
                        'fill': rgb(c.fill.fgColor) if c.fill.fill_type == 'solid' else None,
                        'format': c.number_format,
                    }
        charts = []
        for chart in ws._charts:
            marker = chart.anchor._from
            charts.append({'type': chart.tagname, 'row': marker.row, 'col': marker.col,
                           'cx': chart.anchor.ext.width, 'cy': chart.anchor.ext.height})
        sheets.append({
            'name': ws.title, 'hidden': ws.sheet_state != 'visible', 'cells': cells,
            'merges': sorted(str(m) for m in ws.merged_cells.ranges),
            'widths': {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth},
            'heights': {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None},
            'widthsByIndex': {str(openpyxl.utils.column_index_from_string(k) - 1): d.width
                              for k, d in ws.column_dimensions.items() if d.customWidth},
            'looks': looks, 'charts': charts,
        })
    return {'sheets': sheets}


if __name__ == '__main__':
    write(sys.argv[1])
    json.dump(read(sys.argv[1]), sys.stdout, ensure_ascii=False, default=str)
