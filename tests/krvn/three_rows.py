"""A small model shared by tests of the library's calls: 5x + 4y + 3z over the rows
2x + 3y + z <= 5, 4x + y + 2z <= 11, 3x + 4y + 2z <= 8 (maximised; the tests set the bounds and
integrality they need)."""
import numpy as np

A = np.array([[2, 3, 1], [4, 1, 2], [3, 4, 2]], dtype=float)
B = np.array([5, 11, 8], dtype=float)
OBJ = np.array([5, 4, 3], dtype=float)
