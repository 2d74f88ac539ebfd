#include "plugin_table.h"

namespace {

example_input s(double v)
{
    return {1, 1, {v}};
}

example_input r(std::vector<double> v)
{
    const std::size_t n = v.size();
    return {1, n, std::move(v)};
}

example_input c(std::vector<double> v)
{
    const std::size_t n = v.size();
    return {n, 1, std::move(v)};
}

example_input m(std::size_t rows, std::size_t cols, std::vector<double> v)
{
    return {rows, cols, std::move(v)};
}

// The complex-kernel example: M = 2, N = 2, width 2.
std::vector<example_input> cgk_eval_inputs()
{
    return {r({1.0, -0.5}), r({0.5, 2.0}), m(2, 2, {0.5, -1.0, 1.0, 0.0}),
            m(2, 2, {0.0, 0.5, -0.5, 0.25}), c({0.0, 0.5}), c({0.25, 0.0}),
            s(2.0), s(0.0)};
}

std::vector<example_input> cgk_aug_inputs()
{
    return {r({1.0, -0.5}), r({0.5, 2.0}), r({0.25, 1.0}), r({-1.0, 0.5}),
            m(2, 2, {0.5, -1.0, 1.0, 0.0}), m(2, 2, {0.0, 0.5, -0.5, 0.25}),
            c({0.0, 0.5}), c({0.25, 0.0}), s(2.0), s(0.0)};
}

// The complexified-kernel example: D columns (0, 0) and (1, 0), x = (0, 1),
// width 2, a = (1, 2), b = (0.5, -1).
example_input pair_dict()
{
    return m(2, 2, {0.0, 0.0, 1.0, 0.0});
}

std::vector<plugin_row> build_table()
{
    return {
        {"cgk_eval", 8, 2, "NADDAASS", cgk_eval_inputs(),
         {0.550295, -1.651003}, 1e-6},
        {"cgk_eval_aug1", 10, 2, "NAAADDAASS", cgk_aug_inputs(),
         {1.537166, -1.656270}, 1e-6},
        {"cgk_eval_aug2", 10, 2, "NAAADDAASS", cgk_aug_inputs(),
         {1.537166, -1.656270}, 1e-6},
        {"cgk_eval_aug3", 10, 2, "NAAADDAASS", cgk_aug_inputs(),
         {1.028390, -0.840322}, 1e-6},
        {"cgk_probe", 9, 2, "NADDAALSS",
         {r({1.0, 2.0}), r({0.5, -1.0}), m(1, 2, {0.0, 1.0}),
          m(1, 2, {0.0, 0.5}), c({0.5}), c({0.25}), s(3.0), s(1.0), s(0.0)},
         {5.60691364957, 1.19694360366}, 1e-10},
        {"cgk_norm_step", 11, 1, "AADDAAWWSSS",
         {r({1.0, 0.5}), r({0.5, 1.0}), m(1, 3, {0.0, 1.0, 0.5}),
          m(1, 3, {0.0, 0.5, 0.25}), r({0.2, 0.1}), r({0.3, -0.1}), s(2.0),
          s(3.0), s(1.0), s(0.0), s(1.0)},
         {3.86085075357}, 1e-10},
        {"pairk_eval", 5, 2, "NADAS",
         {r({1.0, 2.0}), r({0.5, -1.0}), pair_dict(), c({0.0, 1.0}), s(2.0)},
         {1.7747318343, 2.2089923707}, 1e-9},
        {"pairk_probe", 6, 2, "NADALS",
         {r({1.0, 2.0}), r({0.5, -1.0}), pair_dict(), c({0.0, 1.0}), s(5.0),
          s(2.0)},
         {3.9837242050, 0.4342605364}, 1e-9},
        {"pairk_norm", 5, 1, "AADCS",
         {r({1.0, 2.0}), r({0.5, -1.0}), pair_dict(), s(2.0), s(2.0)},
         {4.1440082889}, 1e-9},
        {"pairk_norm_step", 9, 1, "AADAAWWSS",
         {r({1.0, -0.5}), r({0.5, 2.0}),
          m(2, 3, {0.0, 0.0, 1.0, 0.0, 0.0, 2.0}), r({0.25, 1.0}),
          r({-1.0, 0.5}), s(2.0), s(3.0), s(1.5), s(2.0)},
         {4.3672656885}, 1e-9},
        {"realk_probe", 5, 1, "ANALS",
         {r({2.0, -1.0, 0.5}), m(1, 3, {0.0, 1.0, 2.0}), c({0.5}), s(5.0),
          s(1.0)},
         {0.831500395352}, 1e-11},
        {"realk_norm", 4, 1, "ADCS",
         {r({1.0, -0.5}), m(2, 2, {0.0, 0.0, 1.0, 0.0}), s(2.7), s(1.0)},
         {0.939212733532}, 1e-11},
        {"realk_norm_step", 7, 1, "ADAWWSS",
         {r({0.5, -2.0}), m(1, 3, {0.0, 1.0, 2.0}), r({0.25, 2.0}), s(2.0),
          s(3.0), s(1.5), s(1.0)},
         {2.60081547167}, 1e-11},
    };
}

} // namespace

const std::vector<plugin_row>& plugin_table()
{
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
