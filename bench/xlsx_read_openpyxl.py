#!/usr/bin/python3
"""Reads an .xlsx workbook with openpyxl the way the import reader does (every cell of every
sheet, values only) REPEAT times and prints the fastest and the mean read time as JSON.

Usage: xlsx_read_openpyxl.py FILE [REPEAT]
"""
import json
import sys
import time

try:
    import openpyxl
except ImportError:
    print(json.dumps({"error": "openpyxl is not installed (Debian package python3-openpyxl)"}))
    sys.exit(3)


def read(path):
    workbook = openpyxl.load_workbook(path, read_only=True, data_only=True)
    rows = 0
    for sheet in workbook.worksheets:
        values = [row for row in sheet.iter_rows(values_only=True) if any(v is not None for v in row)]
        rows += max(0, len(values) - 1)  # without the header row
    workbook.close()
    return rows


def main():
    path = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rows = read(path)  # warm-up
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        read(path)
        times.append(time.perf_counter() - start)
    print(json.dumps({
        "min_seconds": min(times),
        "mean_seconds": sum(times) / len(times),
        "data_rows": rows,
        "openpyxl": openpyxl.__version__,
    }))


if __name__ == "__main__":
    main()
