"""Integrations of the kit with engineering programs and outside services."""
