"""Workbook designs read by `tessarel batch`, made by the real programs:
LibreOffice (headless) converts the shipped CSV design to xlsx and ods, and
recalculates workbooks; openpyxl writes workbooks with title rows, formulas,
percentages, merged cells and several sheets. Broken workbooks are made
from a good one with zipfile."""

import datetime
import json
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

import openpyxl
import pytest

SOURCE = os.environ["TESSAREL_SOURCE_DIR"]
PROGRAM = os.environ["TESSAREL_PROGRAM"]
SOFFICE = os.environ.get("TESSAREL_SOFFICE", "soffice")
PART = "cv5m40-2"


def tessarel(*args):
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=120)


def soffice(workdir, target, outdir, *files):
    """One LibreOffice run converting every file (its start-up is slow)."""
    profile = "file://" + os.path.join(workdir, "profile")
    subprocess.run([SOFFICE, "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                    target, "--outdir", outdir, *files],
                   check=True, capture_output=True, timeout=180)


def write_inventory(path):
    """A budget an engineer keeps: a notes sheet first, then the inventory
    below a merged title and a blank row, with units in the headers."""
    book = openpyxl.Workbook()
    notes = book.active
    notes.title = "Notes"
    notes["A1"] = "Board power budget"
    notes["A2"] = "mode and count are on the next sheet"
    sheet = book.create_sheet("Inventory")
    sheet["A1"] = "BRAM inventory, rev 3"
    sheet.merge_cells("A1:F1")
    sheet.append([])
    sheet.append(["Name", "Count", "Mode", "Clock A (MHz)", "Enable A", "Width (bits)", "Remarks"])
    sheet.append(["rx", 4, "RAMB36", 250, 0.8, 36, "checked"])
    sheet["E4"].number_format = "0%"
    sheet.append(["tx", "=B4*2", "RAMB18", 125.5, 0.5, 18])
    sheet.append([])
    sheet.append(["bad", True, "RAMB36", datetime.date(2024, 1, 2), 0.5, 9])
    sheet.append(["pair", 2, "RAMB36", 100, 0.5, 9])
    sheet.merge_cells("A8:A9")
    sheet.append([None, 2, "RAMB36", 100, 0.5, 9])
    parts = book.create_sheet("parts")
    parts.append(["name", "vccint"])
    parts.append([PART, 1.0])
    book.save(path)


def write_board(path):
    """A board whose parts sheet (after the design's) gives each part's
    Vccint, with the mistakes people make in one."""
    book = openpyxl.Workbook()
    board = book.active
    board.title = "Board"
    board.append(["Name", "Part", "Count", "Mode", "Clock A (MHz)", "Vccint (V)"])
    board.append(["rx", PART, 4, "RAMB36", 250, None])
    board.append(["tx", PART, 2, "RAMB36", 250, 1.0])  # the parts sheet says 1.05
    board.append(["dsp", "cv6h120-2", 2, "RAMB36", 300, None])
    board.append(["io", "cv4l25-2", 2, "RAMB18", 125, None])
    parts = book.create_sheet("parts")
    parts.append(["Name", "Vccint (V)", "Notes"])
    parts.append([PART, 1.05, "checked"])
    parts.append(["cv6h120-2", 0.85])
    parts.append([PART.upper(), 1.0])
    parts.append(["cv4l10-1", 1.0])
    parts.append(["cv4l25-2", "high"])
    parts.append([None, 1.0])
    book.save(path)


def write_long(path, rows):
    """A sheet far longer than the reader's window, its names (shared
    strings, also longer than a window) holding escaped characters."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Long"
    sheet.append(["name", "count", "mode", "clock_a_mhz"])
    for i in range(rows):
        sheet.append([f"ram<{i}>&\"{'x' * (i % 40)}\"", i % 7 + 1, "RAMB18", 100 + i % 13 * 12.5])
    book.save(path)


@pytest.fixture(scope="module")
def books():
    workdir = tempfile.mkdtemp(prefix="tessarel-workbooks-")
    csv = os.path.join(workdir, "design.csv")
    shutil.copy(os.path.join(SOURCE, "examples", "design.csv"), csv)
    inventory = os.path.join(workdir, "inventory.xlsx")
    write_inventory(inventory)
    board = os.path.join(workdir, "board.xlsx")
    write_board(board)
    long = os.path.join(workdir, "long.xlsx")
    write_long(long, LONG_ROWS)
    converted = os.path.join(workdir, "lo")
    soffice(workdir, "xlsx", converted, csv, inventory)
    soffice(workdir, "ods", converted, csv, inventory, board, long)
    yield {
        "dir": workdir,
        "csv": csv,
        "openpyxl": inventory,
        "xlsx": os.path.join(converted, "design.xlsx"),
        "ods": os.path.join(converted, "design.ods"),
        "recalculated": os.path.join(converted, "inventory.xlsx"),
        "recalculated_ods": os.path.join(converted, "inventory.ods"),
        "board": board,
        "board_ods": os.path.join(converted, "board.ods"),
        "long": long,
        "long_ods": os.path.join(converted, "long.ods"),
    }
    shutil.rmtree(workdir, ignore_errors=True)


def test_converted_designs_estimate_as_their_csv(books):
    expected = tessarel("batch", books["csv"], "--part", PART, "--format", "csv")
    assert expected.returncode == 0, expected.stderr
    for kind in ("xlsx", "ods"):
        run = tessarel("batch", books[kind], "--part", PART, "--format", "csv")
        assert (run.returncode, run.stderr) == (0, ""), kind
        assert run.stdout == expected.stdout, kind


LONG_ROWS = 12000


def test_a_sheet_longer_than_a_window(books):
    for kind in ("long", "long_ods"):
        run = tessarel("batch", books[kind], "--part", "cv6h120-2", "--format", "json")
        # (The part has too few sites for them all: status 1, no problem.)
        assert run.returncode == 1 and "problem" not in run.stderr, (kind, run.stderr)
        rows = json.loads(run.stdout)["rows"]
        assert len(rows) == LONG_ROWS, kind
        for i in (0, 1, 4321, LONG_ROWS - 1):
            assert rows[i]["line"] == i + 2, kind
            assert rows[i]["name"] == f"ram<{i}>&\"{'x' * (i % 40)}\"", kind
            assert rows[i]["count"] == i % 7 + 1, kind


def rows_of(csv_text):
    lines = csv_text.strip().split("\n")
    header = lines[0].split(",")
    return [dict(zip(header, line.split(","))) for line in lines[1:]]


def test_an_engineers_workbook(books):
    run = tessarel("batch", books["openpyxl"], "--part", PART, "--format", "csv",
                   "--with-inputs")
    assert run.returncode == 1
    # The header below the title, units in brackets, percentages as
    # fractions, the blank row passed over, a merged cell as its top-left.
    rows = rows_of(run.stdout)
    assert [(r["line"], r["name"], r["count"]) for r in rows] == [
        ("4", "rx", "4"), ("8", "pair", "2"), ("9", "row9", "2")]
    assert (rows[0]["clock_a_mhz"], rows[0]["enable_a"], rows[0]["width_b_write"]) == ("250", "0.8", "36")
    name = books["openpyxl"]
    assert run.stderr.splitlines()[:4] == [
        f"{name}: Inventory!G3: unknown column 'Remarks' (columns: " + run.stderr.split(
            "(columns: ")[1].split(")")[0] + "); its cells are ignored",
        f"{name}: Inventory!B5: count is a formula without a value kept in the workbook; "
        "recalculate and save it, then read it again",
        f"{name}: Inventory!B7: count is TRUE or FALSE: not a value of count",
        f"{name}: Inventory!D7: clock_a_mhz is a date or time: not a value of clock_a_mhz",
    ]


def test_formulas_read_by_their_kept_values(books):
    for kind in ("recalculated", "recalculated_ods"):
        run = tessarel("batch", books[kind], "--part", PART, "--format", "csv")
        rows = rows_of(run.stdout)
        assert [(r["name"], r["count"]) for r in rows][:2] == [("rx", "4"), ("tx", "8")], kind
        assert "formula" not in run.stderr, kind
        assert "Inventory!D7: clock_a_mhz is a date or time" in run.stderr, kind
    # LibreOffice keeps TRUE as a boolean in xlsx (in ods, as the number 1).
    run = tessarel("batch", books["recalculated"], "--part", PART)
    assert "Inventory!B7: count is TRUE or FALSE: not a value of count" in run.stderr


def test_the_sheet_by_name_or_number(books):
    by_name = tessarel("batch", books["recalculated"], "--part", PART, "--sheet", "Inventory")
    by_number = tessarel("batch", books["recalculated"], "--part", PART, "--sheet", "2")
    assert by_name.stdout == by_number.stdout and "rx" in by_name.stdout
    cases = [
        ("Nope", "the workbook has no sheet 'Nope' (sheets: Notes, Inventory, parts)"),
        ("1", "sheet '1' has no header row that names at least two design columns"),
    ]
    for sheet, message in cases:
        run = tessarel("batch", books["recalculated"], "--part", PART, "--sheet", sheet)
        assert run.returncode == 2 and message in run.stderr, sheet


def test_the_parts_sheet_gives_each_parts_vccint(books):
    for kind in ("board", "board_ods"):
        name = books[kind]
        run = tessarel("batch", name, "--format", "json")
        assert run.returncode == 1, (kind, run.stderr)
        parts = {p["name"]: (p["vccint"], p["vccintSource"]) for p in json.loads(run.stdout)["parts"]}
        assert parts == {PART: (1.05, "design"), "cv6h120-2": (0.85, "design"),
                         "cv4l25-2": (1.0, "default")}, kind
        # Each mistake is named by its cell; a row that gives another Vccint
        # than the sheet is a problem of the row, as in a CSV design.
        run = tessarel("batch", name)
        assert run.stderr.splitlines() == [
            f"{name}: parts!A4: part 'CV5M40-2' is named twice in the parts sheet "
            "(first at parts!A2); this row is ignored",
            f"{name}: parts!B6: vccint 'high' is neither a number of volts nor min, max or "
            "default",
            f"{name}: parts!A7: the part's name is missing (the parts sheet gives a name and a "
            "vccint per row)",
            f"{name}: part {PART}: vccint 1 differs from the part's 1.05 (the rows of a part "
            "take one Vccint)",
            f"{name}: parts!A5: part 'cv4l10-1' has its Vccint given, but no row of the design "
            "uses it",
            "tessarel: 5 problems in the design",
        ], kind
    # Rows on the run's part use it too, whatever the output (the shipped
    # example names no part in its first rows).
    example = os.path.join(SOURCE, "docs", "examples", "board.xlsx")
    for output in ("csv", "json", "text"):
        run = tessarel("batch", example, "--part", PART, "--format", output, "--jobs", "2")
        assert (run.returncode, run.stderr) == (0, ""), output
    # --vccint still wins over the sheet; the sheet is no design sheet.
    run = tessarel("batch", books["board"], "--vccint", f"{PART}=1", "--format", "json")
    parts = {p["name"]: (p["vccint"], p["vccintSource"]) for p in json.loads(run.stdout)["parts"]}
    assert parts[PART] == (1.0, "option")
    run = tessarel("batch", books["board"], "--sheet", "parts")
    assert run.returncode == 2 and "has no 'mode' column" in run.stderr


def rebuilt(source, target, change=None, drop=None):
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
        for info in old.infolist():
            if info.filename == drop:
                continue
            data = old.read(info.filename)
            if change and info.filename in change:
                data = change[info.filename](data)
            new.writestr(info.filename, data)


def deflate_bomb(source, target, part, mib):
    """The archive with `part` inflating to `mib` MiB of blanks before its text."""
    with zipfile.ZipFile(source) as old, \
            zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as new:
        for info in old.infolist():
            if info.filename != part:
                new.writestr(info.filename, old.read(info.filename))
                continue
            with new.open(part, "w") as out:
                blanks = b" " * (1 << 20)
                for _ in range(mib):
                    out.write(blanks)
                out.write(old.read(part))


def declared_size(source, target, part, size):
    """The archive with `part` declaring `size` bytes inflated: a bomb as its
    table of contents shows it."""
    data = bytearray(open(source, "rb").read())
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_size = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + name_size]) == part.encode():
            struct.pack_into("<I", data, at + 24, size)
        at = data.find(b"PK\x01\x02", at + 4)
    open(target, "wb").write(bytes(data))


def test_broken_workbooks_are_refused_and_nothing_is_written(books):
    source = books["recalculated"]
    workdir = books["dir"]
    sheet = "xl/worksheets/sheet2.xml"
    strings = "xl/sharedStrings.xml"
    whole = open(source, "rb").read()
    cases = {
        "not-a-zip.xlsx": ("not a workbook: not a zip archive",
                           lambda p: open(p, "w").write("mode\nRAMB36\n")),
        "cut.xlsx": ("the workbook is cut short or damaged",
                     lambda p: open(p, "wb").write(whole[:len(whole) // 2])),
        "bomb.xlsx": (f"part '{sheet}' would inflate to 1600 MiB, past the bound of 1536 MiB",
                      lambda p: deflate_bomb(source, p, sheet, 1600)),
        "lie.xlsx": (f"its part '{sheet}' declares more bytes than its data can inflate to",
                     lambda p: declared_size(source, p, sheet, 3 << 30)),
        "dtd.xlsx": (f"part '{sheet}' declares a DTD or entities: refused",
                     lambda p: rebuilt(source, p, {sheet: lambda d: d.replace(
                         b"?>", b'?><!DOCTYPE w [<!ENTITY a "RAMB36">]>', 1)})),
        "no-strings.xlsx": (f"its part '{strings}' is missing",
                            lambda p: rebuilt(source, p, drop=strings)),
        "rows.xlsx": ("cell Inventory!A1048577 lies outside the 1048576 rows",
                      lambda p: rebuilt(source, p, {sheet: lambda d: d.replace(
                          b"</sheetData>",
                          b'<row r="1048577"><c r="A1048577"><v>1</v></c></row></sheetData>')})),
        "order.xlsx": ("cells of sheet Inventory are out of order: Inventory!A2 comes after",
                       lambda p: rebuilt(source, p, {sheet: lambda d: d.replace(
                           b'r="A4"', b'r="A2"', 1)})),
        "long-cell.xlsx": ("cell Inventory!A4 holds more than 1 MiB",
                           lambda p: rebuilt(source, p, {strings: lambda d: d.replace(
                               b">rx<", b">" + b"x" * (1 << 20) + b"x<", 1)})),
    }
    for name, (message, make) in cases.items():
        path = os.path.join(workdir, name)
        make(path)
        output = os.path.join(workdir, name + ".out")
        run = tessarel("batch", path, "--part", PART, "-o", output)
        assert run.returncode == 2, name
        assert message in run.stderr, (name, run.stderr)
        assert run.stderr.startswith(path + ": ") or f"\n{path}: " in run.stderr, name
        assert not os.path.exists(output), name


def numbers_of(csv_text):
    """The cells of a CSV table, numbers as floats."""
    table = []
    for line in csv_text.strip().split("\n"):
        cells = []
        for cell in line.split(","):
            try:
                cells.append(float(cell))
            except ValueError:
                cells.append(cell.strip('"'))
        table.append(cells)
    return table


def test_the_workbook_written_opens_in_both_programs(books):
    workdir = books["dir"]
    written = os.path.join(workdir, "results.xlsx")
    inputs = os.path.join(workdir, "results-with-inputs.xlsx")
    for path, extra in ((written, []), (inputs, ["--with-inputs"])):
        run = tessarel("batch", books["csv"], "--part", PART, "--format", "xlsx", "-o", path,
                       *extra)
        assert (run.returncode, run.stdout) == (0, ""), run.stderr
    csv = tessarel("batch", books["csv"], "--part", PART, "--format", "csv").stdout

    book = openpyxl.load_workbook(written)
    assert book.sheetnames == ["Rows", "Summary", "Parts", "Messages"]
    rows = book["Rows"]
    assert [c.value for c in rows[1]] == csv.split("\n")[0].split(",")
    assert (rows.freeze_panes, rows.auto_filter.ref) == ("A2", "A1:J22")
    assert (rows["B2"].value, rows["C2"].value, rows["E2"].number_format) == (
        "rx_fifo", 4, "0.000000")
    summary = book["Summary"]
    (chart,) = summary._charts
    (series,) = chart.series
    assert series.tx.strRef.f == "Summary!$B$14"
    assert (series.cat.strRef or series.cat.numRef).f == "Summary!$A$15:$A$23"
    assert series.val.numRef.f == "Summary!$B$15:$B$23"
    assert summary["A14"].value == "power by mode (W)" and summary["B14"].value == PART
    parts = book["Parts"]
    assert [c.value for c in parts[1]] == ["part", "family", "vccint", "vccintFrom", "totalW",
                                           "vccintA", "deviceFile", "sha256"]
    assert [c.value for c in parts[2]][:4] == [PART, "corvane5", 1, "default"]
    assert len(parts["H2"].value) == 64  # the device file's SHA-256

    # LibreOffice's CSV of the Rows sheet holds the numbers of the CSV output.
    converted = os.path.join(workdir, "lo-csv")
    soffice(workdir, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false",
            converted, written)
    shown = numbers_of(open(os.path.join(converted, "results.csv")).read())
    expected = numbers_of(csv)
    assert len(shown) == len(expected)
    for got, want in zip(shown, expected):
        assert got == pytest.approx(want, rel=1e-12)

    # Written with its inputs, the workbook reads back as the same design.
    again = tessarel("batch", inputs, "--part", PART, "--format", "csv")
    assert (again.returncode, again.stdout) == (0, csv)


def test_every_cell_of_the_rows_in_its_column_with_its_format(books):
    """The rows' cells in both programs: blank fields as blank cells (the
    cells after them in their columns), text with markup characters as it
    is, and each number with its column's format; over rows enough for the
    sheet's data to be compressed in several blocks."""
    design = os.path.join(books["dir"], "gaps.csv")
    with open(design, "w") as out:
        out.write("name,count,mode,width,clock_a_mhz,clock_b_mhz,enable_a,toggle\n"
                  "a & <b>,4,RAMB36,36,,250,0.5,\n")
        for i in range(1500):
            out.write(f"c{i},{i % 7 + 1},FIFO18,,{100 + i},,,0.25\n")
    path = os.path.join(books["dir"], "gaps.xlsx")
    run = tessarel("batch", design, "--part", PART, "--with-inputs", "--format", "xlsx", "-o",
                   path)
    assert run.returncode == 1 and "BRAM sites, the part has" in run.stderr  # over-used only
    csv = tessarel("batch", design, "--part", PART, "--with-inputs", "--format", "csv").stdout
    lines = [line.split(",") for line in csv.strip().split("\n")]
    header = lines[0]
    formats = {"line": "0", "count": "0", "vccint": "0.###", "clock_a_mhz": "0.###",
               "clock_b_mhz": "0.###"}
    formats.update({name: "0" for name in header if name.startswith("width_")})
    formats.update({name: "0.0%" for name in header
                    if name.startswith(("enable_", "write_rate_")) or name == "toggle"})
    formats.update({name: "0.000000" for name in header if name.endswith(("W", "vccintA"))})
    rows = openpyxl.load_workbook(path)["Rows"]
    for r, fields in enumerate(lines[1:], start=2):
        for c, (name, field) in enumerate(zip(header, fields), start=1):
            cell = rows.cell(r, c)
            if field == "":
                assert cell.value is None, (name, r)
            elif isinstance(cell.value, str):
                assert cell.value == field, (name, r)
            else:
                kept = float("%.16g" % float(field))  # the workbook's 16 digits
                assert (cell.value, cell.number_format) == (kept, formats[name]), (name, r)
    assert rows.max_row == len(lines) and rows.max_column == len(header)

    converted = os.path.join(books["dir"], "lo-gaps")
    soffice(books["dir"], "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false",
            converted, path)
    shown = [line.split(",") for line in open(os.path.join(converted, "gaps.csv")).read()
             .strip().split("\n")]
    assert [[f == "" for f in line] for line in shown] == [[f == "" for f in line]
                                                           for line in lines]
    assert shown[1][1] == "a & <b>"


