#!/usr/bin/python3
"""Writes the workbooks the source tests read: each one as .xls (Debian's python3-xlwt), .xlsx
(python3-openpyxl) and .ods (written here: a zip of XML), with the same sheets and cells.

make_xls.py OUTDIR            the test workbooks, into OUTDIR
make_xls.py --rows N FILE     one sheet "Data" with a header and N rows of 10 columns (.xls)
"""
import datetime
import html
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape, quoteattr

import openpyxl
import xlwt
from openpyxl.utils.datetime import CALENDAR_MAC_1904

DATE_FORMAT = "YYYY-MM-DD"


def contacts():
    # The Email / Name / City example, beside an empty sheet and one with a non-ASCII name.
    return [
        ("Contacts", [
            ["Email", "Name", "City"],
            ["ann@example.org", "Ann", "Oslo"],
            ["  bob@example.org  ", "Bob", None],
            ["not an address", "Nobody", "Nowhere"],
            ["cem@example.org", "Cem", "İzmir"],
        ]),
        ("Sheet 2 (empty)", []),
        ("Üçüncü", [["Email"], ["deniz@example.org"]]),
    ]


def header_gap():
    # Row 1 with a blank cell, a cell of spaces and a number among the names.
    return [("Gaps", [
        ["Email", None, "Name", "   ", 2024, " City "],
        ["ann@example.org", "skipped", "Ann", "x", "y", "Oslo"],
    ])]


def stop_rule():
    full = [["Email", "Row"]] + [["user%d@example.org" % r, r] for r in range(2, 51)]
    # Rows 3 and 5 blank (one of them spaces only), then data; row 8 the third blank.
    gaps = [
        ["Email", "Row"],
        ["r2@example.org", 2],
        [None, 3],
        ["r4@example.org", 4],
        ["   ", 5],
        ["r6@example.org", 6],
        ["invalid@", 7],
        [None, 8],
        ["r9@example.org", 9],
    ]
    return [("Rows 2 to 50", full), ("Blank rows", gaps)]


def numbers():
    return [("Numbers", [
        ["Email", "Int", "Half", "Tenth", "Big", "Huge", "Negative", "Empty", "Date"],
        ["ann@example.org", 42, 12.5, 0.1, 1e10, 1e16, -3, "", datetime.date(2024, 3, 1)],
    ])]


def gaps():
    # Rows of data below a run of rows without an address, and below wholly empty rows.
    return [
        ("No address", [
            ["Email", "Name"],
            ["ann@example.org", "Ann"],
            ["bob@example.org", "Bob"],
            [None, "No address 1"],
            [None, "No address 2"],
            [None, "No address 3"],
            ["cem@example.org", "Cem"],
            ["dan@example.org", "Dan"],
        ]),
        ("Empty rows", [
            ["Email", "Name"],
            ["ann@example.org", "Ann"],
            [],
            [],
            [],
            ["bob@example.org", "Bob"],
        ]),
        ("Empty row 1", [
            [],
            ["Email", "Name"],
        ]),
    ]


def dates_1904():
    # A workbook in the 1904 date system, as Excel for Mac saves it.
    return [("Dates", [
        ["Email", "Date"],
        ["ann@example.org", datetime.date(2016, 5, 23)],
    ])]


WORKBOOKS = {
    "contacts": contacts,
    "header-gap": header_gap,
    "stop-rule": stop_rule,
    "numbers": numbers,
    "gaps": gaps,
    "dates-1904": dates_1904,
}

# Cells with number formats, as (value, Excel format code, what the sheet shows), a date in a
# custom code, and booleans; written as .xls, .xlsx and .ods. The .xls keeps the codes of Excel's
# built-in formats (0.00, 0%, #,##0, ...) as format numbers and the others as its own records.
FORMATTED = [
    (3.1, "0.00", "3.10"),
    (0.25, "0%", "25%"),
    (0.125, "0.0%", "12.5%"),
    (1234.5, "#,##0.00", "1,234.50"),
    (1234567, "#,##0", "1,234,567"),
    (1234.5, '#,##0.00 "€"', "1,234.50 €"),
    (-2.5, "0.00", "-2.50"),
    (-2.5, "0.00;(0.00)", "(2.50)"),
    (2.5, "0", "3"),
    (12345, "0.00E+00", "1.23E+04"),
    (0.1, "General", "0.1"),
    (-7, '"Nr. "000', "-Nr. 007"),
    (datetime.date(2024, 3, 1), "DD.MM.YYYY", "2024-03-01"),
    (True, None, "TRUE"),
    (False, None, "FALSE"),
]


