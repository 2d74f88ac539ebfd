// The engine's call 'train_bank': many independent training calls in one,
// as tasks of the worker pool.
//
//   outs = kafmex_engine('train_bank', calls)
//
// calls, a cell array: each element a cell row {name, arguments...} of one
// of the calls 'train_klms', 'train_state', 'train_budget' or 'train_rls',
// with that call's arguments. outs, a cell array of the size of calls:
// each element a 1-by-K cell of that call's K outputs, bit for bit what the
// call alone gives.
//
// Every call is read and checked first, on this thread, before the host
// gives anything, then every call's outputs are made; nothing trains
// before all are. A malformed element is
// refused with its number (1-based), an argument as its call alone
// refuses it.
// Then the calls run as tasks, the longest first by estimated work, each
// on one thread from start to end: while the pool is owned by this call a
// task's own walks and kernel RLS's team stay serial (runtime/threads.h),
// so a task's results are those of the call alone. The calls whose state
// is only shaped once they have run (train_state) are then shaped here and
// unloaded as tasks again; the other calls finish here.

#ifndef KAFMEX_ENGINE_TRAIN_BANK_H
#define KAFMEX_ENGINE_TRAIN_BANK_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/train_budget.h"
#include "engine/train_klms.h"
#include "engine/train_rls.h"
#include "engine/train_state.h"
#include "mex/gateway.h"
#include "runtime/walks.h"

