"""Objects that hold library resources: closed by ``close``, a ``with`` block or collection."""
from __future__ import annotations


class Resource:
    """Base of the objects with a ``close`` method that frees what they hold."""

    def close(self) -> None:
        raise NotImplementedError

    def _holds_resources(self) -> bool:
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            if self._holds_resources():
                self.close()
        except AttributeError:  # __init__ failed before setting the fields
            pass
