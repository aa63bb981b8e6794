#pragma once
// File categories by extension, and the system's description of an extension.
#include <string>
#include <string_view>

#include "file_tree.h"

namespace kelvara {

// Category text ("Audio" ... "Other") of a path, from its file-name extension alone.
std::string_view classify_file(std::string_view path);
// Same, for a bare file name (what the walker has in hand).
std::string_view classify_name(std::string_view name);
// Same, as the enum the walker stores.
FileType classify_type(std::string_view name);
// Category text of an extension that is already lower case; "Other" when not in the table.
std::string_view match_ext(std::string_view ext);

// Human-readable kind of an extension ("PNG image"), asked from the desktop's MIME database (GIO);
// "Document" whenever it has none or the argument holds a NUL. Never fails.
std::string get_extension_kind(std::string_view ext);

}  // namespace kelvara