def test_a_board_written_with_its_inputs_reads_back_bit_for_bit(books):
    """Every part's Vccint and the inputs that need 17 significant digits
    (a clock after --scale, a rate and a Vccint given so) come back exactly:
    as numbers where the workbook's 16 digits keep them, else as their text."""
    design = os.path.join(books["dir"], "exact.csv")
    with open(design, "w") as out:
        out.write("name,part,vccint,count,mode,width,clock_a_mhz,enable_a\n"
                  "a,,,4,FIFO36,36,200,0.30000000000000004\n"
                  "b,cv6h120-2,,12,RAMB36,36,300,0.5\n"
                  "c,cv4l25-2,1.0000000000000002,6,RAMB18,18,125,0.1\n")
    options = ("--part", PART, "--vccint", "cv6h120-2=max", "--scale", "clock_a_mhz=1.1",
               "--jobs", "2", "--with-inputs")
    path = os.path.join(books["dir"], "exact.xlsx")
    written = tessarel("batch", design, *options, "--format", "xlsx", "-o", path)
    assert written.returncode == 0, written.stderr
    expected = tessarel("batch", design, *options, "--format", "csv").stdout
    # Read back with no options: the sheet names each row's part and Vccint.
    again = tessarel("batch", path, "--format", "csv", "--with-inputs")
    assert (again.returncode, again.stderr) == (0, "")
    assert again.stdout == expected

    book = openpyxl.load_workbook(path)
    rows = list(book["Rows"].iter_rows(values_only=True))
    header = expected.split("\n")[0].split(",")
    assert list(rows[0]) == header
    cells = [dict(zip(header, row)) for row in rows[1:]]
    assert [(c["part"], c["vccint"], c["clock_a_mhz"], c["enable_a"]) for c in cells] == [
        (PART, 1, "220.00000000000003", "0.30000000000000004"),
        ("cv6h120-2", 0.892, 330, 0.5),
        ("cv4l25-2", "1.0000000000000002", 137.5, 0.1)]
    parts = {row[0]: row[2] for row in book["Parts"].iter_rows(min_row=2, values_only=True)}
    assert parts == {PART: 1, "cv6h120-2": 0.892, "cv4l25-2": "1.0000000000000002"}


