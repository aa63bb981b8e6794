#pragma once
// The command-line modes print their report and end: a tree of a million nodes is never taken apart, since
// the exit hands all of its memory back at once. What is kept that way stays referenced from here, so
// that leak checkers count it as kept, not lost.
#include <memory>
#include <utility>
#include <vector>

namespace kelvara::cli {

template <class T, class... Args>
T& kept_until_exit(Args&&... args) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the leak checker it is freed at exit after all: a long name keeps its heap pointer unaligned
    // inside the node, where the checker does not look, so a kept tree would read as leaked names.
    static std::vector<std::shared_ptr<void>> owned;
    auto obj = std::make_shared<T>(std::forward<Args>(args)...);
    owned.push_back(obj);
    return *obj;
#else
    static auto* const kept = new std::vector<const void*>;  // never destroyed, like what it holds
    auto* obj = new T(std::forward<Args>(args)...);
    kept->push_back(obj);
    return *obj;
#endif
}

}  // namespace kelvara::cli
