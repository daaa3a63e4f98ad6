"""Activity from simulation: the rates of BRAM instances from a VCD or SAIF."""

from __future__ import annotations

import errno
import os
from typing import Any, Dict, Iterable, Optional, Sequence, Union

from . import _tessarel

_FIELDS = ("clock_a_mhz", "clock_b_mhz", "enable_a", "enable_b", "write_rate_a",
           "write_rate_b", "toggle")


def _existing(path: Any, allow_stdin: bool = False) -> str:
    """``path`` as a text; FileNotFoundError when no such file is there."""
    text = os.fspath(path)
    if not isinstance(text, str):
        text = os.fsdecode(text)
    if not (allow_stdin and text == "-") and not os.path.exists(text):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), text)
    return text


def _ports_text(ports: Union[None, str, Dict[str, str]]) -> Optional[str]:
    """A port map given as a dict, as ``"ROLE=NAME,..."``."""
    if isinstance(ports, dict):
        return ",".join(f"{role}={name}" for role, name in ports.items())
    return ports


def activity(path: Any, instances: Union[str, Iterable[str]],
             ports: Union[None, str, Dict[str, str]] = None,
             window: Optional[Sequence[Any]] = None) -> Any:
    """The clocks and rates of each of ``instances`` (hierarchical paths,
    ``.`` or ``/`` between scopes) in the simulation at ``path``, derived as
    ``tessarel activity`` derives them (docs/activity.md).

    ``ports`` names the signals of the port roles, as a dict
    (``{"en_a": "!cen_a"}``: ``!`` for active-low) or ``"ROLE=NAME,..."``.
    ``window`` is ``(from, to)``, each a time with its unit (``"10us"``), a
    number of seconds or None. Returns a pandas DataFrame with the column
    ``instance`` and the seven activity fields (NaN where the simulation does
    not give one), ready for ``Environment.estimate_many``; without pandas, a
    list of dicts (None for NaN). Raises FileNotFoundError for a missing file
    and ValueError for one that cannot be read.
    """
    text = _existing(path)
    names = [instances] if isinstance(instances, str) else list(instances)
    start, end = (None, None) if window is None else tuple(window)
    result = _tessarel._activity(text, names, _ports_text(ports), start, end)
    rows = [{"instance": row["instance"], **{f: row[f] for f in _FIELDS}}
            for row in result["rows"]]
    try:
        import pandas
    except ImportError:
        return rows
    frame = pandas.DataFrame(rows, columns=["instance", *_FIELDS])
    frame[list(_FIELDS)] = frame[list(_FIELDS)].astype(float)
    frame.attrs["notes"] = list(result["notes"])
    frame.attrs["complete"] = [row["complete"] for row in result["rows"]]
    frame.attrs["missing"] = [list(row["missing"]) for row in result["rows"]]
    return frame
