#pragma once
// The Python class Result: a read-only view of one finished call's record.
#include "pipeline/result.hpp"
#include "python.hpp"

namespace tolva::binding {

// Creates the class for the given module; a new reference, or null with an error set.
PyObject* make_result_type(PyObject* module);

// Wraps a record in a new instance of the class.
PyObject* wrap_result(PyObject* type, pipeline::Result&& record);

}  // namespace tolva::binding
