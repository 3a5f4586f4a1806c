// Argument steps of the deprecated control methods (src/legacy/methods_setup.py). Each throws
// the Python error it raises.
#pragma once

#include <Python.h>

#include "krvn.h"

namespace korvex::legacy {

/// The optimizer handle of the problem whose controls are copied: ModelError "A problem must
/// be passed for copying controls" for anything else, "Problem is not initialized" for a
/// problem without its handle.
KRVNprob control_source(PyObject *src);
/// The id of a control named in lower or upper case (the module's control name table);
/// InterfaceError "Incorrect control name" for a name that is not a control.
int control_id_by_name(PyObject *name);

}  // namespace korvex::legacy
