#!/usr/bin/python3
"""Copies a help project to a build folder with its pages in the code page of its language.

Help viewers decode a compiled help file's pages with the Windows code page of the language
the project names ("Language=0x41F": Turkish, Windows-1254), whatever the pages declare.
The sources are written in any character set they declare (UTF-8 by default); here each
.html / .hhc / .hhk file is re-encoded into that code page, its charset declaration is set to
it, and a character the code page lacks becomes a numeric character reference.

usage: encode_help.py <project folder> <output folder>
"""

import pathlib
import re
import sys

# Windows code pages by primary language (the low ten bits of the language identifier).
CODE_PAGES = {
    0x01: 1256, 0x02: 1251, 0x03: 1252, 0x05: 1250, 0x06: 1252, 0x07: 1252, 0x08: 1253,
    0x09: 1252, 0x0A: 1252, 0x0B: 1252, 0x0C: 1252, 0x0D: 1255, 0x0E: 1250, 0x0F: 1252,
    0x10: 1252, 0x11: 932, 0x12: 949, 0x13: 1252, 0x14: 1252, 0x15: 1250, 0x16: 1252,
    0x18: 1250, 0x19: 1251, 0x1B: 1250, 0x1D: 1252, 0x1E: 874, 0x1F: 1254, 0x22: 1251,
    0x24: 1250, 0x25: 1257, 0x26: 1257, 0x27: 1257, 0x2A: 1258,
}
TEXT_SUFFIXES = {".html", ".htm", ".hhc", ".hhk"}
DECLARATION = re.compile(rb"""(charset\s*=\s*["']?\s*)([A-Za-z0-9_.:-]+)""", re.IGNORECASE)
HEAD = re.compile(rb"<head[^>]*>", re.IGNORECASE)
HTML = re.compile(rb"<html[^>]*>", re.IGNORECASE)


def fail(message):
    sys.exit(f"encode_help.py: {message}")


def project_code_page(project):
    match = re.search(rb"^\s*Language\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+)", project.read_bytes(), re.MULTILINE)
    if not match:
        fail(f"{project} names no language (Language=0x...)")
    lcid = int(match.group(1), 0)
    if lcid & 0x3FF not in CODE_PAGES:
        fail(f"{project}: no code page known for language 0x{lcid:X}; add it to CODE_PAGES")
    return CODE_PAGES[lcid & 0x3FF]


def encode_page(data, code_page, name):
    declared = DECLARATION.search(data)
    source_charset = declared.group(2).decode("ascii") if declared else "utf-8"
    try:
        text = data.decode(source_charset)
    except (LookupError, UnicodeDecodeError) as error:
        fail(f"{name} cannot be read as its declared character set {source_charset}: {error}")
    target = f"windows-{code_page}".encode("ascii")
    encoded = text.encode(f"cp{code_page}", errors="xmlcharrefreplace")
    if declared:
        return DECLARATION.sub(lambda m: m.group(1) + target, encoded, count=1)
    meta = b'<meta http-equiv="Content-Type" content="text/html; charset=' + target + b'">'
    head = HEAD.search(encoded)
    if head:
        return encoded[: head.end()] + b"\n" + meta + encoded[head.end():]
    html = HTML.search(encoded)
    if html:
        return encoded[: html.end()] + b"\n<head>" + meta + b"</head>" + encoded[html.end():]
    fail(f"{name} has neither a charset declaration nor an <html> element to put one in")


def main():
    if len(sys.argv) != 3:
        fail("usage: encode_help.py <project folder> <output folder>")
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    projects = list(source.glob("*.hhp"))
    if len(projects) != 1:
        fail(f"{source} must hold exactly one .hhp project")
    code_page = project_code_page(projects[0])
    output.mkdir(parents=True, exist_ok=True)
    for path in sorted(source.iterdir()):
        if not path.is_file():
            continue
        data = path.read_bytes()
        if path.suffix.lower() in TEXT_SUFFIXES:
            data = encode_page(data, code_page, path)
        (output / path.name).write_bytes(data)


if __name__ == "__main__":
    main()
