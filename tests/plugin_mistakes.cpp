// The caller's mistakes that would give a plausible wrong number, refused
// by every plug-in they apply to, and the messages that name both sides of
// a size mismatch. Every built plug-in's worked example (plugin_table) is
// the valid call that each case breaks in one argument.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "plugin_table.h"

namespace {

// Which slots of a plug-in hold the coefficients whose column count sets N
// (-1: none; the other plug-ins read their vectors in any orientation) and
// the input vector x (or its two parts), and the names the help gives all
// inputs.
struct shape_roles {
    const char* name;
    // Zero-based, like the slots in input_vector; expect_blamed adds 1 for the message.
    int coefficients;
    std::vector<int> input_vector;
    // In input order, since expect_blamed looks a name up by slot.
    std::vector<const char*> params;
};

// Built once, on the first call, and handed out by reference, so roles_of can return a reference
// into it. A built plug-in of plugin_table without a row here makes the tests that ask for its
// roles fail.
const std::vector<shape_roles>& roles()
{
    static const std::vector<shape_roles> table = {
        {"cgk_eval", 0, {4, 5}, {"a", "b", "C_re", "C_im", "x_re", "x_im", "w", "conj_select"}},
        {"cgk_eval_aug1", 0, {6, 7},
         {"a", "b", "p", "q", "C_re", "C_im", "x_re", "x_im", "w", "conj_select"}},
        {"cgk_eval_aug2", 0, {6, 7},
         {"a", "b", "p", "q", "C_re", "C_im", "x_re", "x_im", "w", "conj_select"}},
        {"cgk_eval_aug3", 0, {6, 7},
         {"a", "b", "p", "q", "C_re", "C_im", "x_re", "x_im", "w", "conj_select"}},
        {"cgk_probe", 0, {4, 5},
         {"a", "b", "C_re", "C_im", "x_re", "x_im", "L", "w", "conj_select"}},
        {"cgk_norm_step", -1, {},
         {"a", "b", "C_re", "C_im", "u", "v", "s", "e", "r", "conj_select", "w"}},
        {"pairk_eval", 0, {3}, {"a", "b", "D", "x", "w"}},
        {"pairk_probe", 0, {3}, {"a", "b", "D", "x", "L", "w"}},
        {"pairk_norm", -1, {}, {"a", "b", "D", "n", "w"}},
        {"pairk_norm_step", -1, {}, {"a", "b", "D", "u", "v", "s", "e", "r", "w"}},
        {"realk_probe", -1, {2}, {"a", "C", "x", "L", "w"}},
        {"realk_norm", -1, {}, {"a", "C", "n", "w"}},
        {"realk_norm_step", -1, {}, {"a", "C", "z", "s", "e", "r", "w"}},
    };
    return table;
}

// An unknown name records a failure but still returns a row, the first one, because a function
// with a return value cannot use gtest's fatal assertions. The caller then goes on with the wrong
// roles, so later failures may only follow from this one.
const shape_roles& roles_of(const std::string& name)
{
    for (const shape_roles& r : roles()) {
        if (name == r.name) {
            return r;
        }
    }
    ADD_FAILURE() << "no roles for " << name;
    return roles().front();
}

// Makes a fresh list per call: the tests overwrite elements of it and leave the table's example as
// it is.
std::vector<mx_ref> example_args(const plugin_row& row)
{
    std::vector<mx_ref> args;
    for (const example_input& in : row.example) {
        args.push_back(mat(in.rows, in.cols, in.values));
    }
    return args;
}

// The slot's example transposed.
mx_ref transposed(const example_input& in)
{
    std::vector<double> values(in.values.size());
    for (std::size_t i = 0; i < in.rows; ++i) {
        for (std::size_t j = 0; j < in.cols; ++j) {
            // Column-major on both sides: element (i, j) sits at j * rows + i before and at i *
            // cols + j after. In a 2-by-3 example, element (0, 1) moves from index 2 to index 1.
            values[i * in.cols + j] = in.values[j * in.rows + i];
        }
    }
    return mat(in.cols, in.rows, values);
}

// A matrix of two rows or more and two columns, as long as the example.
mx_ref two_column_matrix(const example_input& in)
{
    // The first column alone has as many values as the example, so the array is not too short,
    // just the wrong shape. The lower bound of 2 matters for a one-element x: 1-by-2 would still
    // be a vector.
    const std::size_t rows = std::max<std::size_t>(2, in.rows * in.cols);
    return mat(rows, 2, std::vector<double>(rows * 2, 0.5));
}

// Checks the identifier and the start of the message; slot 3 of pairk_eval needs "Argument 4 (x)
// ". The text after that is left to SizeMessagesNameBothSides.
void expect_blamed(const call_outcome& out, const std::string& id, int slot,
                   const shape_roles& r)
{
    expect_refused(out, id);
    const std::string head = "Argument " + std::to_string(slot + 1) + " (" +
                             r.params[static_cast<std::size_t>(slot)] + ") ";
    EXPECT_EQ(out.message.compare(0, head.size(), head), 0) << out.message;
}

// Pointers into plugin_table are kept, so the table must outlive the returned list. A plug-in that
// is not built is printed and left out, so a run can pass without having tested it.
std::vector<const plugin_row*> built_rows()
{
    std::vector<const plugin_row*> rows;
    for (const plugin_row& row : plugin_table()) {
        if (plugin_built(row.name)) {
            rows.push_back(&row);
        } else {
            std::printf("SKIPPED plug-in %s: %s not built\n", row.name.c_str(),
                        plugin_path(row.name).c_str());
        }
    }
    return rows;
}

} // namespace

