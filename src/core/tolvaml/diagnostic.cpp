#include "tolvaml/diagnostic.hpp"

namespace tolva::tolvaml {

TolvamlError TolvamlError::make(std::string code, std::string message) {
  TolvamlError e;
  e.code = std::move(code);
  e.message = std::move(message);
  return e;
}

TolvamlError& TolvamlError::with_element_id(std::string id) & {
  element_id = std::move(id);
  return *this;
}
TolvamlError&& TolvamlError::with_element_id(std::string id) && {
  element_id = std::move(id);
  return std::move(*this);
}
TolvamlError& TolvamlError::with_field_value(std::string f, std::string v) & {
  field = std::move(f);
  value = std::move(v);
  return *this;
}
TolvamlError&& TolvamlError::with_field_value(std::string f, std::string v) && {
  field = std::move(f);
  value = std::move(v);
  return std::move(*this);
}
TolvamlError& TolvamlError::with_hint(std::string h) & {
  hint = std::move(h);
  return *this;
}
TolvamlError&& TolvamlError::with_hint(std::string h) && {
  hint = std::move(h);
  return std::move(*this);
}

TolvamlError validation_error(std::string message) {
  return TolvamlError::make("validation_error", std::move(message));
}

std::string display(const TolvamlError& e) {
  if (!e.hint) return e.message;
  return e.message + " | fix: " + *e.hint;
}

std::string display(const TolvamlErrors& errors) {
  std::string out;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) out += "; ";
    out += display(errors[i]);
  }
  return out;
}

}  // namespace tolva::tolvaml
