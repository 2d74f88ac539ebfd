// The stand-in MATLAB's C++ engine and data array libraries
// (libMatlabEngine, libMatlabDataArray): present, as in an installation of
// R2018a or later, so that a build that links a MEX file to them shows it.
// A MEX file of the C API needs neither.
extern "C" int kafmex_standin_engine_library()
{
    return 0;
}