TEST(CallerMistakes, CoefficientsOfMoreThanOneRowAreRefused)
{
    for (const plugin_row* p : built_rows()) {
        const shape_roles& r = roles_of(p->name);
        // The cast to an unsigned index below needs this check: -1 would become a huge index.
        if (r.coefficients < 0) {
            continue;
        }
        SCOPED_TRACE(p->name);
        const std::size_t k = static_cast<std::size_t>(r.coefficients);
        const std::string id = std::string("kafmex:") + p->name + ":notRow";
        std::vector<mx_ref> args = example_args(*p);
        // A column of N coefficients would act as one centre.
        args[k] = transposed(p->example[k]);
        expect_blamed(call(p->name, args, p->n_out), id, r.coefficients, r);
        // A 2-by-N matrix would be read by its first row.
        args[k] = mat(2, 2, {1.0, 1.0, -0.5, -0.5});
        expect_blamed(call(p->name, args, p->n_out), id, r.coefficients, r);
        // An empty array with rows has no coefficient to misread: N = 0.
        args[k] = mat(3, 0, {});
        // Succeeds although the other arguments keep their full size: what lies beyond N = 0 is
        // surplus, not an error.
        expect_outputs(call(p->name, args, p->n_out),
                       static_cast<std::size_t>(p->n_out));
    }
}

TEST(CallerMistakes, MatrixWhereOneInputVectorIsReadIsRefused)
{
    for (const plugin_row* p : built_rows()) {
        const shape_roles& r = roles_of(p->name);
        SCOPED_TRACE(p->name);
        // The outputs of the untouched example are the reference for the row-shaped x below; for a
        // plug-in without an input vector this call is the whole check.
        const call_outcome want = call(p->name, example_args(*p), p->n_out);
        expect_outputs(want, static_cast<std::size_t>(p->n_out));
        // One part at a time: where x comes as x_re and x_im, the other part keeps its example
        // shape, so the check of each part is tested by itself.
        for (int slot : r.input_vector) {
            const std::size_t k = static_cast<std::size_t>(slot);
            // Rebuilt per slot, so a part changed in the round before does not stay changed.
            std::vector<mx_ref> args = example_args(*p);
            args[k] = two_column_matrix(p->example[k]);
            expect_blamed(call(p->name, args, p->n_out),
                          std::string("kafmex:") + p->name + ":notVector", slot, r);
            // As a row instead of a column, x gives the same bits.
            args[k] = transposed(p->example[k]);
            const call_outcome out = call(p->name, args, p->n_out);
            expect_outputs(out, static_cast<std::size_t>(p->n_out));
            for (std::size_t j = 0; j < out.outputs.size(); ++j) {
                // Orientation must change nothing, so the outputs are compared by bits and not
                // within a tolerance.
                EXPECT_EQ(bits(out.outputs[j]), bits(want.outputs[j])) << "slot " << slot;
            }
        }
    }
}

