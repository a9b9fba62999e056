"""README.md's code, as the text shows it: the files it names, and the table that run_view gives."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def python_blocks():
    text = (ROOT / "README.md").read_text()
    return re.findall(r"^```python\n(.*?)^```$", text, re.DOTALL | re.MULTILINE)


def test_the_text_shows_the_files_it_names():
    blocks = [re.match(r"# (examples/\S+)\n", block) for block in python_blocks()]
    named = [(block.string, block[1]) for block in blocks if block]
    assert [path for _, path in named] == ["examples/column/column.py", "examples/column/test_column.py"]
    for block, path in named:
        assert block == (ROOT / path).read_text()


def test_the_table_view_gives_what_the_text_shows():
    (block,) = [block for block in python_blocks() if "@TableView" in block]
    namespace = {"__name__": "readme_table"}
    exec(compile(block, "README.md (table view)", "exec"), namespace)
    namespace["test_the_table_of_load_cases"]()
