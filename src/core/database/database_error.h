#pragma once

#include <stdexcept>

namespace rododav {

// An insert record that lacks a required column; raised before any SQL runs.
class DatabaseValidationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A statement issued after the database was closed.
class DatabaseClosedError : public std::runtime_error {
public:
    DatabaseClosedError() : std::runtime_error("the database is closed") {}
};

} // namespace rododav