def formats_sheet():
    return [["Email"] + ["F%d" % i for i in range(1, len(FORMATTED) + 1)],
            ["ann@example.org"] + [value for value, _, _ in FORMATTED]]


def write_xls(sheets, path, dates_1904=False, codes=None):
    book = xlwt.Workbook(encoding="utf-8")
    book.dates_1904 = dates_1904
    date = xlwt.easyxf(num_format_str=DATE_FORMAT)
    styles = [xlwt.easyxf(num_format_str=code) if code else None for code in codes or []]
    for name, rows in sheets:
        sheet = book.add_sheet(name)
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is None:
                    continue
                if r > 0 and c < len(styles) and styles[c]:
                    sheet.write(r, c, value, styles[c])
                elif isinstance(value, datetime.date):
                    sheet.write(r, c, value, date)
                else:
                    sheet.write(r, c, value)
    book.save(path)


def write_xlsx(sheets, path, dates_1904=False, codes=None):
    book = openpyxl.Workbook()
    book.remove(book.active)
    if dates_1904:
        book.epoch = CALENDAR_MAC_1904
    for name, rows in sheets:
        sheet = book.create_sheet(name)
        for r, row in enumerate(rows, start=1):
            for c, value in enumerate(row, start=1):
                if value is None or value == "":
                    continue
                cell = sheet.cell(row=r, column=c, value=value)
                if codes and r > 1 and codes[c - 1]:
                    cell.number_format = codes[c - 1]
                elif isinstance(value, datetime.date):
                    cell.number_format = DATE_FORMAT
    book.save(path)
    if dates_1904:
        # Excel also writes an extension's workbookPr, in another namespace, without date1904.
        with zipfile.ZipFile(path) as z:
            parts = {name: z.read(name) for name in z.namelist()}
        parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
            b"</workbook>",
            b'<extLst><ext uri="{79F54976-1DA5-4618-B147-4CDE4B953A38}" '
            b'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
            b'<x14:workbookPr defaultImageDpi="220"/></ext></extLst></workbook>')
        assert b"x14:workbookPr" in parts["xl/workbook.xml"] and b'date1904="1"' in parts["xl/workbook.xml"]
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in parts.items():
                z.writestr(name, data)


def ods_number_style(name, code):
    """The OpenDocument number style for the Excel codes of FORMATTED, as office programs write them."""
    sections = code.split(";")

    def style(style_name, section, maps=""):
        kind = "percentage-style" if "%" in section else "number-style"
        m = re.match(r'^([^#0]*)([#,0]+)(?:\.(0+))?(E\+0+)?(.*)$', section)
        prefix, digits, decimals, exponent, suffix = m.groups()
        places = len(decimals or "")
        texts = lambda t: "".join("<number:text>%s</number:text>" % escape(x)
                                  for x in [t.replace('"', "")] if x)
        if exponent:
            number = ('<number:scientific-number number:decimal-places="%d" number:min-integer-digits="1" '
                      'number:min-exponent-digits="%d"/>' % (places, len(exponent) - 2))
        else:
            number = ('<number:number number:decimal-places="%d" number:min-integer-digits="%d"%s/>'
                      % (places, digits.count("0"), ' number:grouping="true"' if "," in digits else ""))
        return ('<number:%s style:name="%s">%s%s%s%s</number:%s>'
                % (kind, style_name, texts(prefix), number, texts(suffix), maps, kind))

    if len(sections) == 1:
        return style(name, sections[0])
    return (style(name + "P0", sections[0])
            + style(name, sections[1], '<style:map style:condition="value()&gt;=0" style:apply-style-name="%sP0"/>'
                    % name))


def ods_cell(value, style=None):
    if value is None or value == "":
        return "<table:table-cell/>"
    if style and not isinstance(value, datetime.date):
        kind = "percentage" if "%" in style[1] else "float"
        return ('<table:table-cell table:style-name="%s" office:value-type="%s" office:value="%s"><text:p>x</text:p>'
                "</table:table-cell>" % (style[0], kind, repr(value)))
    if isinstance(value, bool):
        return ('<table:table-cell office:value-type="boolean" office:boolean-value="%s"><text:p>%s</text:p>'
                "</table:table-cell>" % (str(value).lower(), str(value).upper()))
    if isinstance(value, datetime.date):
        return ('<table:table-cell office:value-type="date" office:date-value="%s"><text:p>%s</text:p>'
                "</table:table-cell>" % (value.isoformat(), value.strftime("%d.%m.%Y")))
    if isinstance(value, (int, float)):
        return ('<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p>'
                "</table:table-cell>" % (repr(value), value))
    # Runs of spaces are written as text:s, as office programs do.
    text = escape(value)
    if "  " in value or value.startswith(" "):
        stripped = value.lstrip(" ")
        lead = len(value) - len(stripped)
        text = ('<text:s text:c="%d"/>' % lead if lead else "") + escape(stripped)
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % text


