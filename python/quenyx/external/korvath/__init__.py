"""Structural model, analysis and result reading for Korvath."""

from .korvath import CalcSetting, KorvathAnalysis, Model, OutputFileParser, ResultType

__all__ = ["CalcSetting", "Model", "OutputFileParser", "ResultType", "KorvathAnalysis"]
