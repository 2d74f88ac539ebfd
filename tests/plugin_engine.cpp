// The training engine (toolbox/private/kafmex_engine) through the stand-in
// host: the same bits at every thread count, on several host threads at
// once and in two calls as in one; every refusal of an input it cannot
// have been meant to take, before any work. Its filter call trains as the
// settings call does, and trains nothing, reading only within its inputs,
// for anything out of the ordinary. Its bits against the
// sample-by-sample loop over the plug-ins are the Octave tests' part.

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_calls.h"
#include "engine_filters.h"
#include "engine_inputs.h"
#include "engine_settings.h"
#include "harness.h"

namespace {

// Makes the settings call and asks for all of its outputs. The tests read them by position: 0 and
// 1 are the two halves of y, 2 and 3 the new coefficients, 4 the 1-based numbers of the samples
// kept, 5 their count and 6 the norm.
call_outcome run(const std::vector<mx_ref>& in)
{
    return call_engine(engine_klms_call, in, engine_outputs);
}

std::string label_of(const engine_case& c)
{
    return "kind " + std::to_string(c.kind) + " form " + std::to_string(c.form) +
           (c.novelty ? " novelty" : "") + (c.limit ? " limit" : "") +
           (c.track ? " tracked" : "") + ", " + std::to_string(c.m0) + " old centres";
}

TEST(Engine, SameBitsAtEveryThreadCount)
{
    for (const engine_case& c : engine_cases(300)) {
        const std::vector<mx_ref> in = klms_call_inputs(make_engine_arrays(c));
        // The lambda bounds env's life: the one-thread setting ends with it, before the loop below
        // builds its own.
        const call_outcome serial = [&] {
            forced_workers env("1");
            return run(in);
        }();
        ASSERT_FALSE(serial.failed) << serial.message;
        EXPECT_EQ(serial.left_behind, 0);
        // Of the 300 samples at least one becomes a centre. Without a novelty test each sample
        // does, so the count is then known exactly.
        const double count = serial.outputs[5];
        EXPECT_TRUE(count >= 1 && count <= 300) << label_of(c);
        if (!c.novelty) {
            EXPECT_EQ(count, 300) << label_of(c);
        }
        // The cast gives the list one element type; a bare nullptr next to string literals would
        // not deduce.
        for (const char* threads : {"2", "7", static_cast<const char*>(nullptr)}) {
            forced_workers env(threads);
            expect_same_arrays(run(in), serial,
                               label_of(c) + ", KAFMEX_THREADS=" + (threads ? threads : "unset"));
        }
    }
}

// The samples in two calls, the second on the dictionary the first left
// (its old centres, coefficients and norm), against one call.
TEST(Engine, TwoCallsGiveTheBitsOfOne)
{
    forced_workers env("4");
    for (const engine_case& c : engine_cases(200)) {
        // The slots of part and rows follow the settings call's inputs: 0 settings, 1 and 2 the
        // centres, 3 and 4 their coefficients, 5 and 6 the samples, 7 and 8 the targets, the
        // second of each pair being the imaginary half.
        const engine_arrays e = make_engine_arrays(c);
        const call_outcome whole = run(klms_call_inputs(e));
        ASSERT_FALSE(whole.failed) << whole.message;
        const std::size_t rows = e.rows[5];
        // The 200 samples fall into 70 for the first call and 130 for the second.
        const std::size_t first = 70;
        // Kinds 3 and 4 keep an imaginary half of the centres, kinds 2 to 4 one of the
        // coefficients. Kind 2 is the odd one: complex coefficients on undivided centres. The
        // pushes below must follow this, or a slot would get columns its kind does not have.
        const bool complex_kernel = c.kind >= 3;
        const bool has_im = c.kind >= 2;
        // Samples are stored column by column, so the first cols columns are the first r * cols
        // elements, and tail takes the rest. A slot that holds nothing and has 0 rows comes out
        // empty from both.
        auto head = [&](int slot, std::size_t cols) {
            const std::size_t r = e.rows[slot];
            return std::vector<double>(e.part[slot].begin(), e.part[slot].begin() + r * cols);
        };
        auto tail = [&](int slot, std::size_t cols) {
            const std::size_t r = e.rows[slot];
            return std::vector<double>(e.part[slot].begin() + r * cols, e.part[slot].end());
        };
        engine_arrays a = e;
        // Just the data is cut; settings and old dictionary stay those of the whole run, so the
        // first call starts exactly as that one does.
        for (int slot : {5, 6, 7, 8}) {
            a.part[slot] = head(slot, first);
        }
        const call_outcome one = run(klms_call_inputs(a));
        ASSERT_FALSE(one.failed) << one.message;
        const std::size_t kept = static_cast<std::size_t>(one.outputs[5]);
        // The second call's dictionary: the old centres, then the samples
        // the first call kept.
        engine_arrays b = e;
        for (int slot : {5, 6, 7, 8}) {
            b.part[slot] = tail(slot, first);
        }
        for (std::size_t q = 0; q < kept; ++q) {
            // Output 4 counts samples from 1. The first call began at the first sample, so its
            // numbers also index e's samples once 1 is taken off; sample 3, for instance, starts
            // at element 2 * rows.
            const std::size_t sample = static_cast<std::size_t>(one.arrays[4][q]) - 1;
            for (std::size_t r = 0; r < rows; ++r) {
                b.part[1].push_back(e.part[5][sample * rows + r]);
                if (complex_kernel) {
                    b.part[2].push_back(e.part[6][sample * rows + r]);
                }
            }
            b.part[3].push_back(one.arrays[2][q]);
            if (has_im) {
                b.part[4].push_back(one.arrays[3][q]);
            }
        }
        // Settings 15 and 16 are the norm so far and the number of centres in use. Both have to
        // move with the appended columns: with 4 old centres and all 70 samples kept, setting 16
        // becomes 74. With the old count the appended columns would not be in use, and with the
        // old norm the tracking would start from another value than the whole run had at this
        // point.
        b.part[0][15] = one.outputs[6];
        b.part[0][16] = static_cast<double>(c.m0) + static_cast<double>(kept);
        const call_outcome two = run(klms_call_inputs(b));
        ASSERT_FALSE(two.failed) << two.message;
        EXPECT_EQ(bits(two.outputs[6]), bits(whole.outputs[6])) << label_of(c) << ": norm";
        // Splitting must not change which samples are kept, so the two counts add up to the whole
        // one.
        EXPECT_EQ(one.outputs[5] + two.outputs[5], whole.outputs[5]) << label_of(c);
        for (std::size_t j = 0; j < static_cast<std::size_t>(c.n); ++j) {
            // The second call counts its outputs from 0 again: j = 70 is its element 0.
            const double y = j < first ? one.arrays[0][j] : two.arrays[0][j - first];
            ASSERT_EQ(bits(y), bits(whole.arrays[0][j])) << label_of(c) << ": output " << j + 1;
        }
    }
}

TEST(Engine, SeveralHostThreadsAtOnce)
{
    // One call owns the workers, the others compute alone: every result
    // the same.
    const engine_case c = engine_cases(400)[5];
    // One set of inputs is shared by every caller, so the test also relies on the engine leaving
    // its inputs as they are.
    const std::vector<mx_ref> in = klms_call_inputs(make_engine_arrays(c));
    const call_outcome serial = [&] {
        forced_workers env("1");
        return run(in);
    }();
    // Set by this thread before any caller starts and kept until all have been joined, because the
    // environment belongs to the whole process.
    forced_workers env("4");
    constexpr int threads = 4;
    // Sized in advance, so the callers write to separate elements and no lock is needed; growing
    // it from the threads would move the elements under them.
    std::vector<call_outcome> got(threads);
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            // Three rounds make it likelier that calls overlap; the last result of each caller is
            // the one compared.
            for (int r = 0; r < 3; ++r) {
                got[static_cast<std::size_t>(t)] = run(in);
            }
        });
    }
    for (std::thread& th : callers) {
        th.join();
    }
    for (int t = 0; t < threads; ++t) {
        expect_same_arrays(got[static_cast<std::size_t>(t)], serial, "thread " + std::to_string(t));
    }
}

