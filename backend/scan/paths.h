#pragma once
// Path text: joining, the last component, and the checks a path passes before it reaches a system call.
#include <string>
#include <string_view>

namespace kelvara {

// "parent/name", without doubling a trailing "/" and with "/" for an empty parent.
std::string join_path(std::string_view parent, std::string_view name);

// False for text with a NUL: no name on disk holds one, and a system call handed it would act on the
// shorter path before it.
inline bool names_one_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

// Last component of a path, or nothing for "/", "" and paths ending in "..".
bool last_component(std::string_view path, std::string_view& out);
// The node name for a path: its last component, or the whole path; bytes as given.
std::string_view raw_node_name(std::string_view path);
// The same as text.
std::string node_name_for_path(std::string_view path);

}  // namespace kelvara
