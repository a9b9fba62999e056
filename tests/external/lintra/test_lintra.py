"""LintraAnalysis: PythonAnalysis on the "lintra" worker queue."""


def test_lintra(check_script_module):
    check_script_module("lintra", "LintraAnalysis", "a Lintra-python script", "run_lintra.py", ["('input1.txt', file1),"])