// A valid call, one input replaced, and the identifier of its refusal.
struct bad_input {
    const char* what;
    // Selects the valid call to spoil: 1 or 2 for that kind, anything else for the kind 4 one.
    int kind;
    std::function<void(std::vector<mx_ref>&)> change;
    // Last part of the identifier; the test puts kafmex:kafmex_engine: in front.
    const char* mnemonic;
};

mx_ref settings_with(const engine_arrays& e, int k, double value)
{
    // Works on a copy, so e stays valid for the next row. k counts from 0: 0 is the kind, 1 the
    // form, 2 the conj flag, 8 the novelty flag, 15 the norm and 16 the number of centres.
    std::vector<double> s = e.part[0];
    s[static_cast<std::size_t>(k)] = value;
    return adopt(klms_settings_struct(s));
}

TEST(Engine, RefusesAFirstArgumentThatNamesNoCall)
{
    const engine_case ek = engine_cases(6)[0];
    const std::vector<mx_ref> valid = klms_call_inputs(make_engine_arrays(ek));
    // The first two are sent as they stand, one with no argument at all and one with the arrays
    // but no name. The rest are texts close to a real name, or a numeric matrix, each followed by
    // the valid inputs, so that the first argument is the sole reason for the refusal.
    const std::vector<std::vector<mx_ref>> unnamed = {
        {},
        valid,
        {text("train_nothing")},
        {text("TRAIN_KLMS")},
        {text("train_klms_")},
        {mat(2, 5, std::vector<double>(10, 0.0))},
    };
    for (std::size_t k = 0; k < unnamed.size(); ++k) {
        std::vector<mx_ref> in = unnamed[k];
        if (k >= 2) {
            in.insert(in.end(), valid.begin(), valid.end());
        }
        // Goes through call(), since call_engine would supply a name of its own.
        const call_outcome out = call(engine_name, in, engine_outputs);
        EXPECT_EQ(out.id, "kafmex:kafmex_engine:unknownCall") << "case " << k;
        EXPECT_EQ(out.stray_outputs, 0) << "case " << k;
    }
    // A name of a call with another call's arguments is that call's mistake.
    EXPECT_EQ(call_engine(engine_state_call, valid, engine_outputs).id, "kafmex:kafmex_engine:nargin");
    // 7 is not the filter call's output count either; the expected identifier shows that the
    // inputs are counted first.
    EXPECT_EQ(call_engine(engine_filter_call, valid, 7).id, "kafmex:kafmex_engine:nargin");
}

