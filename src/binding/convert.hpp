#pragma once
// Argument conversion. Each converter returns false with a Python exception set that
// names the argument.
#include <cstdint>
#include <string>
#include <vector>

#include "python.hpp"
#include "pipeline/result.hpp"

namespace tolva::binding {

// str (or a subclass) as UTF-8 text.
bool to_text(PyObject* obj, const char* name, std::string& out);
// bytes (or a subclass) only; a bytearray is refused.
bool to_bytes(PyObject* obj, const char* name, std::vector<std::uint8_t>& out);
// None, or a dict of str keys to bytes, bytearray or a sequence of integers 0..255.
bool to_assets(PyObject* obj, const char* name, pipeline::Assets& out);
// Integers through __index__, in 0..2^64-1 and 0..2^32-1.
bool to_u64(PyObject* obj, const char* name, std::uint64_t& out);
bool to_u32(PyObject* obj, const char* name, std::uint32_t& out);

}  // namespace tolva::binding
