"""korvex: mathematical optimization modelling with a compiled core.

The compiled module ``_korvex`` provides the modelling types (``var``, ``expression``,
``constraint``, ...), the ``problem`` type and the module functions; this package re-exports
them. ``korvex.enums`` holds the enumeration classes of results and controls, and
``korvex.ndarray`` is the array type of results that hold model objects or values.
``korvex.__version__`` is the package's version (``korvex.getVersion()`` is the optimizer
library's).
"""

from korvex._version import __version__
from korvex._ndarray import ndarray
from korvex import enums

try:
    from korvex import _korvex
except ModuleNotFoundError as _err:  # pragma: no cover - only without a compiled build
    if _err.name != "korvex._korvex":
        raise
    _korvex = None
else:
    # Re-export everything the compiled module offers, the underscore helpers
    # (_init, _getcontrols, _setConstraintOperatorsEnabled, _npvar, ...) included.
    globals().update(
        {name: getattr(_korvex, name) for name in dir(_korvex) if not name.startswith("__")}
    )

__all__ = [name for name in dir() if not name.startswith("_")]
