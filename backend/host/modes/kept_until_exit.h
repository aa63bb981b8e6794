#pragma once
// The command-line modes print their report and end: a tree of a million nodes is never taken apart, since
// the exit hands all of its memory back at once. What is kept that way stays referenced from here, so
// that leak checkers count it as kept, not lost.
#include <utility>
#include <vector>

namespace kelvara::cli {

template <class T, class... Args>
T& kept_until_exit(Args&&... args) {
    static auto* const kept = new std::vector<const void*>;  // never destroyed, like what it holds
    auto* obj = new T(std::forward<Args>(args)...);
    kept->push_back(obj);
    return *obj;
}

}  // namespace kelvara::cli
