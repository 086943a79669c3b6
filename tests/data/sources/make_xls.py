#!/usr/bin/python3
"""Writes the .xls workbooks the source tests read (Debian's python3-xlwt).

make_xls.py OUTDIR            the test workbooks, into OUTDIR
make_xls.py --rows N FILE     one sheet "Data" with a header and N rows of 10 columns
"""
import datetime
import os
import sys

import xlwt


def write_rows(sheet, rows, first=0):
    for r, row in enumerate(rows, start=first):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, value)


def contacts(path):
    # The Email / Name / City example, beside an empty sheet and one with a non-ASCII name.
    book = xlwt.Workbook(encoding="utf-8")
    write_rows(book.add_sheet("Contacts"), [
        ["Email", "Name", "City"],
        ["ann@example.org", "Ann", "Oslo"],
        ["  bob@example.org  ", "Bob", None],
        ["not an address", "Nobody", "Nowhere"],
        ["cem@example.org", "Cem", "İzmir"],
    ])
    book.add_sheet("Sheet 2 (empty)")
    write_rows(book.add_sheet("Üçüncü"), [["Email"], ["deniz@example.org"]])
    book.save(path)


def header_gap(path):
    # Row 1 with a blank cell, a cell of spaces and a number among the names.
    book = xlwt.Workbook(encoding="utf-8")
    write_rows(book.add_sheet("Gaps"), [
        ["Email", None, "Name", "   ", 2024, " City "],
        ["ann@example.org", "skipped", "Ann", "x", "y", "Oslo"],
    ])
    book.save(path)


def stop_rule(path):
    book = xlwt.Workbook(encoding="utf-8")
    # Data in rows 2 to 50 and nothing below.
    full = book.add_sheet("Rows 2 to 50")
    full.write(0, 0, "Email")
    full.write(0, 1, "Row")
    for r in range(1, 50):
        full.write(r, 0, "user%d@example.org" % (r + 1))
        full.write(r, 1, r + 1)
    # Rows 3 and 5 blank (one of them spaces only), then data; row 8 the third blank.
    gaps = book.add_sheet("Blank rows")
    write_rows(gaps, [
        ["Email", "Row"],
        ["r2@example.org", 2],
        [None, 3],
        ["r4@example.org", 4],
        ["   ", 5],
        ["r6@example.org", 6],
        ["invalid@", 7],
        [None, 8],
        ["r9@example.org", 9],
    ])
    book.save(path)


def numbers(path):
    book = xlwt.Workbook(encoding="utf-8")
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    sheet = book.add_sheet("Numbers")
    write_rows(sheet, [
        ["Email", "Int", "Half", "Tenth", "Big", "Huge", "Negative", "Flag", "Empty", "Date"],
        ["ann@example.org", 42, 12.5, 0.1, 1e10, 1e16, -3, True, "", None],
    ])
    sheet.write(1, 9, datetime.date(2024, 3, 1), date)
    book.save(path)


def bench(rows, path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Data")
    sheet.write(0, 0, "Email")
    for c in range(1, 10):
        sheet.write(0, c, "Field%d" % c)
    for r in range(1, rows + 1):
        sheet.write(r, 0, "user%d@example.org" % r)
        for c in range(1, 10):
            sheet.write(r, c, "value %d.%d" % (r, c))
    book.save(path)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--rows":
        bench(int(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    contacts(os.path.join(out, "contacts.xls"))
    header_gap(os.path.join(out, "header-gap.xls"))
    stop_rule(os.path.join(out, "stop-rule.xls"))
    numbers(os.path.join(out, "numbers.xls"))


if __name__ == "__main__":
    main()