def test_the_messages_sheet_names_the_cells(books):
    path = os.path.join(books["dir"], "messages.xlsx")
    run = tessarel("batch", books["openpyxl"], "--part", PART, "--format", "xlsx", "-o", path)
    assert run.returncode == 1
    messages = list(openpyxl.load_workbook(path)["Messages"].iter_rows(values_only=True))
    assert messages[0] == ("line", "message")
    assert (5, "Inventory!B5: count is a formula without a value kept in the workbook; "
               "recalculate and save it, then read it again") in messages
    assert (7, "Inventory!D7: clock_a_mhz is a date or time: not a value of clock_a_mhz") in messages


def test_a_board_keeps_each_parts_rail(books):
    board = os.path.join(SOURCE, "docs", "examples", "board.csv")
    path = os.path.join(books["dir"], "board.xlsx")
    run = tessarel("batch", board, "--part", PART, "--vccint", "cv6h120-2=max", "--format",
                   "xlsx", "-o", path)
    assert run.returncode == 0, run.stderr
    book = openpyxl.load_workbook(path)
    summary = list(book["Summary"].iter_rows(values_only=True))
    header = summary[0]
    assert header == ("part", "mode", "count", "sites", "sitesAvailable", "vccint", "totalW",
                      "vccintA")
    totals = {row[0]: row for row in summary[1:] if row[1] == "all"}
    assert set(totals) == {PART, "cv6h120-2", "cv4l25-2", "all"}
    for part in (PART, "cv6h120-2", "cv4l25-2"):
        row = totals[part]
        assert row[7] == pytest.approx(row[6] / row[5], rel=1e-12)
    board_row = totals["all"]
    assert (board_row[5], board_row[7]) == (None, None)  # no current summed over rails
    assert board_row[6] == pytest.approx(sum(totals[p][6] for p in totals if p != "all"))
    parts = {row[0]: row for row in book["Parts"].iter_rows(min_row=2, values_only=True)}
    assert parts["cv6h120-2"][3] == "option" and parts[PART][3] == "default"
    assert parts["cv6h120-2"][2] == totals["cv6h120-2"][5]