TEST(CallerMistakes, ScalarThatIsNotOneRealValueIsRefused)
{
    for (const plugin_row* p : built_rows()) {
        const shape_roles& r = roles_of(p->name);
        SCOPED_TRACE(p->name);
        for (int slot = 0; slot < p->n_in; ++slot) {
            const char kind = p->slots[slot];
            // These four letters mark the slots tested as scalars; slots with another letter are
            // passed over.
            if (kind != 'S' && kind != 'L' && kind != 'C' && kind != 'W') {
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(slot);
            // Keeps the example's own value as the first element, so nothing but the shape is
            // wrong with the argument. The example must have a value in this slot.
            const double value = p->example[k].values[0];
            std::vector<mx_ref> args = example_args(*p);
            // [value 1] and [value; 1] would act as value.
            args[k] = row({value, 1.0});
            expect_blamed(call(p->name, args, p->n_out),
                          std::string("kafmex:") + p->name + ":notScalar", slot, r);
            args[k] = col({value, 1.0});
            expect_blamed(call(p->name, args, p->n_out),
                          std::string("kafmex:") + p->name + ":notScalar", slot, r);
            // 1 + 1i would act as 1.
            args[k] = complex_row(1);
            expect_blamed(call(p->name, args, p->n_out),
                          std::string("kafmex:") + p->name + ":complex", slot, r);
        }
    }
}

// A case replaces one argument of the worked example, and part of the expected text describes the
// arguments left alone: the 2 rows of C_re are the example's own size. Changing an example in
// plugin_table therefore changes the messages expected here.
TEST(CallerMistakes, SizeMessagesNameBothSides)
{
    const struct {
        const char* name;
        // Zero-based, while the messages count from 1: slot 4 of cgk_eval is argument 5.
        int slot;
        mx_ref value;
        const char* id;
        // The full text, compared as a whole and not by its start as in expect_blamed.
        const char* message;
    } cases[] = {
        {"cgk_eval", 4, col({0.0}), "tooShort",
         "Argument 5 (x_re) needs at least 2 elements: argument 3 (C_re) has 2 rows; it has 1."},
        {"cgk_eval", 1, row({0.5}), "tooShort",
         "Argument 2 (b) needs at least 2 elements: argument 1 (a) has 2 columns; it has 1."},
        {"cgk_eval_aug2", 5, mat(1, 2, {0.0, -0.5}), "rowMismatch",
         "Argument 6 (C_im) must have 2 rows: argument 5 (C_re) has 2 rows; it has 1."},
        {"pairk_probe", 2, mat(2, 1, {0.0, 0.0}), "tooFewColumns",
         "Argument 3 (D) needs at least 2 columns: argument 5 (L) selects 2 centres; it has 1."},
        {"realk_norm", 0, row({1.0}), "tooShort",
         "Argument 1 (a) needs at least 2 elements: argument 3 (n) asks for 2 centres; it has 1."},
        {"realk_norm_step", 2, row({0.25}), "tooShort",
         "Argument 3 (z) needs at least 2 elements: the window s..e (arguments 4 and 5) "
         "holds 2 columns; it has 1."},
        {"cgk_norm_step", 3, row({0.0, 0.5}), "tooFewColumns",
         "Argument 4 (C_im) needs at least 3 columns: argument 8 (e) ends the window at "
         "column 3; it has 2."},
        {"pairk_norm_step", 6, scalar(4.0), "window",
         "Argument 7 (e) ends the window at column 4, beyond the 3 columns of argument 3 (D)."},
        {"pairk_norm_step", 5, scalar(0.0), "window",
         "Argument 6 (s) must be 1 or more: the window starts at column 0."},
        {"pairk_eval", 0, col({1.0, 2.0}), "notRow",
         "Argument 1 (a) must be a row vector, 1-by-N for N centres; it has 2 rows."},
        {"pairk_eval", 3, mat(2, 2, {0.0, 1.0, 0.0, 1.0}), "notVector",
         "Argument 4 (x) must be a vector, one input vector per call; it is 2-by-2."},
        {"pairk_eval", 4, row({2.0, 1.0}), "notScalar",
         "Argument 5 (w) must be one value, a scalar; it has 2 elements."},
        {"pairk_eval", 4, complex_row(1), "complex",
         "Argument 5 (w) must be a real scalar, not a complex one."},
    };
    for (const auto& c : cases) {
        const plugin_row* row = find_plugin_row(c.name);
        // Ends the test at a name missing from the table, since row is dereferenced below.
        ASSERT_NE(row, nullptr);
        // Skips the case, not the test: the messages of the built plug-ins are still checked.
        if (!plugin_built(c.name)) {
            std::printf("SKIPPED plug-in %s: not built\n", c.name);
            continue;
        }
        std::vector<mx_ref> args = example_args(*row);
        args[static_cast<std::size_t>(c.slot)] = c.value;
        const call_outcome out = call(c.name, args, row->n_out);
        expect_refused(out, std::string("kafmex:") + c.name + ":" + c.id);
        EXPECT_EQ(out.message, c.message);
    }
}
