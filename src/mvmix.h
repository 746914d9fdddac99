/*
 * mvmix: finite mixtures of multivariate normal, t, skew-normal and skew-t
 * distributions fitted by the EM algorithm.
 *
 * This header declares every exported routine with its argument list, in the
 * order the R host passes the arguments through .C. All arrays are dense and
 * column-major, of doubles or 32-bit ints; scalars are one-element arrays.
 * Every argument is passed by address, except where a declaration below says
 * otherwise (the scalar special functions also return their value; the root
 * finder, Tequ and SingularityHandler take values and a function pointer and
 * are called from inside the library only).
 *
 * Shapes: x n*p; mu, delta p*g; sigma p*p*g; den, tau and the family work
 * arrays n*g; prop, dof, sumtau and the family sums g; lk maxit; clust n.
 *
 * Status codes (out-argument `status`; 0 is success):
 *   1  EM loop: iteration limit reached
 *   2  E-step / initialisation / vardofit1: the density routine failed
 *   3  E-step / initialisation / vardofit1: the posterior routine failed
 *   5  normal and t densities: inversion of a scale matrix failed
 *   6  gettau_: a row with no usable component
 *   7  gettau_, gettau2_: a row whose normalising sum is below 1
 *  11  skew densities: inversion of the repaired scale matrix failed
 *  12, 13  EM loops: E-step failure 2 or 3, plus 10
 *  22  skew densities: inversion of scale plus skewness outer product failed;
 *      prediction: any density failure
 *  23  prediction, denmst3_: the posterior routine failed
 *  MVMIX_STATUS_NOMEM (99): the routine could not obtain its scratch memory.
 *      A caller that sees it from a callee maps it like any other non-zero
 *      inner status (an E-step reports 2 or 3, an EM loop 12 or 13, and so on).
 *      inverse3_ reports it as info = MVMIX_INFO_NOMEM (-1), inverse4_ and
 *      SingularityHandler as nsing = -1; all outputs then keep what they held.
 */
#ifndef MVMIX_H
#define MVMIX_H

#define MVMIX_STATUS_NOMEM 99
#define MVMIX_INFO_NOMEM (-1)

