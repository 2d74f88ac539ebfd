// The plug-in table, read from the list of compiled files
// (cmake/kafmex_files.txt), whose text the build puts into
// kafmex_files_text.h. Every file with counts and a worked example is a row.

#include "plugin_table.h"

#include "kafmex_files_text.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// Every failure ends here as an exception, so a bad list yields no table at all. Callers need no
// return after it. `line` is whatever text should close the message: a line of the list or, from
// the final check, a file name.
[[noreturn]] void bad_list(const std::string& line, const char* why)
{
    throw std::runtime_error(std::string("cmake/kafmex_files.txt: ") + why + ": " + line);
}

// One M literal without blanks: a number, or [a,b;c,d] (rows split by ';',
// elements by ','), stored column by column.
example_input parse_literal(const std::string& text, const std::string& line)
{
    if (text.empty() || text[0] != '[') {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The first test catches text with no number at all, the second a number with something
        // after it, such as 4x.
        if (end == text.c_str() || *end != '\0') {
            bad_list(line, "not a number");
        }
        return {1, 1, {v}};
    }
    if (text.back() != ']') {
        bad_list(line, "an array literal without its ]");
    }
    // Starts with one empty row, so that the first element has a row to go into.
    std::vector<std::vector<double>> rows(1);
    std::string number;
    // Ends the element collected in `number`. The empty test is needed because strtod on "" stops
    // at the terminator, which would pass as 0; it refuses [1,,2] and also [].
    const auto take = [&]() {
        char* end = nullptr;
        const double v = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0') {
            bad_list(line, "not a number in an array literal");
        }
        rows.back().push_back(v);
        number.clear();
    };
    for (std::size_t k = 1; k + 1 < text.size(); ++k) {
        const char ch = text[k];
        if (ch == ',') {
            take();
        } else if (ch == ';') {
            take();
            rows.emplace_back();
        } else {
            number += ch;
        }
    }
    // The last element has no separator after it, so the loop leaves it pending.
    take();
    const std::size_t cols = rows[0].size();
    for (const std::vector<double>& row : rows) {
        if (row.size() != cols) {
            bad_list(line, "rows of different lengths");
        }
    }
    example_input in{rows.size(), cols, {}};
    // Column by column: [1,2;3,4] is stored as 1, 3, 2, 4.
    for (std::size_t c = 0; c < cols; ++c) {
        for (const std::vector<double>& row : rows) {
            in.values.push_back(row[c]);
        }
    }
    return in;
}

// Reads the list line by line; each `file` line opens a row that the lines after it fill in.
std::vector<plugin_row> build_table()
{
    std::vector<plugin_row> table;
    std::istringstream text(kafmex_files_text);
    std::string line;
    plugin_row* row = nullptr;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') {
            continue;
        }
        if (key == "file") {
            std::string name;
            words >> name;
            table.push_back(plugin_row{name, 0, 0, "", {}, {}, 0.0});
            // Taken anew after each push_back, which may move the rows and leave an older pointer
            // dangling.
            row = &table.back();
        } else if (row == nullptr) {
            bad_list(line, "a line before the first file");
        } else if (key == "counts") {
            if (!(words >> row->n_in >> row->n_out >> row->slots)) {
                bad_list(line, "counts need N_IN N_OUT SLOTS");
            }
        } else if (key == "example") {
            std::string literal;
            while (words >> literal) {
                row->example.push_back(parse_literal(literal, line));
            }
        } else if (key == "expect") {
            std::string value;
            while (words >> value) {
                row->expected.push_back(parse_literal(value, line).values.at(0));
            }
            if (row->expected.size() < 2) {
                bad_list(line, "expect needs the outputs and a tolerance");
            }
            // The last number is the tolerance, not an output: "expect 1.5 2 1e-9" leaves outputs
            // 1.5 and 2 with tolerance 1e-9.
            row->tolerance = row->expected.back();
            row->expected.pop_back();
        } else if (key != "libm") {
            bad_list(line, "unknown line");
        }
    }
    // Only the plug-ins: files with counts, whose example and outputs match
    // them.
    std::vector<plugin_row> plugins;
    for (plugin_row& r : table) {
        // Still 0 when the file had no counts line.
        if (r.n_in == 0) {
            continue;
        }
        // Lets users of the table index `example` and `slots` up to n_in, and `expected` up to
        // n_out, without checks of their own.
        if (static_cast<int>(r.example.size()) != r.n_in ||
            static_cast<int>(r.expected.size()) != r.n_out ||
            static_cast<int>(r.slots.size()) != r.n_in) {
            bad_list(r.name, "the example, outputs or slots do not match the counts");
        }
        plugins.push_back(std::move(r));
    }
    return plugins;
}

} // namespace

const std::vector<plugin_row>& plugin_table()
{
    // Built by the first call, even if several threads make it at once, and never changed
    // afterwards, so pointers to its rows stay valid.
    static const std::vector<plugin_row> table = build_table();
    return table;
}

const plugin_row* find_plugin_row(const std::string& name)
{
    for (const plugin_row& row : plugin_table()) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}
