// The duplicate search of one folder as a command, printed the way jdupes prints its groups (one path per
// line, a blank line after each group), so the two can be timed and compared on the same tree.
//   kelvara_dups_cli FOLDER
#include <iostream>

#include "duplicates.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelvara_dups_cli FOLDER\n";
        return 2;
    }
    auto candidates = kelvara::collect_files_from_filesystem(argv[1]);
    auto groups = kelvara::get_duplicate_files_internal(std::move(candidates));
    std::string out;
    for (const auto& g : groups) {
        for (const auto& f : g.files) out += f.path + "\n";
        out += "\n";
    }
    std::cout << out;
    return 0;
}
