"""GurmostAnalysis: PythonAnalysis on the "gurmost" worker queue."""


def test_gurmost(check_script_module):
    check_script_module("gurmost", "GurmostAnalysis", "a gurmost-python script", "run_gurmost.py", ["('input1.txt', file1),"])