def activity_inventory(path):
    """The example design that names the example simulation's RAM, on the
    second sheet below a title, with a second row whose instance is not in
    the simulation and a bad one."""
    book = openpyxl.Workbook()
    book.active.title = "Notes"
    book.active["A1"] = "the inventory is on the next sheet"
    sheet = book.create_sheet("Inventory")
    sheet["A1"] = "Shared RAM, rev 2"
    sheet.append([])
    sheet.append(["Name", "Count", "Mode", "Width (bits)", "Write mode A", "Write mode B",
                  "Instance", "Clock A (MHz)", "Remarks"])
    sheet.append(["shared_dpram", 6, "RAMB36", 18, "read_first", "write_first",
                  "tb.u_sys.u_ram", None, "from the testbench"])
    sheet.append(["spare", 2, "RAMB18", 18, None, None, "tb.u_sys.u_spare", 50])
    sheet.append(["bad", "many", "RAMB36", 18])
    book.save(path)


def test_a_workbook_is_filled_from_a_simulation(books):
    simulation = os.path.join(SOURCE, "examples", "simulation.vcd")
    workbook = os.path.join(books["dir"], "activity.xlsx")
    activity_inventory(workbook)
    before = open(workbook, "rb").read()
    # The same rows as a CSV design, filled the way a CSV design is.
    csv = os.path.join(books["dir"], "activity.csv")
    with open(csv, "w") as out:
        out.write("name,count,mode,width,write_mode_a,write_mode_b,instance,clock_a_mhz\n"
                  "shared_dpram,6,RAMB36,18,read_first,write_first,tb.u_sys.u_ram,\n"
                  "spare,2,RAMB18,18,,,tb.u_sys.u_spare,50\n")
    expected = tessarel("batch", csv, "--part", PART, "--activity", simulation, "--format", "csv")
    assert expected.returncode == 1, expected.stderr  # spare is not in the simulation

    # batch: the sheet's rows filled and estimated, the bad row reported by its cell.
    for sheet in ([], ["--sheet", "Inventory"]):
        run = tessarel("batch", workbook, *sheet, "--part", PART, "--activity", simulation,
                       "--format", "csv", "--jobs", "2")
        assert run.returncode == 1, run.stderr
        assert "Inventory!B6: count 'many' is not a number" in run.stderr
        assert "instance 'tb.u_sys.u_spare' is not in the simulation" in run.stderr
        got, want = numbers_of(run.stdout), numbers_of(expected.stdout)
        assert [row[1:] for row in got] == [row[1:] for row in want]  # line: the sheet's row
        assert [row[0] for row in got[1:]] == [4.0, 5.0]

    # activity: the filled rows as a CSV design, which estimates as the batch
    # did; the workbook is left as it is.
    out = os.path.join(books["dir"], "filled.csv")
    run = tessarel("activity", simulation, "--design", workbook, "-o", out)
    assert run.returncode == 1, run.stderr
    assert f"activity: {workbook} is left as it is" in run.stderr
    assert "Inventory!B6: count 'many' is not a number\n" in run.stderr
    assert "a row with a problem above is left out of the filled design" in run.stderr
    filled = open(out).read().splitlines()
    assert filled[0] == ("name,count,mode,width,clock_a_mhz,clock_b_mhz,enable_a,enable_b,"
                         "write_rate_a,write_rate_b,write_mode_a,write_mode_b,toggle,instance")
    assert filled[1].startswith("shared_dpram,6,RAMB36,18,99.96001599360257,")
    assert filled[2] == "spare,2,RAMB18,18,50,,,,,,,,,tb.u_sys.u_spare"
    again = tessarel("batch", out, "--part", PART, "--format", "csv")
    assert again.returncode == 0, again.stderr
    assert [row[1:] for row in numbers_of(again.stdout)] == \
        [row[1:] for row in numbers_of(expected.stdout)]
    assert open(workbook, "rb").read() == before

    # Never a workbook as the output, nor the workbook itself.
    for target in (os.path.join(books["dir"], "filled.xlsx"), workbook):
        run = tessarel("activity", simulation, "--design", workbook, "-o", target)
        assert (run.returncode, run.stdout) == (2, ""), run.stderr
        assert "give -o FILE.csv" in run.stderr
    assert not os.path.exists(os.path.join(books["dir"], "filled.xlsx"))
    assert open(workbook, "rb").read() == before


