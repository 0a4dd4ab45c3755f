"""Vexo script support package."""