namespace {

enum bank_kind { bank_klms = 0, bank_state, bank_budget, bank_rls };

struct bank_call_kind {
    const char* name;
    int inputs;
    int outputs;
    const char* const* params;
};

const char* const budget_params[BUDGET_COUNT] = {"f", "part", "X", "d"};
const char* const rls_params[RLS_COUNT] = {"f", "X_re", "X_im", "d_re", "d_im"};

const bank_call_kind bank_kinds[] = {
    {"train_klms", IN_COUNT, OUT_COUNT, param_names},
    {"train_state", R_COUNT, RO_COUNT, recursion_names},
    {"train_budget", BUDGET_COUNT, 1, budget_params},
    {"train_rls", RLS_COUNT, 1, rls_params},
};

constexpr int bank_most_args = R_COUNT;
constexpr int bank_most_outputs = RO_COUNT;
static_assert(int{IN_COUNT} <= bank_most_args && int{BUDGET_COUNT} <= bank_most_args &&
                  int{RLS_COUNT} <= bank_most_args,
              "every call's arguments fit an entry");
static_assert(int{OUT_COUNT} <= bank_most_outputs, "every call's outputs fit a row");

// One call of the bank: its kind, arguments, estimated work and job (the
// job of its kind; the others stay unused).
struct bank_entry {
    int kind;
    const mxArray* args[bank_most_args];
    double work;
    klms_job klms;
    state_job state;
    budget_job budget;
    rls_job rls;
};


static_assert(alignof(bank_entry) <= alignof(double), "a double array holds the entries");

// The kind of the call a cell row names, or -1.
int bank_call_of(const mxArray* name)
{
    char text[16];
    if (!mxIsChar(name) || host_size(mxGetNumberOfDimensions(name)) != 2 ||
        host_size(mxGetM(name)) != 1) {
        return -1;
    }
    const unsigned long long length = host_size(mxGetN(name));
    if (length >= sizeof text || mxGetString(name, text, sizeof text) != 0 ||
        std::strlen(text) != length) {
        return -1;
    }
    for (int k = 0; k < 4; ++k) {
        if (std::strcmp(text, bank_kinds[k].name) == 0) {
            return k;
        }
    }
    return -1;
}

// Host: element i of calls read and checked, taking nothing of the host. A
// malformed element is refused with its number; a refusal of its
// arguments is the call's own, as the call alone gives it.
void bank_read(const gateway_call& bank, const mxArray* calls, std::int64_t i, bank_entry* e)
{
    const mxArray* row = mxGetCell(calls, static_cast<mwIndex>(i));
    if (row == nullptr || !mxIsCell(row) || host_size(mxGetNumberOfDimensions(row)) != 2 ||
        host_size(mxGetM(row)) != 1 || host_size(mxGetN(row)) < 1) {
        refuse(bank, "badCall", "Call %lld must be a cell row {name, arguments...}.",
               static_cast<long long>(i + 1));
    }
    const int kind = bank_call_of(mxGetCell(row, 0));
    if (kind < 0) {
        refuse(bank, "unknownCall",
               "Call %lld must name 'train_klms', 'train_state', 'train_budget' or 'train_rls'.",
               static_cast<long long>(i + 1));
    }
    const bank_call_kind& k = bank_kinds[kind];
    const int given = static_cast<int>(host_size(mxGetN(row)) - 1);
    if (given != k.inputs) {
        refuse(bank, "badCall", "Call %lld (%s) needs %d arguments after its name.",
               static_cast<long long>(i + 1), k.name, k.inputs);
    }
    for (int a = 0; a < k.inputs; ++a) {
        e->args[a] = mxGetCell(row, static_cast<mwIndex>(a + 1));
        if (e->args[a] == nullptr) {
            refuse(bank, "badCall", "Call %lld has an empty cell as argument %d.",
                   static_cast<long long>(i + 1), a + 1);
        }
    }
    e->kind = kind;
    const gateway_call call{"kafmex_engine", e->args, k.params};
    switch (kind) {
    case bank_klms:
        read_train_klms(call, &e->klms);
        e->work = klms_job_work(e->klms);
        break;
    case bank_state:
        read_train_state(call, &e->state);
        e->work = state_job_work(e->state);
        break;
    case bank_budget:
        read_train_budget(call, &e->budget);
        e->work = budget_job_work(e->budget);
        break;
    default:
        read_train_rls(call, &e->rls);
        e->work = rls_job_work(e->rls);
        break;
    }
}

// Host: the entry's outputs.
void bank_outputs(bank_entry* e)
{
    const gateway_call call{"kafmex_engine", e->args, bank_kinds[e->kind].params};
    switch (e->kind) {
    case bank_klms:
        make_train_klms_outputs(&e->klms);
        break;
    case bank_state:
        make_train_state_outputs(&e->state);
        break;
    case bank_budget:
        make_train_budget_outputs(call, &e->budget);
        break;
    default:
        make_train_rls_outputs(call, &e->rls);
        break;
    }
}

// Host-free: the entry's run.
void bank_run(bank_entry* e)
{
    switch (e->kind) {
    case bank_klms:
        run_train_klms(&e->klms);
        break;
    case bank_state:
        run_train_state(&e->state);
        break;
    case bank_budget:
        run_train_budget(&e->budget);
        break;
    default:
        run_train_rls(&e->rls);
        break;
    }
}

// The memory a run took and a finish would free (after a run that could
// not have all of its memory, there is none).
void bank_release(bank_entry* e)
{
    std::free(e->state.block);
    e->state.block = nullptr;
    std::free(e->budget.mem.block);
    e->budget.mem.block = nullptr;
    std::free(e->rls.block);
    e->rls.block = nullptr;
}

// Whether the entry's run could not have its memory.
bool bank_failed(const bank_entry& e)
{
    switch (e.kind) {
    case bank_klms:
        return e.klms.failure != klms_ran;
    case bank_state:
        return e.state.no_room > 0;
    case bank_budget:
        return e.budget.no_memory;
    default:
        return e.rls.no_memory;
    }
}

// Runs task(i) for i = 0 .. count-1 on the pool, or here when the pool
// stays serial.
template <typename Task>
void bank_tasks(std::int64_t count, double work_ns, const Task& task)
{
    if (!parallel_tasks(count, work_ns, task)) {
        for (std::int64_t i = 0; i < count; ++i) {
            task(i);
        }
    }
}

void train_bank_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    static const char* const params[1] = {"calls"};
    const gateway_call bank{"kafmex_engine", prhs, params};
    check_arg_counts(bank, nlhs, nrhs, 1, 1);
    const mxArray* calls = prhs[0];
    if (!mxIsCell(calls) || host_size(mxGetNumberOfDimensions(calls)) != 2) {
        refuse_arg(bank, 0, "badCall", "must be a cell array of calls, a matrix.");
    }
    const unsigned long long total = host_size(mxGetNumberOfElements(calls));
    if (total > static_cast<unsigned long long>(INT32_MAX)) {
        refuse_arg(bank, 0, "badCall", "holds more calls than a bank takes.");
    }
    const std::int64_t count = static_cast<std::int64_t>(total);

