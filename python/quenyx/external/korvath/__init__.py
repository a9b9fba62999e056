"""Structural model, analysis and result reading for Korvath."""