def write_ods(sheets, path, codes=None):
    body = []
    styles = []
    cell_styles = {}
    for i, code in enumerate(codes or []):
        if code and code != "General" and "YY" not in code:   # dates are written as date cells
            cell_styles[i] = ("ce%d" % i, code)
            styles.append(ods_number_style("N%d" % i, code))
            styles.append('<style:style style:name="ce%d" style:family="table-cell" style:data-style-name="N%d"/>'
                          % (i, i))
    for name, rows in sheets:
        body.append("<table:table table:name=%s>" % quoteattr(name))
        body.append('<table:table-column table:number-columns-repeated="16"/>')
        for r, row in enumerate(rows):
            body.append("<table:table-row>%s<table:table-cell table:number-columns-repeated=\"1000\"/>"
                        "</table:table-row>" % "".join(ods_cell(v, cell_styles.get(c) if r else None)
                                                        for c, v in enumerate(row)))
        # Office programs end a sheet with one row element repeated to the last row.
        body.append('<table:table-row table:number-rows-repeated="1048000"><table:table-cell/></table:table-row>')
        body.append("</table:table>")
    content = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
        'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2">'
        "<office:automatic-styles>%s</office:automatic-styles>"
        "<office:body><office:spreadsheet>%s</office:spreadsheet></office:body></office:document-content>"
        % ("".join(styles), "".join(body)))
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" '
        'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        "</manifest:manifest>")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", manifest, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)


def shared_strings_twin(source, path):
    """The .xlsx as Excel writes it: texts in xl/sharedStrings.xml (with rich-text runs and a
    phonetic guide that is not shown), relative relationship targets."""
    with zipfile.ZipFile(source) as z:
        parts = {name: z.read(name).decode("utf-8") for name in z.namelist()}
    shared = []

    def to_shared(match):
        text = match.group(2)
        shared.append(text)
        return '<c r="%s" t="s"><v>%d</v></c>' % (match.group(1), len(shared) - 1)

    for name in [n for n in parts if n.startswith("xl/worksheets/")]:
        parts[name] = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t[^>]*>(.*?)</t></is></c>', to_shared,
                             parts[name])
    items = []
    for text in (html.unescape(t) for t in shared):
        if len(text) > 2:   # split into two runs, as formatting within a cell does
            items.append("<si><r><t>%s</t></r><r><rPr><b/></rPr><t>%s</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si>"
                         % (escape(text[:2]), escape(text[2:])))
        else:
            items.append("<si><t>%s</t></si>" % escape(text))
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'count="%d" uniqueCount="%d">%s</sst>' % (len(shared), len(shared), "".join(items)))
    rels = parts["xl/_rels/workbook.xml.rels"].replace('Target="/xl/', 'Target="')
    parts["xl/_rels/workbook.xml.rels"] = rels.replace(
        "</Relationships>",
        '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
        'Target="sharedStrings.xml" Id="rIdShared"/></Relationships>')
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        "</Types>",
        '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def bench(rows, path):
    sheet = [["Email"] + ["Field%d" % c for c in range(1, 10)]]
    sheet += [["user%d@example.org" % r] + ["value %d.%d" % (r, c) for c in range(1, 10)]
              for r in range(1, rows + 1)]
    write_xls([("Data", sheet)], path)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--rows":
        bench(int(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, sheets in WORKBOOKS.items():
        mac = name == "dates-1904"
        write_xls(sheets(), os.path.join(out, name + ".xls"), dates_1904=mac)
        write_xlsx(sheets(), os.path.join(out, name + ".xlsx"), dates_1904=mac)
        write_ods(sheets(), os.path.join(out, name + ".ods"))
    codes = [None] + [code for _, code, _ in FORMATTED]
    write_xls([("Formats", formats_sheet())], os.path.join(out, "formats.xls"), codes=codes)
    write_xlsx([("Formats", formats_sheet())], os.path.join(out, "formats.xlsx"), codes=codes)
    write_ods([("Formats", formats_sheet())], os.path.join(out, "formats.ods"), codes=codes)
    shared_strings_twin(os.path.join(out, "contacts.xlsx"), os.path.join(out, "contacts-shared.xlsx"))


if __name__ == "__main__":
    main()
