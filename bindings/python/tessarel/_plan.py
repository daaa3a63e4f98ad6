"""tessarel.plan: logical memories built from a part's block RAMs."""

from __future__ import annotations

import json
import math
import os
from typing import Any, Dict, List, Optional

from . import _tessarel


def _memories_of(memories: Any) -> List[Dict[str, Any]]:
    """The memories as a list of dicts: from a file, a DataFrame, a dict of
    columns or a list of dicts."""
    if isinstance(memories, (str, os.PathLike)):
        path = os.fspath(memories)
        with open(path, "rb") as file:
            text = file.read().decode("utf-8", errors="replace")
        return [{"_file": path, "_text": text}]
    module = type(memories).__module__ or ""
    if module.startswith("pandas") and hasattr(memories, "to_dict"):
        memories = memories.to_dict(orient="records")
    elif isinstance(memories, dict):
        columns = {key: list(values) for key, values in memories.items()}
        count = max((len(values) for values in columns.values()), default=0)
        memories = [{key: values[i] for key, values in columns.items() if i < len(values)}
                    for i in range(count)]
    rows = []
    for row in memories:
        if not isinstance(row, dict):
            raise TypeError("memories must be a path, a DataFrame, a dict of columns or a list "
                            f"of dicts, not a list of {type(row).__name__}")
        clean = {}
        for key, value in row.items():
            if value is None or (isinstance(value, float) and math.isnan(value)):
                continue  # an empty cell: the field is not given
            if hasattr(value, "item"):  # a numpy scalar
                value = value.item()
            if isinstance(value, float) and value.is_integer():
                value = int(value)  # a column of whole numbers that pandas made floats
            clean[str(key)] = value
        rows.append(clean)
    return rows


def plan(memories: Any, part: Optional[str] = None, objective: str = "power",
         max_sites: Optional[int] = None, address_spread: str = "even",
         device_path: Any = None) -> Any:
    """Builds logical memories from the part's block RAMs, as ``tessarel plan``.

    ``memories`` is a CSV or JSON file, a pandas DataFrame, a dict of columns
    or a list of dicts with ``name``, ``depth`` (words), ``width`` (bits),
    ``kind`` ("single-port", "simple dual-port", "true dual-port" or "FIFO")
    and the ports' fields (``clock_a_mhz``, ``enable_a``, ...; ``part`` per
    memory for a board). ``objective`` is "power" (the least power within the
    sites) or "sites"; ``max_sites`` is every part's budget of 36-kbit sites
    (default: the part's own count); ``device_path`` as for :func:`parts`. Returns a pandas DataFrame, one row per
    memory: the chosen arrangement (``mode``, ``read_width``, ``write_width``,
    ``width_slices``, ``depth_slices``, ``cascade``, ``blocks``, ``sites``,
    ``block_w``, ``total_w``, ``vccint_a``), the same with the prefix
    ``fewest_sites_`` for the arrangement with the fewest sites, ``saving_pct``,
    and ``note`` and ``problem`` (None when there is none). Raises ValueError
    for memories that cannot be read, UnknownPartError for an unknown part.
    """
    import pandas

    rows = _memories_of(memories)
    if len(rows) == 1 and "_text" in rows[0]:
        path, text = rows[0]["_file"], rows[0]["_text"]
        rows = _tessarel._plan_file(path, text, part, objective, max_sites, address_spread,
                                    device_path)
    else:
        rows = _tessarel._plan(json.dumps(rows), part, objective, max_sites, address_spread,
                               device_path)
    return pandas.DataFrame(rows)
