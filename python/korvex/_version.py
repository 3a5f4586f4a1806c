"""The package's version: written here only; the build reads it for the package metadata."""

__version__ = "0.1.0"