    // Every call checked before the host gives anything: a refusal leaves
    // nothing behind. Then the entries (in host arrays, which the host
    // frees should it end the call), every call read into its entry, and
    // their outputs.
    for (std::int64_t i = 0; i < count; ++i) {
        bank_entry scratch{};
        bank_read(bank, calls, i, &scratch);
    }
    const std::size_t entry_doubles =
        (static_cast<std::size_t>(count) * sizeof(bank_entry) + sizeof(double) - 1) /
        sizeof(double);
    mxArray* table = mxCreateDoubleMatrix(
        static_cast<mwSize>(entry_doubles + static_cast<std::size_t>(count) + 1), 1, mxREAL);
    if (table == nullptr) {
        refuse(bank, "noMemory", "Out of memory for a bank of %lld calls.",
               static_cast<long long>(count));
    }
    bank_entry* entries = reinterpret_cast<bank_entry*>(mxGetPr(table));
    std::int32_t* order = reinterpret_cast<std::int32_t*>(mxGetPr(table) + entry_doubles);
    double work = 0.0;
    for (std::int64_t i = 0; i < count; ++i) {
        new (&entries[i]) bank_entry{};
        bank_read(bank, calls, i, &entries[i]);
        order[i] = static_cast<std::int32_t>(i);
        work = work + entries[i].work;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        bank_outputs(&entries[i]);
    }
    // The longest first; equal estimates in the calls' order.
    std::sort(order, order + count, [&](std::int32_t a, std::int32_t b) {
        return entries[a].work > entries[b].work ||
               (entries[a].work == entries[b].work && a < b);
    });

    bank_tasks(count, work, [&](std::int64_t i) { bank_run(&entries[order[i]]); });

    for (std::int64_t i = 0; i < count; ++i) {
        if (bank_failed(entries[i])) {
            for (std::int64_t j = 0; j < count; ++j) {
                bank_release(&entries[j]);
            }
            refuse(bank, "noMemory", "Out of memory for the working arrays of call %lld.",
                   static_cast<long long>(i + 1));
        }
    }

    // The state calls' outputs, of their size after the run, then their
    // state into them (and their norm) as tasks again.
    double unload_work = 0.0;
    std::int64_t states = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        bank_entry& e = entries[order[i]];
        if (e.kind == bank_state) {
            const gateway_call call{"kafmex_engine", e.args, recursion_names};
            shape_train_state(call, &e.state);
            const double m = e.state.state.n;
            unload_work = unload_work + m * m * (e.state.set.track ? kernel_value_ns(e.state.rows) : 1.0);
            order[states++] = order[i];
        }
    }
    bank_tasks(states, unload_work, [&](std::int64_t i) { unload_train_state(&entries[order[i]].state); });

    // The outputs, call by call.
    mxArray* outs = mxCreateCellMatrix(mxGetM(calls), mxGetN(calls));
    for (std::int64_t i = 0; i < count; ++i) {
        bank_entry& e = entries[i];
        const bank_call_kind& k = bank_kinds[e.kind];
        const gateway_call call{"kafmex_engine", e.args, k.params};
        mxArray* results[bank_most_outputs] = {};
        switch (e.kind) {
        case bank_klms:
            finish_train_klms(call, &e.klms, results);
            break;
        case bank_state:
            finish_train_state(&e.state, results);
            break;
        case bank_budget:
            finish_train_budget(call, &e.budget, results);
            break;
        default:
            finish_train_rls(call, &e.rls, results);
            break;
        }
        mxArray* row = mxCreateCellMatrix(1, static_cast<mwSize>(k.outputs));
        for (int r = 0; r < k.outputs; ++r) {
            mxSetCell(row, static_cast<mwIndex>(r), results[r]);
        }
        mxSetCell(outs, static_cast<mwIndex>(i), row);
    }
    mxDestroyArray(table);
    plhs[0] = outs;
}

} // namespace

#endif // KAFMEX_ENGINE_TRAIN_BANK_H