#ifdef __cplusplus
extern "C" {
#endif

/* ---- kernel: scalar special functions (value also returned) ---- */
double mygammln_(const double *z);
double mydigamma_(const double *z);
double mydnorm_(const double *z);
double mvphin_(const double *z);
double mvphit_(const double *z, const double *df);
double dnbypn_(const double *z);

/* ---- kernel: vector helpers ---- */
void absrng_(const double *a, const int *m, double *amin, double *amax);
void nonzeromax_(const double *v, const int *m, double *vmax);
void myrevsort_(double *v, int *idx, const int *m);
void oldmyrevsort_(double *v, int *idx, const int *m);

/* ---- kernel: Cholesky inversion with singularity repair ---- */
void inverse3_(const double *a, double *linv, double *det, const int *p,
               int *info, int *nsing, int *singidx);
void inverse4_(const double *a, double *linv, const int *p, int *nsing,
               int *singidx);
/* fill is passed by value */
void SingularityHandler(const double *a, double *work, double *scratch,
                        const int *p, int *nsing, int *singidx, double fill);

/* ---- kernel: Brent root finder and degrees-of-freedom update ---- */
typedef double (*mvmix_zero_fn)(double x, void *fdata);
/* ax, bx, fa, fb by value */
double R_zeroin2(double ax, double bx, double fa, double fb, mvmix_zero_fn f,
                 void *fdata, double *ztol, int *zmaxit);
/* ax, bx by value */
double R_zeroin(double ax, double bx, mvmix_zero_fn f, void *fdata,
                double *ztol, int *zmaxit);
void Zeroin_(const double *ax, const double *bx, mvmix_zero_fn f, void *fdata,
             double *ztol, int *zmaxit, double *root);
/* nu by value */
double Tequ(double nu, void *coef);
void getdof_(const int *n, const int *g, const double *sumtau,
             const double *dofterm, double *dof, const double *dofmax);

/* ---- mixture: posterior probabilities and labels ---- */
void gettau_(double *den, const double *prop, double *loglik, const int *n,
             const int *g, int *status);
void gettau2_(double *den, const double *prop, double *loglik, const int *n,
              const int *g, int *status);
void tau2clust_(const double *tau, const int *n, const int *g, int *clust);
void tau2clust2_(const double *tau, const int *n, const int *g, int *clust);

/* ---- mixture: covariance structure constraints ---- */
void getcov_(double *sigma, const double *sumtau, const int *n, const int *p,
             const int *g, const int *covtype);

/* ---- normal and t: densities ---- */
void denmvn_(const double *x, const int *n, const int *p, const int *g,
             const double *mu, const double *sigma, double *den, int *status);
void denmvt(const double *x, const int *n, const int *p, const int *g,
            const double *mu, const double *sigma, const double *dof,
            double *den, int *status);
void denmvt2_(const double *x, const int *n, const int *p, const int *g,
              const double *mu, const double *sigma, const double *dof,
              double *den, double *wt, int *status);

/* ---- normal and t: E- and M-steps ---- */
void estepmvn_(const double *x, const int *n, const int *p, const int *g,
               double *prop, const double *mu, const double *sigma,
               double *tau, double *sumtau, double *loglik, int *status);
void estepmvt_(const double *x, const int *n, const int *p, const int *g,
               double *prop, const double *mu, const double *sigma,
               const double *dof, double *tau, double *wt, double *sumtau,
               double *sumtauwt, double *dofterm, double *loglik, int *status);
void mstepmvn_(const double *x, const int *n, const int *p, const int *g,
               const int *covtype, const double *tau, const double *sumtau,
               double *mu, double *sigma);
void mstepmvt_(const double *x, const int *n, const int *p, const int *g,
               const int *covtype, const double *tau, const double *wt,
               const double *sumtau, const double *sumtauwt,
               const double *dofterm, double *mu, double *sigma, double *dof);

/* ---- normal and t: EM loops and initialisation ---- */
void emmvn_(const double *x, const int *n, const int *p, const int *g,
            const int *covtype, double *prop, double *mu, double *sigma,
            double *tau, double *sumtau, double *loglik, double *lk,
            int *status, const int *maxit, const double *tol);
void emmvt_(const double *x, const int *n, const int *p, const int *g,
            const int *covtype, double *prop, double *mu, double *sigma,
            double *dof, double *tau, double *wt, double *sumtau,
            double *sumtauwt, double *dofterm, double *loglik, double *lk,
            int *status, const int *maxit, const double *tol);
void initmvn_(const double *x, const int *n, const int *p, const int *g,
              const int *covtype, double *prop, double *mu, double *sigma,
              double *tau, double *sumtau, void *spare1, void *spare2,
              void *spare3, double *loglik, const int *clust, int *status,
              const int *maxit);
void initmvt_(const double *x, const int *n, const int *p, const int *g,
              const int *covtype, double *prop, double *mu, double *sigma,
              double *dof, double *tau, double *wt, double *sumtau,
              double *sumtauwt, double *dofterm, void *spare1, void *spare2,
              void *spare3, double *loglik, const int *clust, int *status,
              const int *maxit);

/* ---- skew-normal: densities ---- */
void denmsn_(const double *x, const int *n, const int *p, const int *g,
             const double *mu, const double *sigma, const double *delta,
             double *den, int *status);
void denmsn2_(const double *x, const int *n, const int *p, const int *g,
              const double *mu, const double *sigma, const double *delta,
              double *den, double *eu, double *eu2, int *status);

/* ---- skew-normal: E- and M-steps ---- */
void estepmsn_(const double *x, const int *n, const int *p, const int *g,
               double *prop, const double *mu, const double *sigma,
               const double *delta, double *tau, double *eu, double *eu2,
               double *sumtau, double *sumeu2, double *loglik, int *status);
void mstepmsn_(const double *x, const int *n, const int *p, const int *g,
               const int *covtype, const double *tau, const double *eu,
               const double *eu2, const double *sumtau, const double *sumeu2,
               double *mu, double *sigma, double *delta);

/* ---- skew-normal: EM loop, initialisation, skewness start values ---- */
void emmsn_(const double *x, const int *n, const int *p, const int *g,
            const int *covtype, double *prop, double *mu, double *sigma,
            double *delta, double *tau, double *eu, double *eu2,
            double *sumtau, double *sumeu2, double *loglik, double *lk,
            int *status, const int *maxit, const double *tol);
void initmsn_(const double *x, const int *n, const int *p, const int *g,
              const int *covtype, double *prop, double *mu, double *sigma,
              double *delta, double *tau, double *eu, double *eu2,
              double *sumtau, double *sumeu2, void *spare1, void *spare2,
              void *spare3, double *loglik, const int *clust, int *status,
              const int *maxit);
void skew_(const double *x, const int *n, const int *p, const int *g,
           const double *tau, const double *sumtau, const double *mu,
           const double *sigma, double *delta);

/* ---- skew-t: densities and conditional moments ---- */
void denmst_(const double *x, const int *n, const int *p, const int *g,
             const double *mu, const double *sigma, const double *dof,
             const double *delta, double *den, int *status);
void denmst2_(const double *x, const int *n, const int *p, const int *g,
              const double *mu, const double *sigma, const double *dof,
              const double *delta, double *den, double *ew,
              double *dofcontrib, double *ewu, double *ewu2, int *status,
              const int *dofflag);
void denmst3_(const double *x, const int *n, const int *p, const int *g,
              const double *prop, const double *mu, const double *sigma,
              const double *dof, const double *delta, double *den, double *ew,
              double *dofcontrib, double *ewu, double *ewu2, double *eu,
              double *loglik, int *status, const int *dofflag);

/* ---- skew-t: E- and M-steps ---- */
void estepmst_(const double *x, const int *n, const int *p, const int *g,
               double *prop, const double *mu, const double *sigma,
               const double *dof, const double *delta, double *tau,
               double *ew, double *dofcontrib, double *ewu, double *ewu2,
               double *sumtau, double *sumew, double *sumewu2,
               double *dofterm, double *loglik, int *status,
               const int *dofflag);
void mstepmst_(const double *x, const int *n, const int *p, const int *g,
               const int *covtype, const double *tau, const double *ew,
               const double *ewu, const double *ewu2, const double *sumtau,
               const double *sumew, const double *sumewu2, double *mu,
               double *sigma, double *delta);

/* ---- skew-t: EM loop and initialisation ---- */
void emmst_(const double *x, const int *n, const int *p, const int *g,
            const int *covtype, double *prop, double *mu, double *sigma,
            double *dof, double *delta, double *tau, double *ew,
            double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
            double *sumew, double *sumewu2, double *dofterm, double *loglik,
            double *lk, int *status, const int *maxit, const double *tol);
void initmst_(const double *x, const int *n, const int *p, const int *g,
              const int *covtype, double *prop, double *mu, double *sigma,
              double *dof, double *delta, double *tau, double *ew,
              double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
              double *sumew, double *sumewu2, double *dofterm, void *spare1,
              void *spare2, void *spare3, double *loglik, const int *clust,
              int *status, const int *maxit);

/* ---- entry: whole fits ---- */
void initfit_(const double *x, const int *n, const int *p, const int *g,
              const int *covtype, const int *family, double *prop, double *mu,
              double *sigma, double *dof, double *delta, double *tau,
              double *ework1, double *ework2, double *ework3, double *ework4,
              double *sumtau, double *esum1, double *esum2, double *esum3,
              void *spare1, void *spare2, void *spare3, double *loglik,
              const int *clust, int *status, const int *maxit);
void vardofit2(const double *x, const int *n, const int *p, const int *g,
               const int *covtype, const int *family, double *prop,
               double *mu, double *sigma, double *dof, double *delta,
               double *tau, double *ework1, double *ework2, double *ework3,
               double *ework4, double *sumtau, double *esum1, double *esum2,
               double *esum3, double *loglik, double *lk, double *aic,
               double *bic, int *clust, int *status, const int *maxit,
               const double *tol);
void vardofit1(const double *x, const int *n, const int *p, const int *g,
               const int *covtype, const int *family, double *prop,
               double *mu, double *sigma, double *dof, double *delta,
               double *tau, double *ework1, double *ework2, double *ework3,
               double *ework4, double *sumtau, double *esum1, double *esum2,
               double *esum3, void *spare1, void *spare2, void *spare3,
               double *loglik, double *lk, double *aic, double *bic,
               int *clust, int *status, const int *maxit, const double *tol,
               const int *initmaxit);

/* ---- entry: density dispatch and prediction ---- */
void ddmix(const double *x, const int *n, const int *p, const int *g,
           const int *family, const double *mu, const double *sigma,
           const double *dof, const double *delta, double *den, int *status);
void predmixdamsn_(const double *x, const int *n, const int *p, const int *g,
                   const double *prop, const double *mu, const double *sigma,
                   const double *delta, double *tau, int *status);
void predmixdamst_(const double *x, const int *n, const int *p, const int *g,
                   const double *prop, const double *mu, const double *sigma,
                   const double *dof, const double *delta, double *tau,
                   int *status);

/* ---- entry: weighted sufficient statistics ---- */
void scaestepmvn_(const double *x, const int *n, const int *p, const int *g,
                  const double *tau, const double *mu, double *summu,
                  double *sumsigma);
void scaestepmvt_(const double *x, const int *n, const int *p, const int *g,
                  const double *tau, const double *wt, const double *mu,
                  double *summu, double *sumsigma);
void scaestepmsn_(const double *x, const int *n, const int *p, const int *g,
                  const double *tau, const double *eu, const double *eu2,
                  const double *mu, const double *delta, double *summu,
                  double *sumdelta, double *sumsigma);
void scaestepmst_(const double *x, const int *n, const int *p, const int *g,
                  const double *tau, const double *ew, const double *ewu,
                  const double *ewu2, const double *mu, const double *delta,
                  double *summu, double *sumdelta, double *sumsigma);

/* ---- entry: threads ---- */
/* Sets the number of threads of later parallel loops to *k (*k <= 0: the
 * default, the CPUs of this process's affinity capped by OMP_THREAD_LIMIT and
 * MVMIX_THREADS where set) and returns the number in force in *in_force;
 * *k = INT_MIN (R's NA) changes nothing and only reports it (from R,
 * .C("mvmix_set_threads", NA_integer_, in_force = 0L, NAOK = TRUE): .C
 * refuses an NA argument otherwise). Results never depend on the number of
 * threads. */
void mvmix_set_threads(const int *k, int *in_force);

#ifdef __cplusplus
}
#endif

