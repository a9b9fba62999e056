"""Small helpers shared by the kit's modules."""

import re

# A name: a letter or underscore, then letters, digits or underscores; then
# any number of ".name" groups (attribute access in a template tag).
_JINJA_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*")


def _validate_jinja_identifier(name) -> bool:
    """Tell whether ``name`` can be used as a template tag identifier.

    True for text made of a letter or underscore followed by letters, digits
    or underscores, optionally followed by groups of a dot and another such
    name (for example ``"table.rows"``); false for anything else, non-text
    values included.
    """
    return isinstance(name, str) and _JINJA_IDENTIFIER.fullmatch(name) is not None
