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
    DatabaseClosedError() : std::runtime_error("the database is closed") { }
};

// The file carries a schema version above ours with tables this build cannot
// use. Nothing in it is changed, and every later statement fails the same way
// without opening the file again.
class DatabaseTooNewError : public std::runtime_error {
public:
    explicit DatabaseTooNewError(int fileVersion)
        : std::runtime_error("The local database was written by a newer version of Talvo Rododav"), m_fileVersion(fileVersion)
    {
    }
    int fileVersion() const { return m_fileVersion; }

private:
    int m_fileVersion;
};

} // namespace rododav
