// Writes the fuzzer's seed corpus: for each plug-in of the table, its
// worked example encoded exactly, into <folder>/<name>/, and all of them
// together into <folder>/all/.
//
//   fuzz_seeds <folder>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fuzz_input.h"
#include "plugin_table.h"

namespace {

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    mkdir((root + "/all").c_str(), 0755);
    const std::vector<plugin_row>& table = plugin_table();
    for (std::size_t p = 0; p < table.size(); ++p) {
        const plugin_row& row = table[p];
        // The example as it stands, and once more with the flag that
        // keeps every shape, so mutations start from both.
        for (std::uint8_t flags : {0, 4}) {
            std::vector<std::uint8_t> bytes;
            bytes.push_back(static_cast<std::uint8_t>(p));
            bytes.push_back(flags);
            for (const example_input& in : row.example) {
                fuzz_format::put_double_array(&bytes, in.rows, in.cols, in.values);
            }
            const std::string dir = root + "/" + row.name;
            const std::string file = flags == 0 ? "example" : "example-shapes";
            mkdir(dir.c_str(), 0755);
            if (!write_file(dir + "/" + file, bytes) ||
                !write_file(root + "/all/" + row.name + "-" + file, bytes)) {
                return 1;
            }
        }
    }
    std::printf("fuzz seeds: %zu worked examples written to %s\n", table.size(), root.c_str());
    return 0;
}
