#pragma once

#include <stdexcept>
#include <string>

// Raised when text that should be hex holds something else.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const std::string &message) : std::runtime_error(message) {}
};
