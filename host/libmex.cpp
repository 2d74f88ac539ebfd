// Stand-in libmex: the host's error calls and the entry into a gateway.
//
// A host error call never returns to the plug-in. Here it throws a host
// exception that unwinds through the plug-in's frames back to
// kafmex_host_call, which records the identifier and message. Throw and
// catch both live in this library. Nothing is global: each call's outcome
// travels in its own exception object, so calls on several threads do not
// interact.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "mex.h"

namespace {

struct host_error {
    char id[128];
    char message[1024];
};

void copy_text(char* to, size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from != nullptr ? from : "");
}

} // namespace

extern "C" {

void mexErrMsgTxt(const char* message)
{
    host_error e{};
    copy_text(e.message, sizeof e.message, message);
    throw e;
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
{
    host_error e{};
    copy_text(e.id, sizeof e.id, id);
    va_list args;
    va_start(args, format);
    std::vsnprintf(e.message, sizeof e.message, format, args);
    va_end(args);
    throw e;
}

int kafmex_host_call(kafmex_mex_function fn, int nlhs, mxArray* plhs[],
                     int nrhs, const mxArray* prhs[],
                     kafmex_call_result* result)
{
    std::memset(result, 0, sizeof *result);
    try {
        fn(nlhs, plhs, nrhs, prhs);
    } catch (const host_error& e) {
        result->failed = 1;
        copy_text(result->id, sizeof result->id, e.id);
        copy_text(result->message, sizeof result->message, e.message);
    } catch (const std::exception& e) {
        // A real host would not survive this; report it so tests fail.
        result->failed = 1;
        result->uncaught = 1;
        copy_text(result->id, sizeof result->id, "kafmex_host:uncaught");
        copy_text(result->message, sizeof result->message, e.what());
    } catch (...) {
        result->failed = 1;
        result->uncaught = 1;
        copy_text(result->id, sizeof result->id, "kafmex_host:uncaught");
        copy_text(result->message, sizeof result->message,
                  "unknown exception");
    }
    return result->failed;
}

} // extern "C"