def test_a_workbook_that_cannot_be_made_says_why_and_writes_nothing(books):
    path = os.path.join(books["dir"], "never.xlsx")
    missing = os.path.join(books["dir"], "no-such-directory")
    run = subprocess.run([PROGRAM, "batch", books["csv"], "--part", PART, "--format", "xlsx",
                          "-o", path], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "TMPDIR": missing})
    assert run.returncode == 2
    assert f"cannot make the workbook's temporary file in {missing}" in run.stderr
    assert not os.path.exists(path)


def test_a_text_longer_than_a_cell_holds_fails_the_workbook(books):
    design = os.path.join(books["dir"], "long-name.csv")
    with open(design, "w") as out:
        out.write("name,mode,width\n" + "x" * 40000 + ",RAMB36,36\n")
    path = os.path.join(books["dir"], "long-name.xlsx")
    run = tessarel("batch", design, "--part", PART, "--format", "xlsx", "-o", path)
    assert run.returncode == 2
    assert ("line 2: a text of 40000 bytes is longer than a workbook's cell holds "
            "(32767 characters)") in run.stderr
    assert not os.path.exists(path)


def test_xlsx_needs_an_output_file(books):
    run = tessarel("batch", books["csv"], "--part", PART, "--format", "xlsx")
    assert run.returncode == 2
    assert "--format xlsx needs -o FILE" in run.stderr


