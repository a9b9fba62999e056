"""Third-party packages that the kit's modules take from here."""

import filetype

__all__ = ["filetype"]
