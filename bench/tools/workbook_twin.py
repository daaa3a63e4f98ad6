#!/usr/bin/env python3
"""The twin of a CSV design as a workbook, for bench/workbook_bench.sh: the
same cells in one sheet, numbers as numbers, texts as a spreadsheet program
keeps them (shared strings in xlsx, typed cells in ods), deflated as the
programs deflate them. Only what the bench's designs hold is handled: no
quotes, commas or markup characters in a field.

    workbook_twin.py DESIGN.csv OUT.xlsx|OUT.ods
"""

import sys
import zipfile

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
    '</Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
    '</Relationships>')
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="Inventory" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
    '</Relationships>')


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def column(index):
    name = ""
    index += 1
    while index > 0:
        index, rest = divmod(index - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def xlsx(rows, path):
    strings = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as book:
        book.writestr("[Content_Types].xml", CONTENT_TYPES)
        book.writestr("_rels/.rels", ROOT_RELS)
        book.writestr("xl/workbook.xml", WORKBOOK)
        book.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        with book.open("xl/worksheets/sheet1.xml", "w") as out:
            out.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                      b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                      b'<sheetData>')
            names = None
            chunk = []
            for number, fields in enumerate(rows, 1):
                if names is None or len(fields) > len(names):
                    names = [column(i) for i in range(len(fields))]
                cells = []
                for name, field in zip(names, fields):
                    if field == "":
                        continue
                    if is_number(field):
                        cells.append(f'<c r="{name}{number}"><v>{field}</v></c>')
                    else:
                        index = strings.setdefault(field, len(strings))
                        cells.append(f'<c r="{name}{number}" t="s"><v>{index}</v></c>')
                chunk.append(f'<row r="{number}">{"".join(cells)}</row>')
                if len(chunk) == 4096:
                    out.write("".join(chunk).encode())
                    chunk = []
            out.write("".join(chunk).encode())
            out.write(b"</sheetData></worksheet>")
        with book.open("xl/sharedStrings.xml", "w") as out:
            out.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                      b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')
            chunk = []
            for text in strings:
                chunk.append(f"<si><t>{text}</t></si>")
                if len(chunk) == 4096:
                    out.write("".join(chunk).encode())
                    chunk = []
            out.write("".join(chunk).encode())
            out.write(b"</sst>")


def ods(rows, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as book:
        book.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        book.writestr("META-INF/manifest.xml",
                      '<?xml version="1.0" encoding="UTF-8"?>\n'
                      '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                      '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                      '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                      '</manifest:manifest>')
        with book.open("content.xml", "w") as out:
            out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n'
                      b'<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                      b'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                      b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">'
                      b'<office:body><office:spreadsheet><table:table table:name="Inventory">')
            chunk = []
            for fields in rows:
                cells = []
                for field in fields:
                    if field == "":
                        cells.append("<table:table-cell/>")
                    elif is_number(field):
                        cells.append(f'<table:table-cell office:value-type="float" office:value="{field}">'
                                     f"<text:p>{field}</text:p></table:table-cell>")
                    else:
                        cells.append(f'<table:table-cell office:value-type="string">'
                                     f"<text:p>{field}</text:p></table:table-cell>")
                chunk.append(f'<table:table-row>{"".join(cells)}</table:table-row>')
                if len(chunk) == 4096:
                    out.write("".join(chunk).encode())
                    chunk = []
            out.write("".join(chunk).encode())
            out.write(b"</table:table></office:spreadsheet></office:body></office:document-content>")


def main():
    if len(sys.argv) != 3 or not sys.argv[2].endswith((".xlsx", ".ods")):
        sys.exit("usage: workbook_twin.py DESIGN.csv OUT.xlsx|OUT.ods")
    with open(sys.argv[1]) as design:
        rows = (line.rstrip("\n").split(",") for line in design)
        (xlsx if sys.argv[2].endswith(".xlsx") else ods)(rows, sys.argv[2])


if __name__ == "__main__":
    main()
