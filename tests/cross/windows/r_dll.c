/* A stand-in R.dll with the entry points the library imports, so that its
 * DLL links as it does against R's own; none of them is ever run. */
#include <stdarg.h>

typedef struct DllInfo DllInfo;

__declspec(dllexport) int R_NaInt;

__declspec(dllexport) void GetRNGstate(void) {}
__declspec(dllexport) void PutRNGstate(void) {}
__declspec(dllexport) double Rf_runif(double a, double b) { (void) b; return a; }
__declspec(dllexport) void R_CheckUserInterrupt(void) {}
__declspec(dllexport) void Rf_error(const char *fmt, ...) { (void) fmt; }
__declspec(dllexport) void Rf_warning(const char *fmt, ...) { (void) fmt; }
__declspec(dllexport) int R_registerRoutines(DllInfo *info, const void *c, const void *call,
					     const void *fortran, const void *external)
{
    (void) info; (void) c; (void) call; (void) fortran; (void) external;
    return 1;
}
__declspec(dllexport) int R_useDynamicSymbols(DllInfo *info, int value)
{
    (void) info;
    return value;
}
