// What every part of the ripper's core gives back: a value, or the message
// saying why there is none. A message is the text alone, with no newline at
// its end; the ripper's screen and the exporter's terminal each add what
// they need when they show it.
#pragma once

#include <string>
#include <utility>

template <typename T>
struct outcome {
    // Some failures still carry what could be read (a costume refused for
    // its size keeps its tables); the callers say where.
    T value{};
    std::string error;   // empty on success
    bool ok() const { return error.empty(); }
};

// The value of an outcome that has none to give: success, or the reason for failing.
struct done {};

// The reason alone, for an outcome of any value: `return failure{"why"};`.
struct failure {
    std::string error;
    template <typename T>
    operator outcome<T>() &&
    {
        return outcome<T>{T{}, std::move(error)};
    }
};
