// Typed errors of the core. The windows catch them in one place (the general
// error handler) and show what() in an error box captioned with the app title;
// `tovrin` prints what() after the bundle's and the entry's name.
#pragma once

#include <stdexcept>
#include <string>

namespace tv {

// Whatever the core refuses or fails at; what() is the reason, worded to be
// shown as it is.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failing open, read, write, seek or close; what() is the system's text
// (strerror-style), optionally preceded by the path.
class FileError : public Error {
public:
    using Error::Error;
};

// Bytes that do not form what the reader expects (a truncated table, a name
// without its end, a size the file cannot hold).
class FormatError : public Error {
public:
    using Error::Error;
};

} // namespace tv
