// CreateError: the one exception of qxpack create. Its text is shown after
// "qxpack create: " and the command ends with exit code 1; whatever was
// written so far is removed by the owners of the temporary files.
#pragma once
#include <stdexcept>
#include <string>

struct CreateError : std::runtime_error {
  explicit CreateError(const std::string& message) : std::runtime_error(message) {}
};
