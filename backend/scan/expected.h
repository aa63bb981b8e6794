#pragma once
// A command either answers with a value or with one human-readable error text; the host passes the text to
// the UI unchanged, so it is never wrapped or translated on the way.
#include <string>
#include <utility>
#include <variant>

namespace kelvara {

template <class T>
class Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    static Expected failure(std::string message) { return Expected(std::in_place_index<1>, std::move(message)); }

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_); }

private:
    template <std::size_t I, class U>
    Expected(std::in_place_index_t<I> tag, U&& u) : v_(tag, std::forward<U>(u)) {}
    std::variant<T, std::string> v_;
};

}  // namespace kelvara
