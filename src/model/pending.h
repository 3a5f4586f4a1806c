// Routines of other parts of the module that the modelling operators call: the nonlinear
// nodes (nonlinear.h), the constraint type (constraint.h) and the dot-product step of Dot
// (numpy/dot.h).
#pragma once

#include <Python.h>

#include "model/constraint.h"
#include "model/nonlinear.h"
#include "numpy/dot.h"
