"""Block-RAM power estimates from Python.

The library's estimator on a part's device data, with the parameter names of
the ``tessarel`` program::

    import tessarel
    env = tessarel.Environment("cv5m40-2")
    est = env.estimate("RAMB36", width=36, clock_a_mhz=200, enable_a=0.5)
    est.total_w

``estimate_many`` estimates many rows at once (a list of dicts, a dict of
columns, numpy arrays or a pandas DataFrame) and ``estimate_design`` a design
file as ``tessarel batch`` reads it. The library's messages never go to
standard output: they are kept on each result and issued as
:class:`TessarelWarning`.
"""

from __future__ import annotations

import operator
import threading
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Union

from ._tessarel import (
    __version__,
    Environment,
    Estimate,
    TessarelWarning,
    UnknownPartError,
    ecc_configs,
    modes,
    write_modes,
)
from . import _tessarel
from ._plan import plan
from ._activity import _existing, _ports_text, activity

__all__ = [
    "DesignResult",
    "Environment",
    "Estimate",
    "Part",
    "TessarelWarning",
    "UnknownPartError",
    "activity",
    "ecc_configs",
    "estimate_design",
    "modes",
    "parts",
    "plan",
    "write_modes",
]

#: The columns that estimate_many adds to its rows.
RESULT_FIELDS = ("total_w", "port_a_w", "port_b_w", "routing_w", "messages")


class Part(NamedTuple):
    """A part as the device path serves it."""

    name: str
    family: str
    device: str
    speed_grade: str
    file: str


def parts(family: Optional[str] = None, device_path: Any = None) -> List[Part]:
    """The parts that the device path serves, in search order.

    ``family`` keeps the parts whose family contains it (letter case
    ignored). ``device_path`` (a path or a sequence of paths) searches there
    instead of ``TESSAREL_DEVICE_PATH`` or the bundled sample data.
    """
    return [Part(*row) for row in _tessarel._parts(family, device_path)]


def _jobs(jobs: Optional[int]) -> int:
    """The threads of a run, as ``tessarel batch --jobs`` takes them; None: every CPU."""
    if jobs is None:
        return _tessarel._available_cpus()
    if isinstance(jobs, bool) or not hasattr(jobs, "__index__"):
        raise TypeError(f"jobs must be an int or None, not {type(jobs).__name__}")
    jobs = operator.index(jobs)
    if jobs < 1:
        raise ValueError(f"jobs must be 1 or more, not {jobs}")
    if jobs > _tessarel._max_jobs:
        raise ValueError(f"jobs must be at most {_tessarel._max_jobs}, not {jobs}")
    return jobs


def _estimate_many(self: Environment, rows: Any, *, ignore_unknown: bool = False,
                   jobs: Optional[int] = None) -> Any:
    """Estimates many BRAMs at once; returns the same kind of thing as ``rows``.

    ``rows`` is a list of dicts, a dict of equal-length sequences or numpy
    arrays, or a pandas DataFrame, with the parameter names of
    :meth:`estimate` plus ``mode`` (and, optionally, ``name`` and ``count``,
    which are checked but not multiplied in, and ``part``: a row that names
    its part is estimated on it, at that part's default Vccint). Column
    names are read as ``tessarel batch`` reads a design's header: letter case
    and surrounding blanks do not count, and a field may be given once.
    Missing values (``None``, NaN) take the library's defaults.

    Each row gains ``total_w``, ``port_a_w``, ``port_b_w`` and ``routing_w``
    (one BRAM, W) and ``messages`` (the library's lines, joined by newlines;
    "" when none). A list of dicts gives new dicts, a dict of columns a new
    dict (numpy arrays when the input columns are numpy arrays), a DataFrame
    a new DataFrame. A bad row does not stop the others: it gets NaN powers
    and its message. Each distinct message is issued once as a
    :class:`TessarelWarning` naming its first row.

    An unknown column raises TypeError naming the nearest field, unless
    ``ignore_unknown`` is true (the column is then passed through). A
    column that cannot hold one value per row (a str, a single number, an
    array of two or more dimensions, complex numbers) or whose name is not a
    text raises TypeError or ValueError naming it.

    The rows are estimated by the run of ``tessarel batch`` without holding
    the interpreter, on ``jobs`` threads: by default (``None``) every CPU
    the process may use, as ``tessarel batch`` does; ``jobs=1`` for one.
    The results are the same for every ``jobs``. ``jobs`` below 1 raises
    ValueError, as ``--jobs 0`` is refused.
    """
    jobs = _jobs(jobs)
    if _is_dataframe(rows):
        # By position: a frame's column names need not be texts, nor distinct.
        columns = [(name, rows.iloc[:, index]) for index, name in enumerate(rows.columns)]
        result, outputs = _copied_meanwhile(rows, lambda: self._estimate_columns(columns, len(rows.index), jobs,
                                                                                  ignore_unknown))
        for key, values in zip(RESULT_FIELDS, outputs):
            result[key] = values
        return result
    if isinstance(rows, dict):
        outputs = self._estimate_columns(list(rows.items()), None, jobs, ignore_unknown)
        result = dict(rows)
        as_numpy = any(type(values).__module__.split(".")[0] in ("numpy", "pandas") for values in rows.values())
        for key, values in zip(RESULT_FIELDS, outputs):
            result[key] = values if as_numpy else values.tolist()
        return result
    if isinstance(rows, (str, bytes)) or not hasattr(rows, "__iter__"):
        raise TypeError(
            "rows must be a list of dicts, a dict of columns or a pandas DataFrame, not "
            + type(rows).__name__
        )
    rows = list(rows)
    names: Dict[str, None] = {}
    for index, row in enumerate(rows):
        if not isinstance(row, dict):
            raise TypeError(f"row {index} is a {type(row).__name__}, not a dict")
        for name in row:
            names.setdefault(name, None)
    columns = [(name, [row.get(name) for row in rows]) for name in names]
    outputs = [values.tolist() for values in self._estimate_columns(columns, len(rows), jobs, ignore_unknown)]
    result = []
    for index, row in enumerate(rows):
        out = dict(row)
        for key, values in zip(RESULT_FIELDS, outputs):
            out[key] = values[index]
        result.append(out)
    return result


