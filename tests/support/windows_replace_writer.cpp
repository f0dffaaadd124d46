// Replaces the document named by its one argument over and over, each time with 4 MiB of the next
// letter, until it is killed: the replace test kills it at an unknown point of some write.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/atomic_replace.hpp"
#include "shell/process.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = leafdock::shell::program_arguments(argc, argv);
    if (arguments.size() != 1) {
        return 2;
    }
    std::vector<std::uint8_t> bytes(std::size_t{4} << 20);
    for (std::uint8_t letter = 'b';; letter = letter == 'z' ? 'b' : letter + 1) {
        std::fill(bytes.begin(), bytes.end(), letter);
        if (!leafdock::shell::atomic_replace(arguments[0], bytes, leafdock::shell::document_replace())) {
            return 1;
        }
    }
}
