// R's t distribution function, safe to call from a task of the thread pool.
//
// R's mathematics routines report some conditions as R warnings, through R's
// API, which must not be reached from a worker thread. Where R's t
// distribution function can do so was found by evaluating it over a wide
// grid and several million random arguments (x and df log-uniform over
// 1e-320 .. 1e308 with either sign of x, both scales, R 4.x, warnings made
// visible): it warns only for df at or above 7.49e306 with |x| beyond about
// 1e50 sqrt(df) ("underflow occurred in 'lgammacor'", from the log-beta
// function of its tail formula). Nowhere else, in particular not on the
// underflow of the lower tail (it returns 0, or the logarithm on the log
// scale, silently), does it warn; non-finite and NaN arguments return before
// any warning. The normal distribution function, which it calls for infinite
// df, never warns.
//
// So inside a pool task, for finite df >= 1e300 (a safe margin below the
// warning region), the call is not made: the value returned is the normal
// limit (exact to within about 1/df) and the call is marked deferred on this
// thread. A loop that must give exactly the serial values reads the mark
// after each task (t_cdf_take_deferred) and redoes a marked task on the
// calling thread outside the pool, where R's function is called and may warn
// as in a serial run. Outside a task the function is R's, unchanged.
#ifndef MVMIX_KERNEL_T_CDF_ANY_THREAD_H
#define MVMIX_KERNEL_T_CDF_ANY_THREAD_H

namespace mvmix {

// P(T <= x), or its logarithm with log_p, T with df degrees of freedom.
double t_cdf_any_thread(double x, double df, bool log_p);

// Whether a call on this thread was deferred since the last call of this
// function; clears the mark.
bool t_cdf_take_deferred();

}  // namespace mvmix

#endif