TEST(Engine, RefusesWhatItCannotHaveBeenMeantToTake)
{
    // Each has 4 old centres and 6 samples, which is what the sizes in the table are measured
    // against: 3 values are one too few for a, and 5 or 7 are one off for d.
    const engine_case klms = {1, 0, false, false, true, false, false, 4, 6, 21};
    const engine_case cx = {2, 0, false, false, true, false, false, 4, 6, 22};
    const engine_case wl = {4, 1, false, false, true, false, false, 4, 6, 23};
    const engine_arrays ek = make_engine_arrays(klms);
    const engine_arrays ex = make_engine_arrays(cx);
    const engine_arrays ew = make_engine_arrays(wl);
    const std::vector<bad_input> table = {
        {"settings single", 1, [](std::vector<mx_ref>& in) { in[0] = single_row(17); }, "badSetting"},
        {"settings sparse", 1, [](std::vector<mx_ref>& in) { in[0] = sparse_row(17); }, "badSetting"},
        {"settings complex", 1, [](std::vector<mx_ref>& in) { in[0] = complex_row(17); }, "badSetting"},
        {"16 settings", 1, [&](std::vector<mx_ref>& in) {
             // Hands over 16 of the 17 values; the one dropped is the centre count at index 16.
             in[0] = adopt(klms_settings_struct(
                 std::vector<double>(ek.part[0].begin(), ek.part[0].end() - 1))); }, "badSetting"},
        {"kind 5", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, 5); }, "badSetting"},
        {"kind 0", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, 0); }, "badSetting"},
        {"kind 1.5", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, 1.5); }, "badSetting"},
        {"kind NaN", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 0, NAN); }, "badSetting"},
        {"form 1 for klms", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 1, 1); }, "badSetting"},
        {"form 0 for wlklms", 4, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ew, 1, 0); }, "badSetting"},
        {"form 4 for wlklms", 4, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ew, 1, 4); }, "badSetting"},
        {"conj 2", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 2, 2); }, "badSetting"},
        {"novelty flag -1", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 8, -1); }, "badSetting"},
        {"m -1", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, -1); }, "badSetting"},
        {"m 2^31", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, 2147483648.0); }, "badSetting"},
        {"m Inf", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, INFINITY); }, "badSetting"},
        {"m beyond C", 1, [&](std::vector<mx_ref>& in) { in[0] = settings_with(ek, 16, 5); }, "tooFewColumns"},
        {"C rows not X rows", 1, [&](std::vector<mx_ref>& in) {
             // Six columns are enough for 4 centres, so the row count, 2 against 3, is the sole
             // mismatch.
             in[1] = mat(2, 6, std::vector<double>(12, 0.5)); }, "rowMismatch"},
        {"C sparse, no centres", 1, [&](std::vector<mx_ref>& in) {
             // With no centres in use there is nothing to read from C, yet its type is still
             // judged.
             in[0] = settings_with(ek, 16, 0); in[1] = sparse_row(3); }, "sparse"},
        {"C_im short", 4, [&](std::vector<mx_ref>& in) {
             in[2] = mat(3, 3, std::vector<double>(9, 0.5)); }, "tooFewColumns"},
        {"a short", 1, [](std::vector<mx_ref>& in) { in[3] = row({1, 2, 3}); }, "tooShort"},
        {"b short", 2, [](std::vector<mx_ref>& in) { in[4] = row({1, 2, 3}); }, "tooShort"},
        {"b int32", 2, [](std::vector<mx_ref>& in) { in[4] = int32_row(4); }, "notDouble"},
        {"X complex", 1, [](std::vector<mx_ref>& in) { in[5] = complex_row(6); }, "complex"},
        {"X sparse", 1, [](std::vector<mx_ref>& in) { in[5] = sparse_row(6); }, "sparse"},
        {"X logical", 1, [](std::vector<mx_ref>& in) { in[5] = logical_row(6); }, "notDouble"},
        {"X no rows", 1, [](std::vector<mx_ref>& in) { in[5] = empty(); }, "badData"},
        {"X_im fewer columns", 4, [](std::vector<mx_ref>& in) {
             in[6] = mat(3, 5, std::vector<double>(15, 0.5)); }, "sizeMismatch"},
        {"X_im more rows", 4, [](std::vector<mx_ref>& in) {
             in[6] = mat(4, 6, std::vector<double>(24, 0.5)); }, "rowMismatch"},
        {"X_im text", 4, [](std::vector<mx_ref>& in) { in[6] = text("abc"); }, "notDouble"},
        {"d short", 1, [](std::vector<mx_ref>& in) { in[7] = row({1, 2, 3, 4, 5}); }, "sizeMismatch"},
        {"d long", 1, [](std::vector<mx_ref>& in) { in[7] = row({1, 2, 3, 4, 5, 6, 7}); }, "sizeMismatch"},
        {"d_im short", 2, [](std::vector<mx_ref>& in) { in[8] = row({1, 2}); }, "sizeMismatch"},
        {"d_im sparse", 4, [](std::vector<mx_ref>& in) { in[8] = sparse_row(6); }, "sparse"},
    };
    for (const bad_input& b : table) {
        const engine_arrays& e = b.kind == 1 ? ek : (b.kind == 2 ? ex : ew);
        std::vector<mx_ref> in = klms_call_inputs(e);
        // The untouched inputs must pass first; otherwise a refusal below could come from
        // something other than the change under test.
        ASSERT_FALSE(run(in).failed) << b.what << ": the valid call";
        b.change(in);
        const call_outcome out = run(in);
        EXPECT_TRUE(out.failed) << b.what;
        // Failure alone would not do: the identifier shows that the intended check fired and not
        // one that happens to come earlier.
        EXPECT_EQ(out.id, std::string("kafmex:kafmex_engine:") + b.mnemonic)
            << b.what << ": " << out.message;
        EXPECT_EQ(out.stray_outputs, 0) << b.what;
        EXPECT_EQ(out.left_behind, 0) << b.what;
    }
    std::vector<mx_ref> in = klms_call_inputs(ek);
    // One input short, then too few outputs: asking for 6 would leave out the norm, which is the
    // seventh.
    in.pop_back();
    EXPECT_EQ(run(in).id, "kafmex:kafmex_engine:nargin");
    EXPECT_EQ(call_engine(engine_klms_call, klms_call_inputs(ek), 6).id, "kafmex:kafmex_engine:nargout");
}

// ---------------------------------------------------------------------------
// The filter call
// ---------------------------------------------------------------------------

// The filter call's inputs: the filter and the data, owned by the test.
std::vector<mx_ref> filter_inputs(const engine_case& c, const engine_arrays& e, std::size_t room)
{
    // room is the number of columns the filter's arrays have, of which c.m0 are in use. Kind 1
    // data is X and d; the other kinds send X, X_im, d and d_im, so d sits at index 2 or 3 of the
    // result.
    std::vector<mx_ref> in{adopt(engine_filter(c, e, room))};
    for (mxArray* a : engine_filter_data(c, e)) {
        in.push_back(adopt(a));
    }
    return in;
}

call_outcome run_filter(const std::vector<mx_ref>& in)
{
    return call_engine(engine_filter_call, in, filter_call_outputs);
}

// The filter call's outputs in order, slot by slot.
enum {
    // These index the harness's arrays and the raw plhs alike, so their order has to be the
    // engine's output order, with rare last.
    FILTER_Y = 0,
    FILTER_Y_IM,
    FILTER_C,
    FILTER_A,
    FILTER_B,
    FILTER_C_IM,
    FILTER_CENTRES_N,
    FILTER_NORM,
    FILTER_NORM_ALPHA,
    FILTER_RARE
};

// The filter call's last output, rare: an empty double, or a 1-by-1
// struct whose fields (each a 1-by-1 double, NaN otherwise) are read by
// name. The harness's outcome holds only double arrays, so this calls
// the engine through the host itself.
struct rare_output {
    // Both flags stay false when the call failed or rare is neither shape, so a check for one
    // shape fails then too.
    bool empty_double = false;
    bool is_struct = false;
    // Sorted by name, which is why the expected list in expect_rare_fields is alphabetical.
    std::map<std::string, double> fields;
};

// Repeats the call on the same inputs just to look at the last output. The tests set it beside the
// outputs of a separate run, which works because equal inputs give equal results.
rare_output rare_of(const std::vector<mx_ref>& in)
{
    const mx_ref name = text(engine_filter_call);
    // The host sees the call's name as the first argument. args holds borrowed pointers; name and
    // in keep the arrays alive until the call returns.
    std::vector<const mxArray*> args{name.get()};
    for (const mx_ref& a : in) {
        args.push_back(a.get());
    }
    // Nulls at the start let the clean-up below tell the outputs that were made from those that
    // were not.
    std::vector<mxArray*> plhs(filter_call_outputs, nullptr);
    kafmex_call_result result;
    const int failed = kafmex_host_call(plugin(engine_name).gateway, filter_call_outputs, plhs.data(),
                                        static_cast<int>(args.size()), args.data(), &result);
    rare_output r;
    const mxArray* rare = plhs[FILTER_RARE];
    if (failed == 0 && rare != nullptr) {
        r.empty_double = mxIsDouble(rare) && mxIsEmpty(rare);
        r.is_struct = mxIsStruct(rare) && mxGetM(rare) == 1 && mxGetN(rare) == 1;
        for (int k = 0; r.is_struct && k < mxGetNumberOfFields(rare); ++k) {
            const mxArray* v = mxGetFieldByNumber(rare, 0, k);
            // A field that is not a plain real scalar becomes NaN, which equals nothing, so the
            // later comparisons report it without a separate check.
            const bool scalar = v != nullptr && mxIsDouble(v) && !mxIsComplex(v) && mxGetM(v) == 1 &&
                                mxGetN(v) == 1;
            r.fields[mxGetFieldNameByNumber(rare, k)] =
                scalar ? mxGetPr(v)[0] : std::numeric_limits<double>::quiet_NaN();
        }
    }
    // The outputs belong to this function, because the harness did not make the call. They go
    // after the fields have been copied out, as those live inside rare.
    for (mxArray* a : plhs) {
        if (a != nullptr) {
            mxDestroyArray(a);
        }
    }
    return r;
}

