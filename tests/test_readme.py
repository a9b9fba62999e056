"""README.md's whole app, as the text shows it: the files it names."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def test_the_text_shows_the_files_it_names():
    text = (ROOT / "README.md").read_text()
    blocks = re.findall(r"^```python\n(# (examples/\S+)\n.*?)^```$", text, re.DOTALL | re.MULTILINE)
    assert [path for _, path in blocks] == ["examples/column/column.py", "examples/column/test_column.py"]
    for block, path in blocks:
        assert block == (ROOT / path).read_text()