def test_sweep_as_a_workbook_with_a_line_chart(books):
    path = os.path.join(books["dir"], "sweep.xlsx")
    sweep = ("sweep", "--parts", f"{PART},cv5m40-1", "--mode", "RAMB36",
             "--vary", "clock_a_mhz=100:300:50")
    run = tessarel(*sweep, "--format", "xlsx", "-o", path)
    assert run.returncode == 0, run.stderr
    csv = tessarel(*sweep, "--format", "csv").stdout
    sheet = openpyxl.load_workbook(path)["Sweep"]
    # (The workbook keeps 16 significant digits, the CSV output 17.)
    cells = [list(row) for row in sheet.iter_rows(values_only=True)]
    expected = numbers_of(csv)
    assert cells[0] == expected[0] and len(cells) == len(expected)
    for got, want in zip(cells[1:], expected[1:]):
        assert got[:2] == want[:2]
        assert got[2:] == pytest.approx(want[2:], rel=1e-15)
    (chart,) = sheet._charts
    assert type(chart).__name__ == "LineChart"
    assert [(s.val.numRef.f, (s.cat.numRef or s.cat.strRef).f) for s in chart.series] == [
        ("Sweep!$C$2:$C$6", "Sweep!$B$2:$B$6"), ("Sweep!$C$7:$C$11", "Sweep!$B$7:$B$11")]


def test_the_chart_picture_of_the_docs_is_made_again(books):
    assert shutil.which("pdftoppm") is not None, "no pdftoppm: ./scripts/setup installs poppler-utils"
    picture = os.path.join(books["dir"], "chart.png")
    run = subprocess.run([os.path.join(SOURCE, "scripts", "chart-picture"), PROGRAM, picture],
                         capture_output=True, text=True, timeout=180,
                         env={**os.environ, "SOFFICE": SOFFICE})
    assert run.returncode == 0, run.stderr
    with open(picture, "rb") as made:
        assert made.read(8) == b"\x89PNG\r\n\x1a\n"
    assert os.path.getsize(picture) > 10000  # a page with a chart, not a blank one