/* ---- entry: the fitting engine's .Call entries (R objects in and out) ----
 * SEXP as Rinternals.h declares it, without pulling R's macros into every
 * file that includes this header. */
typedef struct SEXPREC *SEXP;
#ifdef __cplusplus
extern "C" {
#endif
SEXP mvmix_engine_fit(SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP par,
                      SEXP control);
SEXP mvmix_engine_estep(SEXP x, SEXP weights, SEXP family, SEXP par);
SEXP mvmix_engine_sums(SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP par);
SEXP mvmix_engine_mstep(SEXP sums, SEXP family, SEXP covtype, SEXP par, SEXP control);
SEXP mvmix_engine_fit_map(SEXP step, SEXP family, SEXP covtype, SEXP par, SEXP control);
SEXP mvmix_engine_start_moments(SEXP z, SEXP weights, SEXP labels, SEXP g);
SEXP mvmix_engine_positive_definite(SEXP s);
SEXP mvmix_engine_agglomerate(SEXP y, SEXP alpha, SEXP form, SEXP initial);
SEXP mvmix_engine_kmeans(SEXP z, SEXP centres, SEXP iter_max);
SEXP mvmix_engine_ward(SEXP ys);
SEXP mvmix_engine_runs(SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP pars,
                       SEXP control);
SEXP mvmix_engine_searches(SEXP weights, SEXP models, SEXP control);
SEXP mvmix_engine_partitions(SEXP data, SEXP jobs);
#ifdef __cplusplus
}
#endif

#endif /* MVMIX_H */
