"""A second `quenyx.utils`: the template tag identifier check, without regular expressions."""


def _validate_jinja_identifier(name):
    """True for names such as "table.rows": dot-separated parts, each a letter or underscore then
    letters, digits or underscores (ASCII only)."""
    if not isinstance(name, str) or not name:
        return False
    for part in name.split("."):
        if not part or not (part[0] == "_" or part[0].isascii() and part[0].isalpha()):
            return False
        if not all(c == "_" or c.isascii() and c.isalnum() for c in part):
            return False
    return True
