"""Type stub of the tessarel package: block-RAM power estimates."""

import os
from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union, overload

_Path = Union[str, "os.PathLike[str]"]
_DevicePath = Union[_Path, Sequence[_Path], None]
_Value = Union[int, float, str, None]
_Rows = TypeVar("_Rows")

__version__: str
RESULT_FIELDS: Tuple[str, ...]

class UnknownPartError(LookupError):
    """No device file on the device path declares the part."""

    part: str
    near_names: List[str]

class TessarelWarning(UserWarning):
    """A message of the library, also kept on the result in ``messages``."""

class Part(NamedTuple):
    """A part as the device path serves it."""

    name: str
    family: str
    device: str
    speed_grade: str
    file: str

def modes() -> List[str]:
    """The thirteen BRAM mode names (RAMB9 ... FIFO), in the library's order."""

def write_modes() -> List[str]:
    """The write-mode names: READ_FIRST, WRITE_FIRST, NO_CHANGE and NONE."""

def ecc_configs() -> List[str]:
    """The error-correction configurations, NONE last."""

def parts(family: Optional[str] = None, device_path: _DevicePath = None) -> List[Part]:
    """The parts that the device path serves, in search order."""

class Estimate:
    """The power of one BRAM (watts)."""

    @property
    def mode(self) -> str:
        """The mode estimated."""
    @property
    def total_w(self) -> float:
        """Total power of one BRAM, W."""
    @property
    def port_a_w(self) -> float:
        """Port A's part of the total, W."""
    @property
    def port_b_w(self) -> float:
        """Port B's part of the total, W."""
    @property
    def routing_w(self) -> float:
        """The routing part of the total, W."""
    @property
    def messages(self) -> List[str]:
        """The library's message lines for this estimate."""
    def explain(self) -> str:
        """The model's own report of this estimate."""

class Environment:
    """The power environment of one part; estimates are made on it."""

    def __init__(self, part: str, vccint: Optional[float] = None, device_path: _DevicePath = None) -> None:
        """Opens `part`; raises UnknownPartError, or ValueError for a refused `vccint`."""
    @property
    def part(self) -> str:
        """The part name as given."""
    @property
    def family(self) -> str:
        """The part's family."""
    @property
    def vccint(self) -> float:
        """The core voltage, V; settable within vccint_range, else ValueError."""
    @vccint.setter
    def vccint(self, value: float) -> None: ...
    @property
    def vccint_range(self) -> Tuple[float, float]:
        """(min, max): the Vccint values the part accepts, V."""
    @property
    def default_vccint(self) -> float:
        """The part's default Vccint, V."""
    @property
    def modes(self) -> List[str]:
        """The BRAM modes that the part's device data offers."""
    def estimate(
        self,
        mode: str,
        *,
        width: _Value = ...,
        width_a_read: _Value = ...,
        width_a_write: _Value = ...,
        width_b_read: _Value = ...,
        width_b_write: _Value = ...,
        clock_a_mhz: _Value = ...,
        clock_b_mhz: _Value = ...,
        enable_a: _Value = ...,
        enable_b: _Value = ...,
        write_rate_a: _Value = ...,
        write_rate_b: _Value = ...,
        write_mode_a: Optional[str] = ...,
        write_mode_b: Optional[str] = ...,
        toggle: _Value = ...,
        ecc: Optional[str] = ...,
    ) -> Estimate:
        """Estimates one BRAM with the command line's parameter names."""
    @overload
    def estimate_many(self, rows: List[Dict[str, Any]], *, ignore_unknown: bool = False, jobs: Optional[int] = None) -> List[Dict[str, Any]]: ...
    @overload
    def estimate_many(self, rows: Mapping[str, Any], *, ignore_unknown: bool = False, jobs: Optional[int] = None) -> Dict[str, Any]: ...
    @overload
    def estimate_many(self, rows: _Rows, *, ignore_unknown: bool = False, jobs: Optional[int] = None) -> _Rows:
        """Estimates many rows; returns the same kind of thing as `rows`.

        On `jobs` threads: by default (None) every CPU the process may use, as
        `tessarel batch` does; 1 for one thread. The results are the same for
        every `jobs`; below 1 raises ValueError.
        """

class DesignResult:
    """A design's estimate, as ``tessarel batch --format json`` gives it."""

    part: Optional[str]
    family: Optional[str]
    vccint: Optional[float]
    rows: List[Dict[str, Any]]
    errors: List[Dict[str, Any]]
    by_mode: Dict[str, Dict[str, Any]]
    by_part: Dict[str, Dict[str, Any]]
    total_w: float
    messages: List[str]
    def to_pandas(self) -> Any:
        """The rows as a pandas DataFrame."""

def estimate_design(
    path: _Path,
    part: Optional[str] = None,
    vccint: Union[None, float, str, Mapping[str, Union[float, str]]] = None,
    device_path: _DevicePath = None,
    jobs: Optional[int] = None,
    sheet: Union[str, int, None] = None,
    activity: Optional[_Path] = None,
    ports: Union[None, str, Mapping[str, str]] = None,
    window: Optional[Sequence[Union[None, str, float]]] = None,
) -> DesignResult:
    """Estimates a design file (CSV, JSON, .xlsx or .ods) as ``tessarel batch`` reads it."""

def plan(
    memories: Any,
    part: Optional[str] = None,
    objective: str = "power",
    max_sites: Optional[int] = None,
    address_spread: str = "even",
    device_path: _DevicePath = None,
) -> Any:
    """Builds logical memories from the part's block RAMs, as ``tessarel plan``; a DataFrame."""
def activity(
    path: _Path,
    instances: Union[str, Sequence[str]],
    ports: Union[None, str, Mapping[str, str]] = None,
    window: Optional[Sequence[Union[None, str, float]]] = None,
) -> Any: ...
