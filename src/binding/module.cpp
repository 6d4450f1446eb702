// Placeholder module body; the real binding replaces it.
#define Py_LIMITED_API 0x030B0000
#include <Python.h>

static PyModuleDef core_module = {PyModuleDef_HEAD_INIT, "_core", nullptr, -1, nullptr,
                                  nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__core(void) { return PyModule_Create(&core_module); }
