"""NemvorAnalysis: PythonAnalysis on the "nemvor" worker queue."""


def test_nemvor(check_script_module):
    check_script_module("nemvor", "NemvorAnalysis", "an Nemvor-python script", "run_nemvor.py", ["('input1.txt', file1),"])
