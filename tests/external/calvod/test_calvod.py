"""CalvodAnalysis: PythonAnalysis on the "calvod" worker queue."""


def test_calvod(check_script_module):
    check_script_module("calvod", "CalvodAnalysis", "a calvod-python script", "run_calvod.py", ["('input1.txt', file1),", "('input2.txt', file2)"])
