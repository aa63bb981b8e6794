#pragma once
// How the engine talks to whoever shows its progress: the desktop host forwards events to the UI, the
// command-line scan prints them, tests record them.
#include <nlohmann/json.hpp>
#include <string_view>

namespace kelvara {

// Key order is part of the JSON shapes the UI receives, so every payload keeps insertion order.
using Json = nlohmann::ordered_json;

class EventSink {
public:
    virtual ~EventSink() = default;
    // May be called from any walker thread; one sender's events must arrive in the order emitted.
    virtual void emit(std::string_view name, const Json& payload) = 0;
};

}  // namespace kelvara
