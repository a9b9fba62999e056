"""Documentation texts as the docstring lines of a stub."""

import inspect


def docstring(doc, indent):
    if not doc:
        return []
    text = inspect.cleandoc(doc)
    if '"""' in text or text.endswith(('"', "\\")):
        return [f"{indent}{text!r}"]
    quote = 'r"""' if "\\" in text else '"""'
    lines = text.split("\n")
    if len(lines) == 1:
        return [f'{indent}{quote}{text}"""']
    out = [f'{indent}{quote}{lines[0]}']
    out += [f"{indent}{line}" if line else "" for line in lines[1:]]
    out.append(f'{indent}"""')
    return out
