// Writes the fuzzer's seed corpus: for each plug-in of the table, its
// worked example encoded exactly, into <folder>/<name>/, and all of them
// together into <folder>/all/.
//
//   fuzz_seeds <folder>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine_inputs.h"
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
    std::vector<plugin_row> table = plugin_table();
    // The training engine after the plug-ins, as the fuzzer takes it (its
    // call, train_klms, picked by the byte after the flags); its seeds
    // also with valid settings drawn from the bytes (flag 8).
    table.push_back(engine_row());
    for (std::size_t p = 0; p < table.size(); ++p) {
        const plugin_row& row = table[p];
        // The example as it stands, and once more with the flag that
        // keeps every shape, so mutations start from both.
        for (std::uint8_t flags : {0, 4, 12}) {
            if (flags == 12 && p + 1 != table.size()) {
                continue;
            }
            std::vector<std::uint8_t> bytes;
            bytes.push_back(static_cast<std::uint8_t>(p));
            bytes.push_back(flags);
            if (p + 1 == table.size()) {
                bytes.push_back(0);  // the engine's call train_klms
            }
            for (std::size_t k = 0; k < row.example.size(); ++k) {
                const example_input& in = row.example[k];
                if (flags == 12 && k == 0) {
                    // kind 4, form 1, every option, 3 old centres, then
                    // the nine values (code c is (c - 112) / 8): limits
                    // 0.5, dist2 and err_min 0.125, widths 2, 2, 4, step
                    // 0.5, norm 0.
                    for (std::uint8_t b : {3, 0, 31, 3, 116, 116, 113, 113, 128, 128, 144, 116, 112}) {
                        bytes.push_back(b);
                    }
                    continue;
                }
                fuzz_format::put_double_array(&bytes, in.rows, in.cols, in.values);
            }
            const std::string dir = root + "/" + row.name;
            const std::string file =
                flags == 0 ? "example" : (flags == 4 ? "example-shapes" : "example-settings");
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
