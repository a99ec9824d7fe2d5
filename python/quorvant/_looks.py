"""The shipped looks (looks/*.xml), chosen by name as the quorvant command
chooses them: ``look="comic"``."""

import os
from typing import List, Optional, Union

from ._errors import FileError

PathLike = Union[str, "os.PathLike[str]"]


def looks_folder() -> Optional[str]:
    """The folder of the shipped looks: inside the package (pip), where make
    install put them, or the checkout's looks/; None when there is none."""
    here = os.path.dirname(os.path.abspath(__file__))
    places = [os.path.join(here, "looks")]
    try:
        from . import _installed  # written by `make install`

        places.append(getattr(_installed, "LOOKS", ""))
    except ImportError:
        pass
    places.append(os.path.join(here, "..", "..", "looks"))
    for place in places:
        if place and os.path.isdir(place):
            return os.path.normpath(place)
    return None


def looks() -> List[str]:
    """The names of the shipped looks, sorted; each works as ``look=NAME``.

    >>> quorvant.looks()
    ['comic', 'edges', 'watercolour']
    """
    folder = looks_folder()
    if folder is None:
        return []
    return sorted(name[:-4] for name in os.listdir(folder)
                  if name.endswith(".xml") and len(name) > 4 and os.path.isfile(os.path.join(folder, name)))


def resolve_look(look: PathLike) -> str:
    """The file of a look given as a shipped look's name or a path: a value
    with a slash or ending in .xml is a path; a name of a shipped look is that
    look; otherwise a file of that name. Raises FileError (an OSError) naming
    the shipped looks when there is no such look."""
    value = os.fspath(look)
    if not isinstance(value, str):
        value = os.fsdecode(value)
    if value and "/" not in value and not value.endswith(".xml"):
        folder = looks_folder()
        if folder is not None and os.path.isfile(os.path.join(folder, value + ".xml")):
            return os.path.join(folder, value + ".xml")
        if not os.path.isfile(value):
            names = ", ".join(looks())
            raise FileError(f"no look named '{value}' (" +
                            (f"shipped looks: {names}" if names else "no shipped looks found") +
                            "); give a look file as a path or with .xml", filename=value)
        return value
    if not os.path.isfile(value):
        raise FileError(f"cannot read the look {value}: no such file", filename=value)
    return value
