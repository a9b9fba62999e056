"""Open model, analysis and result reading for Olvinder."""