Environment.estimate_many = _estimate_many  # type: ignore[attr-defined]


#: A frame of more rows than this is copied while its rows are estimated.
_COPY_MEANWHILE_ROWS = 50_000


def _copied_meanwhile(frame: Any, run: Any) -> Any:
    """(a copy of ``frame``, what ``run()`` returns): a long frame is copied on
    a thread of its own while the run, which does not hold the interpreter,
    estimates its rows."""
    if len(frame.index) <= _COPY_MEANWHILE_ROWS:
        outputs = run()
        return frame.copy(), outputs
    copied: List[Any] = []
    copier = threading.Thread(target=lambda: copied.append(frame.copy()))
    copier.start()
    try:
        outputs = run()
    finally:
        copier.join()
    # The copier's own failure (no memory, say) is raised by the copy here.
    return (copied[0] if copied else frame.copy()), outputs


def _is_dataframe(value: Any) -> bool:
    module = type(value).__module__
    return module.startswith("pandas") and hasattr(value, "columns") and hasattr(value, "to_numpy")


class DesignResult:
    """A design's estimate, as ``tessarel batch --format json`` gives it.

    Attributes: ``part``, ``family``, ``vccint`` (of a design on one part;
    None for a board, whose rows are on several parts); ``rows`` (dicts
    with line, name, part, count, mode, power_w (one BRAM), port_a_w,
    port_b_w, routing_w, total_w (count times power_w) and messages);
    ``errors`` (dicts with line and message: rows left out); ``by_mode``
    (mode -> {"count", "total_w"}, over every part); ``by_part`` (part ->
    {"family", "vccint", "vccint_source" ("default", "design" or
    "option"), "count", "total_w", "vccint_a" (the current of the part's
    Vccint rail, A), "sites", "sites_available" (None when the device file
    does not say), "by_mode"}); ``total_w`` (the design, W); ``messages``
    (lines about the design itself).
    """

    def __init__(self, raw: Dict[str, Any]) -> None:
        self.part: Optional[str] = raw["part"]
        self.family: Optional[str] = raw["family"]
        self.vccint: Optional[float] = raw["vccint"]
        self.rows: List[Dict[str, Any]] = raw["rows"]
        self.errors: List[Dict[str, Any]] = raw["errors"]
        self.by_mode: Dict[str, Dict[str, Any]] = raw["by_mode"]
        self.by_part: Dict[str, Dict[str, Any]] = raw["by_part"]
        self.total_w: float = raw["total_w"]
        self.messages: List[str] = raw["messages"]

    def to_pandas(self) -> Any:
        """The rows as a pandas DataFrame, one row per design row."""
        import pandas

        columns = ["line", "name", "part", "count", "mode", "power_w", "port_a_w", "port_b_w", "routing_w",
                   "total_w", "messages"]
        return pandas.DataFrame(self.rows, columns=columns)

    def __repr__(self) -> str:
        return (
            f"DesignResult(part={self.part!r}, rows={len(self.rows)}, errors={len(self.errors)}, "
            f"total_w={self.total_w!r})"
        )


def estimate_design(path: Any, part: Optional[str] = None, vccint: Any = None,
                    device_path: Any = None, jobs: Optional[int] = None,
                    sheet: Union[str, int, None] = None, activity: Any = None,
                    ports: Union[None, str, Dict[str, str]] = None,
                    window: Optional[Sequence[Any]] = None) -> DesignResult:
    """Estimates a design file (CSV, JSON, .xlsx or .ods) as ``tessarel batch`` reads it.

    ``sheet`` names a workbook's sheet (its name, or its number from 1), as
    ``--sheet`` does; by default the first whose header row names two design
    columns.

    ``part`` overrides the design's own; a row that names its part is
    estimated on it (a board needs no part of its own). ``vccint`` is a
    value in volts, ``"min"``, ``"max"`` or ``"default"`` for a design of
    one part, or a dict of part names (or ``"all"``) to those, as
    ``--vccint PART=V`` takes them; a part not asked for keeps the design's Vccint (its own
    part) or its default. Bad rows are left out and listed in ``errors``;
    the library's messages stay on their rows and are issued as
    :class:`TessarelWarning`. Raises FileNotFoundError for a missing file,
    UnknownPartError for an unknown part (``part`` or the design's own),
    ValueError for a design that cannot be read, rows without a part, a
    ``vccint`` outside the range of ``part``, or a single ``vccint`` for a
    board.
    ``jobs`` is the number of threads, as ``tessarel batch --jobs`` takes
    it (by default every CPU, as there); the result is the same for every
    ``jobs``.
    ``activity`` names a simulation (VCD or SAIF): the design's rows are
    filled from it first, as ``tessarel batch --activity`` fills them, with
    ``ports`` and ``window`` as :func:`activity` takes them; the coverage is
    reported on standard error, a row not filled completely is a
    :class:`TessarelWarning`, and a simulation that cannot be read a
    ValueError.
    """
    jobs = _jobs(jobs)
    text = _existing(path, allow_stdin=activity is None)
    simulation = None if activity is None else _existing(activity)
    start, end = (None, None) if window is None else tuple(window)
    return DesignResult(_tessarel._estimate_design(text, part, vccint, device_path, jobs,
                                                   "" if sheet is None else str(sheet), simulation,
                                                   _ports_text(ports), start, end))