// rare's struct has exactly these fields.
void expect_rare_fields(const rare_output& rare, const std::string& label)
{
    // A fatal check returns from this helper alone and not from the test, which is why the caller
    // below looks at is_struct again before it reads fields.
    ASSERT_TRUE(rare.is_struct) << label << ": rare a struct";
    std::vector<std::string> names;
    for (const auto& field : rare.fields) {
        names.push_back(field.first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dim", "diverged", "grown", "target_scale", "trained"}))
        << label;
}

// What the settings call gives a filter of room `room`: the outputs, the
// new centres' coefficients and columns, and the filter call's arrays
// (its y, y_im, C, a, b, C_im, n, norm, norm_alpha) from them, and its
// rare (these cases all start from target_scale 0, so it changes).
void expect_filter_call_as_settings_call(const engine_case& c, std::size_t room,
                                         const call_outcome& got, const rare_output& rare,
                                         const call_outcome& want, const engine_arrays& e,
                                         const std::string& label)
{
    ASSERT_FALSE(got.failed) << label << ": " << got.message;
    ASSERT_EQ(got.arrays.size(), 10u) << label;
    const std::size_t m0 = static_cast<std::size_t>(c.m0);
    const std::size_t n = static_cast<std::size_t>(c.n);
    const std::size_t rows = e.rows[5];
    const std::size_t count = static_cast<std::size_t>(want.outputs[5]);
    // Growth is decided by the samples that might be added, not by those kept. With 4 old centres
    // and 40 samples, room 49 is enough; room 4 is not and becomes max(44, 8) = 44; room 30 would
    // become max(44, 60) = 60.
    const bool grown = m0 + n > room;
    const std::size_t after = grown ? std::max(m0 + n, 2 * room) : room;
    ASSERT_TRUE(got.output_1x1[FILTER_CENTRES_N] && got.output_1x1[FILTER_NORM] &&
                got.output_1x1[FILTER_NORM_ALPHA])
        << label << ": n, norm and norm_alpha 1-by-1";
    EXPECT_EQ(got.outputs[FILTER_CENTRES_N], static_cast<double>(m0 + count)) << label << ": n";
    // Without tracking the norm is NaN, as kafmex_train's checks make it;
    // norm_alpha the filter's (0) for the kinds that do not track it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double r = c.track ? want.outputs[6] : nan;
    if (c.kind == 4) {
        EXPECT_EQ(bits(got.outputs[FILTER_NORM_ALPHA]), bits(r)) << label << ": norm_alpha";
        // Kind 4 reports the tracked value r as norm_alpha and forms the norm from it twice over:
        // r = 3 gives sqrt(9 + 9), about 4.243. The sum is spelled out because bits are compared,
        // and sqrt(2) * r could differ in the last one.
        EXPECT_EQ(bits(got.outputs[FILTER_NORM]), bits(std::sqrt(r * r + r * r))) << label << ": norm";
    } else {
        EXPECT_EQ(bits(got.outputs[FILTER_NORM]), bits(r)) << label << ": norm";
        EXPECT_EQ(bits(got.outputs[FILTER_NORM_ALPHA]), bits(c.track ? 0.0 : nan)) << label << ": norm_alpha";
    }
    double scale = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        // Kind 1 has no imaginary targets, so part 8 is not touched; the others use the modulus.
        // The maximum starts from the filter's 0.
        const double size = c.kind == 1 ? std::fabs(e.part[7][j])
                                        : std::abs(std::complex<double>(e.part[7][j], e.part[8][j]));
        scale = std::max(scale, size);
    }
    expect_rare_fields(rare, label);
    if (rare.is_struct) {
        // A copy, because operator[] needs a map it may insert into. A missing name would read as
        // 0, but the field list has just been checked.
        std::map<std::string, double> f = rare.fields;
        EXPECT_EQ(f["trained"], 1.0) << label << ": trained";
        EXPECT_EQ(f["grown"], grown ? 1.0 : 0.0) << label << ": grown";
        // Kind 2 counts two rows for each dimension, so 6 rows mean dim 3.
        EXPECT_EQ(f["dim"], static_cast<double>(c.kind == 2 ? rows / 2 : rows)) << label << ": dim";
        EXPECT_EQ(bits(f["target_scale"]), bits(scale)) << label << ": target scale";
        EXPECT_EQ(f["diverged"], 0.0) << label << ": diverged";
    }
    EXPECT_EQ(got.arrays[FILTER_Y], want.arrays[0]) << label << ": y";
    EXPECT_EQ(got.arrays[FILTER_Y_IM], want.arrays[1]) << label << ": y_im";
    // The dictionary's arrays: anew (the old centres, the new ones, zeros)
    // when it grew, the new ones alone otherwise.
    auto expect_part = [&](const std::vector<double>& part, const std::vector<double>& old,
                           std::size_t r, const std::function<double(std::size_t, std::size_t)>& fresh,
                           const char* what) {
        // A grown array comes back whole, with the new columns after the m0 old ones; otherwise
        // the output is the new columns alone, from 0. For m0 = 4, 40 new centres of 3 rows and
        // after = 44, that is 132 elements with the new ones from 12 on, against 120 without
        // growth.
        const std::size_t at = grown ? m0 : 0;
        // Starts as zeros, so the columns past the last new centre are expected to be zero when a
        // novelty test drops some samples.
        std::vector<double> expected((grown ? after : count) * r, 0.0);
        if (grown) {
            std::copy(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(m0 * r), expected.begin());
        }
        for (std::size_t j = 0; j < count; ++j) {
            for (std::size_t i = 0; i < r; ++i) {
                expected[(at + j) * r + i] = fresh(j, i);
            }
        }
        // The sizes must agree before the loop indexes expected by part's length; the fatal check
        // leaves just the lambda.
        ASSERT_EQ(part.size(), expected.size()) << label << ": " << what;
        for (std::size_t k = 0; k < part.size(); ++k) {
            ASSERT_EQ(bits(part[k]), bits(expected[k])) << label << ": " << what << " element " << k + 1;
        }
    };
    // From the 1-based number of the j-th kept sample to a 0-based column of the data.
    auto sample = [&](std::size_t j) { return static_cast<std::size_t>(want.arrays[4][j]) - 1; };
    expect_part(got.arrays[FILTER_C], e.part[1], rows,
                [&](std::size_t j, std::size_t i) { return e.part[5][sample(j) * rows + i]; }, "centres");
    expect_part(got.arrays[FILTER_A], e.part[3], 1,
                [&](std::size_t j, std::size_t) { return want.arrays[2][j]; }, "coef_re");
    if (c.kind >= 2) {
        expect_part(got.arrays[FILTER_B], e.part[4], 1,
                    [&](std::size_t j, std::size_t) { return want.arrays[3][j]; }, "coef_im");
    } else {
        // Slots a kind has no use for still come back, as empties: coef_im for kind 1 here,
        // centres_im for kinds 1 and 2 below.
        EXPECT_TRUE(got.arrays[FILTER_B].empty()) << label;
    }
    if (c.kind >= 3) {
        expect_part(got.arrays[FILTER_C_IM], e.part[2], rows,
                    [&](std::size_t j, std::size_t i) { return e.part[6][sample(j) * rows + i]; },
                    "centres_im");
    } else {
        EXPECT_TRUE(got.arrays[FILTER_C_IM].empty()) << label;
    }
}

TEST(EngineFilter, TrainsAsTheSettingsCallAtEveryThreadCount)
{
    for (const engine_case& c : engine_cases(40)) {
        const engine_arrays e = make_engine_arrays(c);
        // The reference is the settings call on one thread, made once; every room and thread count
        // is compared with it.
        const call_outcome want = [&] {
            forced_workers env("1");
            return run(klms_call_inputs(e));
        }();
        ASSERT_FALSE(want.failed) << want.message;
        const std::size_t m0 = static_cast<std::size_t>(c.m0);
        // Room for every sample; room for the old centres alone (it grows);
        // none at all.
        for (const std::size_t room : {m0 + 45, m0, std::size_t{0}}) {
            // A filter cannot have less room than its old centres, so room 0 is run just for cases
            // with m0 = 0.
            if (room < m0) {
                continue;
            }
            const std::vector<mx_ref> in = filter_inputs(c, e, room);
            for (const char* threads : {"1", "2", "7", static_cast<const char*>(nullptr)}) {
                forced_workers env(threads);
                const call_outcome got = run_filter(in);
                EXPECT_EQ(got.left_behind, 0);
                // rare_of calls the engine again while env is still in force, so rare too comes
                // from this thread count.
                expect_filter_call_as_settings_call(
                    c, room, got, rare_of(in), want, e,
                    label_of(c) + ", room " + std::to_string(room) + ", KAFMEX_THREADS=" +
                        (threads ? threads : "unset"));
            }
        }
    }
}

// A plain call with one thing changed.
struct unusual_call {
    const char* what;
    // Kind of the plain call to change, an index into cases.
    int kind;
    std::function<void(std::vector<mx_ref>&)> change;
};

void set_field(std::vector<mx_ref>& in, const char* name, mxArray* value)
{
    // in[0] is the filter struct, which takes over value; a null value leaves the field unset.
    mxSetField(in[0].get(), 0, name, value);
}

mxArray* made_with(const engine_case& c, const engine_arrays& e, const char* name, mxArray* value)
{
    // Makes a fresh kernel_settings and swaps one field. The result belongs to no struct until the
    // caller sets it into one.
    mxArray* made = filter_field(c, e, 10, "kernel_settings");
    mxSetField(made, 0, name, value);
    return made;
}

mxArray* char_matrix(std::size_t rows, std::size_t cols, const char* text)
{
    const mwSize dims[2] = {rows, cols};
    mxArray* a = mxCreateCharArray(2, dims);
    // Elements go in storage order, so a 4-by-1 "klms" has the expected letters in another shape.
    // The step through unsigned char keeps a negative char from turning into a large mxChar.
    for (std::size_t k = 0; k < rows * cols; ++k) {
        static_cast<mxChar*>(mxGetData(a))[k] = static_cast<unsigned char>(text[k]);
    }
    return a;
}

// A width whose square the C library's pow and a product round apart, if
// one is found among some thousands of tries.
double width_of_ambiguous_square()
{
    // Called through a volatile pointer, so the compiler cannot replace pow(w, 2) by w * w, which
    // would make the two sides equal every time.
    double (*volatile power)(double, double) = std::pow;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(1.0, 10.0);
    // The fixed seed makes the search repeatable. The 0.0 at the end stands for none found, which
    // no draw from 1 to 10 can be mistaken for.
    for (int k = 0; k < 200000; ++k) {
        const double w = u(rng);
        if (power(w, 2.0) != w * w) {
            return w;
        }
    }
    return 0.0;
}

// rare is a struct only on the calls that change more than the centres,
// n_centres and the norms: from a filter of no centres yet but its dim, a
// target_scale above every target and room to spare, with one thing
// changed a row. (Old centres with the norm 0 of engine_filter would lose
// the norm: a call that is rare too.)
TEST(EngineFilter, RareOnlyWhereTheCallChangesMore)
{
    // No old centres and 6 samples, so all the room is free space and each outcome follows from
    // the room and the one changed field.
    const engine_case klms = {1, 0, false, false, true, false, false, 0, 6, 51};
    const engine_case wl = {4, 2, true, false, true, true, false, 0, 6, 52};
    const double inf = std::numeric_limits<double>::infinity();
    struct rare_case {
        const char* what;
        const engine_case* c;
        std::size_t room;
        std::function<void(std::vector<mx_ref>&)> change;
        bool rare;
        // Compared just when rare is expected to be a struct.
        bool grown;
    };
    auto none = [](std::vector<mx_ref>&) {};
    // At most 2 * 6 + 16 columns of room are kept after a call of 6
    // centres.
    const std::vector<rare_case> table = {
        {"room to spare", &klms, 10, none, false, false},
        {"wlklms, room to spare", &wl, 10, none, false, false},
        {"the room kafmex_train keeps at most", &klms, 28, none, false, false},
        {"norm Inf, not tracked", &klms, 10,
         [](std::vector<mx_ref>& in) { set_field(in, "norm", real_value(INFINITY));
                                       set_field(in, "track_norm", logical_value(false)); }, false, false},
        {"no room", &klms, 0, none, true, true},
        {"wlklms, no room", &wl, 0, none, true, true},
        {"more room than kafmex_train keeps", &klms, 29, none, true, false},
        {"target_scale below a target", &klms, 10,
         [](std::vector<mx_ref>& in) { set_field(in, "target_scale", real_value(0.1)); }, true, false},
        {"no dim yet", &klms, 10, [](std::vector<mx_ref>& in) { set_field(in, "dim", real_value(0)); },
         true, false},
        {"norm Inf, tracked", &klms, 10,
         [](std::vector<mx_ref>& in) { set_field(in, "norm", real_value(INFINITY)); }, true, false},
    };
    for (const rare_case& t : table) {
        const engine_arrays e = make_engine_arrays(*t.c);
        std::vector<mx_ref> in = filter_inputs(*t.c, e, t.room);
        // The defaults go in before t.change, so that the rows that set target_scale or dim
        // themselves have the last word.
        set_field(in, "target_scale", real_value(10.0));
        set_field(in, "dim", real_value(3.0));
        t.change(in);
        const call_outcome out = run_filter(in);
        ASSERT_FALSE(out.failed) << t.what << ": " << out.message;
        // A call that trained nothing does not fail either; a y with values in it tells the two
        // apart.
        ASSERT_FALSE(out.arrays[FILTER_Y].empty()) << t.what << ": trains";
        const rare_output rare = rare_of(in);
        if (!t.rare) {
            EXPECT_TRUE(rare.empty_double) << t.what << ": rare empty";
            // All 6 samples become centres, so C has as many elements as X, 6 * 3 = 18, and not
            // the 30 of a room of 10.
            EXPECT_EQ(out.arrays[FILTER_C].size(), e.part[5].size()) << t.what << ": the new centres alone";
            continue;
        }
        expect_rare_fields(rare, t.what);
        std::map<std::string, double> f = rare.fields;
        EXPECT_EQ(f["trained"], 1.0) << t.what;
        EXPECT_EQ(f["grown"], t.grown ? 1.0 : 0.0) << t.what;
        EXPECT_EQ(f["dim"], 3.0) << t.what;
        EXPECT_EQ(f["diverged"], 0.0) << t.what;
        double scale = 0.0;
        for (double d : e.part[7]) {
            scale = std::max(scale, std::fabs(d));
        }
        // Ten lies above every target and stays. The row that starts from 0.1 expects the larger
        // of 0.1 and the largest target.
        EXPECT_EQ(bits(f["target_scale"]), bits(std::string(t.what) == "target_scale below a target"
                                                     ? std::max(scale, 0.1) : 10.0))
            << t.what;
        // A norm tracked from Inf is expected to come out as Inf, while diverged, checked above,
        // stays 0.
        if (std::string(t.what) == "norm Inf, tracked") {
            EXPECT_EQ(out.outputs[FILTER_NORM], inf) << t.what;
        }
    }
}

// A call the filter call does not take: every output empty but rare,
// whose struct says it trained nothing, every field 0.
void expect_untrained(const call_outcome& out, const rare_output& rare, const std::string& what)
{
    // Stops before rare, the one output with content. The others must be truly empty; a 1-by-1
    // value in the place of n or a norm fails.
    for (int k = FILTER_Y; k < FILTER_RARE; ++k) {
        EXPECT_TRUE(out.arrays[static_cast<std::size_t>(k)].empty() && !out.output_1x1[static_cast<std::size_t>(k)])
            << what << ", output " << k + 1;
    }
    expect_rare_fields(rare, what);
    for (const auto& field : rare.fields) {
        // Compared by bits, so -0.0 fails, as does the NaN that rare_of gives for a field that is
        // not a real scalar.
        EXPECT_EQ(bits(field.second), bits(0.0)) << what << ": rare." << field.first;
    }
    EXPECT_EQ(out.left_behind, 0) << what;
}

TEST(EngineFilter, AnythingUnusualTrainsNothing)
{
    const engine_case klms = {1, 0, false, false, true, true, false, 4, 6, 41};
    const engine_case cx = {2, 0, false, false, true, false, false, 4, 6, 42};
    const engine_case ck = {3, 0, true, true, true, false, true, 4, 6, 43};
    const engine_case wl = {4, 3, false, true, true, true, false, 4, 6, 44};
    // Element 0 is a filler that makes the kind itself the index.
    const engine_case* cases[5] = {nullptr, &klms, &cx, &ck, &wl};
    // Zero where this C library's pow gives the product for every width
    // tried: there the cases of such squares do not arise.
    const double ambiguous = width_of_ambiguous_square();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // value is a function and not an array, because the filter struct takes ownership of what it
    // is given: a new array is made when the change is applied.
    auto field = [](const char* name, std::function<mxArray*()> value) {
        return [name, value](std::vector<mx_ref>& in) { set_field(in, name, value()); };
    };
    // Changes a field inside kernel_settings and leaves the filter's field of that name as it was,
    // so the two no longer agree. The case is captured by value along with the name.
    auto made = [&](int kind, const char* name, std::function<mxArray*()> value) {
        const engine_case c = *cases[kind];
        return [c, name, value](std::vector<mx_ref>& in) {
            set_field(in, "kernel_settings", made_with(c, make_engine_arrays(c), name, value()));
        };
    };
    // Slot 0 is the filter; the data starts at slot 1.
    auto input = [](std::size_t slot, std::function<mx_ref()> value) {
        return [slot, value](std::vector<mx_ref>& in) { in[slot] = value(); };
    };
    auto without = [&](int kind, const char* name) {
        const engine_case c = *cases[kind];
        return [c, name](std::vector<mx_ref>& in) {
            in[0] = adopt(engine_filter(c, make_engine_arrays(c), 10, name));
        };
    };
    // The plain filters have room 10 and 4 old centres, and many rows miss by one: 11 centres, 9
    // columns, 5 targets. Rows marked "in both" put the same value in the filter and in its
    // kernel_settings, so the two agree with each other and the value itself has to be the reason.
    std::vector<unusual_call> table = {
        {"the filter a number", 1, input(0, [] { return scalar(1); })},
        {"the filter a 1-by-2 struct", 1, [](std::vector<mx_ref>& in) {
             const char* names[1] = {"kind"};
             in[0] = adopt(mxCreateStructMatrix(1, 2, 1, names)); }},
        {"an empty struct", 1, [](std::vector<mx_ref>& in) {
             in[0] = adopt(mxCreateStructMatrix(1, 1, 0, nullptr)); }},
        {"no target_scale", 1, without(1, "target_scale")},
        {"no kernel_settings", 3, without(3, "kernel_settings")},
        {"no centres_im", 2, without(2, "centres_im")},
        {"a field besides", 1, [&](std::vector<mx_ref>& in) {
             in[0] = adopt(engine_filter(klms, make_engine_arrays(klms), 10, nullptr, "note")); }},
        {"no quantize", 1, without(1, "quantize")},
        {"klms quantized", 1, field("quantize", [] { return real_value(0.5); })},
        {"cklms quantized", 3, field("quantize", [] { return real_value(0.1); })},
        {"quantize 0-by-0", 1, field("quantize", [] { return real_array(0, 0, nullptr); })},
        {"quantize a logical", 1, field("quantize", [] { return mxCreateLogicalMatrix(1, 0); })},
        {"kind KLMS", 1, field("kind", [] { return mxCreateString("KLMS"); })},
        {"kind klmsx", 1, field("kind", [] { return mxCreateString("klmsx"); })},
        {"kind a number", 1, field("kind", [] { return real_value(1); })},
        {"kind a column", 1, field("kind", [] { return char_matrix(4, 1, "klms"); })},
        {"kind unset", 1, field("kind", [] { return static_cast<mxArray*>(nullptr); })},
        {"kernel_settings unset", 1, field("kernel_settings", [] { return static_cast<mxArray*>(nullptr); })},
        {"centres unset", 3, field("centres", [] { return static_cast<mxArray*>(nullptr); })},
        {"kind of another kind", 3, field("kind", [] { return mxCreateString("wlklms"); })},
        {"kernel Conj", 3, field("kernel", [] { return mxCreateString("Conj"); })},
        {"kernel very long", 3, field("kernel", [] { return mxCreateString("conjugated kernel"); })},
        {"kernel_settings a number", 1, field("kernel_settings", [] { return real_value(0); })},
        {"kernel_settings a struct in a struct", 1, field("kernel_settings", [&] {
             // A struct stands where width should be a number, one level down.
             mxArray* m = made_with(klms, make_engine_arrays(klms), "width", nullptr);
             mxSetField(m, 0, "width", made_with(klms, make_engine_arrays(klms), "kind", mxCreateString("klms")));
             return m; })},
        {"width edited", 1, field("width", [] { return real_value(1.25); })},
        {"width NaN in both", 1, [&](std::vector<mx_ref>& in) {
             set_field(in, "width", real_value(nan));
             set_field(in, "kernel_settings", made_with(klms, make_engine_arrays(klms), "width", real_value(nan))); }},
        {"width -1 in both", 1, [&](std::vector<mx_ref>& in) {
             set_field(in, "width", real_value(-1));
             set_field(in, "kernel_settings", made_with(klms, make_engine_arrays(klms), "width", real_value(-1))); }},
        {"width a struct", 1, field("width", [&] { return filter_field(klms, make_engine_arrays(klms), 10, "kernel_settings"); })},
        {"made width single", 1, made(1, "width", [] { return mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL); })},
        {"made kernel other", 3, made(3, "kernel", [] { return mxCreateString("plain"); })},
        {"made form 3", 3, made(3, "form", [] { return real_value(3); })},
        {"made normalize false", 3, made(3, "normalize", [] { return logical_value(false); })},
        {"made without its kind", 1, made(1, "kind", [] { return static_cast<mxArray*>(nullptr); })},
        {"normalize 2 in both", 1, [&](std::vector<mx_ref>& in) {
             set_field(in, "normalize", real_value(2));
             set_field(in, "kernel_settings", made_with(klms, make_engine_arrays(klms), "normalize", real_value(2))); }},
        {"form 4 in both", 4, [&](std::vector<mx_ref>& in) {
             set_field(in, "form", real_value(4));
             set_field(in, "kernel_settings", made_with(wl, make_engine_arrays(wl), "form", real_value(4))); }},
        {"step 0", 1, field("step", [] { return real_value(0); })},
        {"step Inf", 1, field("step", [&] { return real_value(inf); })},
        {"step a row", 1, field("step", [] { return real_array(1, 2, nullptr); })},
        {"step logical", 1, field("step", [] { return logical_value(true); })},
        {"step int32", 1, field("step", [] { return mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL); })},
        {"step sparse", 1, input(0, [&] {
             mx_ref f = adopt(engine_filter(klms, make_engine_arrays(klms), 10));
             mxArray* sp = mxCreateSparse(1, 1, 1, mxREAL);
             // Jc[1] = 1 declares one stored element in the sole column, giving a sparse 0.5. As a
             // full scalar the value would be an ordinary step; just the storage differs.
             mxGetPr(sp)[0] = 0.5; mxGetJc(sp)[1] = 1;
             mxSetField(f.get(), 0, "step", sp);
             return f; })},
        {"novelty []", 3, field("novelty", [] { return real_array(0, 0, nullptr); })},
        {"novelty one value", 3, field("novelty", [] { return real_value(0.3); })},
        {"novelty a column", 3, field("novelty", [] { return real_array(2, 1, nullptr); })},
        {"novelty NaN", 3, field("novelty", [&] { const double v[2] = {nan, 0.1}; return real_array(1, 2, v); })},
        {"novelty negative", 3, field("novelty", [] { const double v[2] = {0.3, -0.1}; return real_array(1, 2, v); })},
        {"limit [] (as a new filter has it)", 1, field("limit", [] { return real_array(0, 0, nullptr); })},
        {"limit one value for complex outputs", 4, field("limit", [] { return real_value(0.4); })},
        {"limit two values for klms", 1, field("limit", [] { const double v[2] = {0.4, 0.3}; return real_array(1, 2, v); })},
        {"limit 0", 1, field("limit", [] { return real_value(0); })},
        {"limit NaN", 1, field("limit", [&] { return real_value(nan); })},
        {"track_norm 1", 1, field("track_norm", [] { return real_value(1); })},
        {"track_norm a logical row", 1, field("track_norm", [] { return mxCreateLogicalMatrix(1, 2); })},
        {"n_centres beyond the room", 1, field("n_centres", [] { return real_value(11); })},
        {"n_centres huge", 1, field("n_centres", [] { return real_value(1e15); })},
        {"n_centres -1", 1, field("n_centres", [] { return real_value(-1); })},
        {"n_centres 1.5", 1, field("n_centres", [] { return real_value(1.5); })},
        {"n_centres NaN", 1, field("n_centres", [&] { return real_value(nan); })},
        {"dim not the rows", 1, field("dim", [] { return real_value(7); })},
        {"dim text", 1, field("dim", [] { return mxCreateString("3"); })},
        {"norm int32", 1, field("norm", [] { return mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL); })},
        {"norm_alpha empty", 1, field("norm_alpha", [] { return real_array(0, 0, nullptr); })},
        {"target_scale text", 1, field("target_scale", [] { return mxCreateString("0"); })},
        {"no version", 1, without(1, "version")},
        {"version 3", 1, field("version", [] { return real_value(3); })},
        {"version 5", 2, field("version", [] { return real_value(5); })},
        {"version text", 1, field("version", [] { return mxCreateString("4"); })},
        {"norm -1", 1, field("norm", [] { return real_value(-1); })},
        {"norm_alpha -1", 4, field("norm_alpha", [] { return real_value(-1); })},
        {"target_scale -1", 1, field("target_scale", [] { return real_value(-1); })},
        {"target_scale NaN", 3, field("target_scale", [&] { return real_value(nan); })},
        {"target_scale Inf", 1, field("target_scale", [&] { return real_value(inf); })},
        {"dim 0 with centres", 1, field("dim", [] { return real_value(0); })},
        {"a centre NaN", 1, [&](std::vector<mx_ref>& in) {
             mxArray* c = filter_field(klms, make_engine_arrays(klms), 10, "centres");
             // Element 2 is the third component of the first old centre, a column in use.
             mxGetPr(c)[2] = nan;
             set_field(in, "centres", c); }},
        {"a centre_im Inf", 3, [&](std::vector<mx_ref>& in) {
             mxArray* c = filter_field(ck, make_engine_arrays(ck), 10, "centres_im");
             mxGetPr(c)[1] = inf;
             set_field(in, "centres_im", c); }},
        {"coef_im for klms", 1, field("coef_im", [] { return real_array(1, 10, nullptr); })},
        {"centres_im for cxklms", 2, field("centres_im", [] { return real_array(3, 10, nullptr); })},
        {"centres of other rows", 1, field("centres", [] { return real_array(2, 10, nullptr); })},
        {"centres complex", 1, field("centres", [] { return mxCreateDoubleMatrix(3, 10, mxCOMPLEX); })},
        {"coef_re short", 1, field("coef_re", [] { return real_array(1, 9, nullptr); })},
        {"coef_re a column", 1, field("coef_re", [] { return real_array(10, 1, nullptr); })},
        {"coef_im short", 2, field("coef_im", [] { return real_array(1, 4, nullptr); })},
        {"centres_im fewer columns", 3, field("centres_im", [] { return real_array(3, 9, nullptr); })},
        {"centres_im other rows", 4, field("centres_im", [] { return real_array(2, 10, nullptr); })},
        {"X NaN", 1, input(1, [] { return mat(3, 6, {0, 0, 0, 0, NAN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); })},
        {"X_im Inf", 3, input(2, [] { std::vector<double> v(18, 0.0); v[17] = INFINITY; return mat(3, 6, v); })},
        {"d NaN", 1, input(2, [] { return row({0, 0, NAN, 0, 0, 0}); })},
        {"d_im Inf", 2, input(4, [] { return row({0, 0, 0, 0, 0, INFINITY}); })},
        {"X single", 1, input(1, [] { return adopt(mxCreateNumericMatrix(3, 6, mxSINGLE_CLASS, mxREAL)); })},
        {"X sparse", 1, input(1, [] { return sparse_row(6); })},
        {"X complex", 1, input(1, [] { return complex_row(6); })},
        {"X logical", 1, input(1, [] { return logical_row(6); })},
        {"X other rows", 1, input(1, [] { return mat(2, 6, std::vector<double>(12, 0.0)); })},
        {"X no columns", 1, [](std::vector<mx_ref>& in) { in[1] = mat(3, 0, {}); in[2] = row({}); }},
        {"X no rows", 1, input(1, [] { return mat(0, 6, {}); })},
        {"d one short", 1, input(2, [] { return row({0, 0, 0, 0, 0}); })},
        {"d a matrix", 1, input(2, [] { return mat(2, 3, std::vector<double>(6, 0.0)); })},
        {"d a struct", 1, input(2, [] { return adopt(mxCreateStructMatrix(1, 1, 0, nullptr)); })},
        {"X_im of other columns", 4, input(2, [] { return mat(3, 5, std::vector<double>(15, 0.0)); })},
        {"d_im of other shape", 4, input(4, [] { return col({0, 0, 0, 0, 0, 0}); })},
        {"split data for klms", 1, [](std::vector<mx_ref>& in) {
             in = {in[0], in[1], mat(3, 6, std::vector<double>(18, 0.0)), in[2], row(std::vector<double>(6, 0.0))}; }},
    };
    // Both rows hand over a value whose square depends on how it is computed. Everything else
    // about them is ordinary, and with a library that has no such value among those tried they are
    // left out.
    if (ambiguous != 0.0) {
        table.push_back({"novelty of an ambiguous square", 3, field("novelty", [&] {
                             const double v[2] = {ambiguous, 0.1}; return real_array(1, 2, v); })});
        table.push_back({"a normalizing width of an ambiguous square", 3, [&](std::vector<mx_ref>& in) {
             set_field(in, "width", real_value(ambiguous));
             set_field(in, "kernel_settings", made_with(ck, make_engine_arrays(ck), "width", real_value(ambiguous))); }});
    }
    for (const unusual_call& u : table) {
        const engine_case& c = *cases[u.kind];
        // Inputs are made anew for each row, since the change writes into them. The plain call
        // runs first: without proof that it trains, an empty result after the change would say
        // nothing.
        std::vector<mx_ref> in = filter_inputs(c, make_engine_arrays(c), 10);
        const call_outcome plain = run_filter(in);
        ASSERT_FALSE(plain.failed) << u.what << ": " << plain.message;
        ASSERT_FALSE(plain.arrays[FILTER_Y].empty()) << u.what << ": the plain call trains";
        u.change(in);
        const call_outcome out = run_filter(in);
        // An unusual input is not an error: the call succeeds and reports through rare that it
        // trained nothing.
        ASSERT_FALSE(out.failed) << u.what << ": " << out.message;
        expect_untrained(out, rare_of(in), u.what);
    }
    // A run longer than one piece of kafmex_train's budget is its own.
    engine_case long_run = klms;
    // 7000 samples, no old centres and no room; nothing in the inputs is out of the ordinary but
    // the length.
    long_run.n = 7000;
    long_run.m0 = 0;
    const std::vector<mx_ref> long_in = filter_inputs(long_run, make_engine_arrays(long_run), 0);
    const call_outcome out = run_filter(long_in);
    ASSERT_FALSE(out.failed) << out.message;
    expect_untrained(out, rare_of(long_in), "a long run");
    // The filter call's own output count.
    for (int count : {filter_call_outputs - 1, filter_call_outputs + 1}) {
        // One output too few and one too many are refused with an error, unlike the cases above.
        EXPECT_EQ(call_engine(engine_filter_call, filter_inputs(klms, make_engine_arrays(klms), 10), count).id,
                  "kafmex:kafmex_engine:nargout");
    }
}

} // namespace
