"""YorbelAnalysis: PythonAnalysis on the "yorbel" worker queue."""


def test_yorbel(check_script_module):
    check_script_module("yorbel", "YorbelAnalysis", "a yorbel-python script", "run_yorbel.py", ["('input1.txt', file1),"])
