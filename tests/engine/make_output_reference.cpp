// Writes the output check's reference renders (see output_check.h). Run it only on a build
// whose output is the one to keep:
//   build/test/tests/engine/make_output_reference tests/engine/data/output_reference.bin
#include <cstdio>

#include "tests/engine/output_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    std::vector<orvel::output_check::Summary> all;
    for (const orvel::output_check::Case& c : orvel::output_check::cases())
        all.push_back(orvel::output_check::render(c));
    if (!orvel::output_check::write_reference(argv[1], all)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu renders written to %s\n", all.size(), argv[1]);
    return 0;
}
