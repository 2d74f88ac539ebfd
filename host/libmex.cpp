// Stand-in libmex: the host's error calls and the entry into a gateway.
//
// A host error call never returns to the plug-in: control goes back to
// kafmex_host_call, which records the identifier and message.
//
// On Linux the error call throws a host exception that unwinds through the
// plug-in's frames back to kafmex_host_call; throw and catch both live in
// this library, and each call's outcome travels in its own exception object.
//
// On Windows every DLL links its own static copy of the C++ runtime and
// unwinder, and an exception cannot unwind through another DLL's frames
// (32-bit dwarf-2 unwinding finds no frame data for them). There the error
// call jumps back instead: kafmex_host_call sets a jump point in its own
// frame and publishes it, with the call's result record, in a thread-local
// pointer; the error call writes the result and jumps. No destructor of the
// plug-in's frames runs, which is sound because a plug-in holds nothing when
// it raises an error. The pointer is per thread, so calls on several threads
// do not interact.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "mex.h"

namespace {

void copy_text(char* to, size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from != nullptr ? from : "");
}

void record_uncaught(kafmex_call_result* result, const char* what)
{
    // A real host would not survive this; report it so tests fail.
    result->failed = 1;
    result->uncaught = 1;
    copy_text(result->id, sizeof result->id, "kafmex_host:uncaught");
    copy_text(result->message, sizeof result->message, what);
}

#if defined(_WIN32)

// The call in progress on this thread: where its error call returns to and
// where it records the error.
struct host_call_frame {
    void* jump[5]; // __builtin_setjmp buffer
    kafmex_call_result* result;
    host_call_frame* outer;
};

thread_local host_call_frame* current_call = nullptr;

[[noreturn]] void raise_to_host()
{
    host_call_frame* frame = current_call;
    frame->result->failed = 1;
    __builtin_longjmp(frame->jump, 1);
}

host_call_frame* call_in_progress()
{
    if (current_call == nullptr) {
        std::fprintf(stderr, "kafmex host: error call outside a gateway call\n");
        std::abort();
    }
    return current_call;
}

// Runs the gateway below a jump point. Returns 1 when an error call jumped
// back here. Not inlined: the jump point must stay in a frame of its own
// that lives exactly as long as the gateway runs.
__attribute__((noinline)) int run_gateway(host_call_frame* frame,
                                          kafmex_mex_function fn, int nlhs,
                                          mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    if (__builtin_setjmp(frame->jump) != 0) {
        current_call = frame->outer;
        return 1;
    }
    fn(nlhs, plhs, nrhs, prhs);
    current_call = frame->outer;
    return 0;
}

#else

struct host_error {
    char id[128];
    char message[1024];
};

#endif

} // namespace

extern "C" {

void mexErrMsgTxt(const char* message)
{
#if defined(_WIN32)
    host_call_frame* frame = call_in_progress();
    copy_text(frame->result->id, sizeof frame->result->id, "");
    copy_text(frame->result->message, sizeof frame->result->message, message);
    raise_to_host();
#else
    host_error e{};
    copy_text(e.message, sizeof e.message, message);
    throw e;
#endif
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
{
#if defined(_WIN32)
    host_call_frame* frame = call_in_progress();
    char* to_id = frame->result->id;
    char* to_message = frame->result->message;
    const size_t message_size = sizeof frame->result->message;
    copy_text(to_id, sizeof frame->result->id, id);
#else
    host_error e{};
    char* to_message = e.message;
    const size_t message_size = sizeof e.message;
    copy_text(e.id, sizeof e.id, id);
#endif
    va_list args;
    va_start(args, format);
    std::vsnprintf(to_message, message_size, format, args);
    va_end(args);
#if defined(_WIN32)
    raise_to_host();
#else
    throw e;
#endif
}

int kafmex_host_call(kafmex_mex_function fn, int nlhs, mxArray* plhs[],
                     int nrhs, const mxArray* prhs[],
                     kafmex_call_result* result)
{
    std::memset(result, 0, sizeof *result);
#if defined(_WIN32)
    host_call_frame frame;
    frame.result = result;
    frame.outer = current_call;
    current_call = &frame;
    try {
        run_gateway(&frame, fn, nlhs, plhs, nrhs, prhs);
    } catch (const std::exception& e) {
        current_call = frame.outer;
        record_uncaught(result, e.what());
    } catch (...) {
        current_call = frame.outer;
        record_uncaught(result, "unknown exception");
    }
#else
    try {
        fn(nlhs, plhs, nrhs, prhs);
    } catch (const host_error& e) {
        result->failed = 1;
        copy_text(result->id, sizeof result->id, e.id);
        copy_text(result->message, sizeof result->message, e.message);
    } catch (const std::exception& e) {
        record_uncaught(result, e.what());
    } catch (...) {
        record_uncaught(result, "unknown exception");
    }
#endif
    return result->failed;
}

} // extern "C"
