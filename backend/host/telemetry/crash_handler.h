#pragma once
// The in-process crash handler: fatal signals and std::terminate write one envelope into the report
// folder, then the signal goes on to whatever handled it before (usually the default: the process ends).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/events.h"

namespace kelvara::host::telemetry {

struct LoadedImage {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string path;
    std::string code_id;   // the GNU build id in hex; empty when the image has none
    std::string debug_id;  // the first 16 bytes of the build id as a little-endian GUID
};

// The executable and the shared objects loaded now.
std::vector<LoadedImage> loaded_images();
Json image_json(const LoadedImage& image);

struct CrashSetup {
    std::filesystem::path database;
    std::string event_id;
    std::string envelope_header;  // the first line of the envelope (no newline)
    std::string event_prefix;     // the event object without its closing brace
    std::vector<LoadedImage> images;
    std::size_t max_breadcrumbs = 100;
};

// Once per process at a time; false when the report folder cannot be opened.
bool install_crash_handler(CrashSetup setup);
// Puts the previous handlers back.
void uninstall_crash_handler();

void record_breadcrumb(std::string_view category, std::string_view message);

}  // namespace kelvara::host::telemetry
