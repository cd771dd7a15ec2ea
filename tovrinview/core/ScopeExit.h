// Runs a piece of code when a scope ends, however it ends (errors included):
// a status text emptied, a cursor restored, a buffer cleared.
#pragma once

#include <utility>

namespace tv {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F m_f;
};

} // namespace tv
