"""Times scikit-learn's GaussianMixture on the data and starting values that
bench.R writes, for the benchmark table.

Usage: sklearn_gmm.py JOB.json. The job names a raw little-endian float64
file holding x (n x p, column-major) and, per covariance structure, the
starting proportions, locations and scale matrices (those of mvmix's
initialisation from the starting partition), the two iteration counts
k_lo < k_hi and the number of repetitions. For each structure the fit runs
with tol = 0, reg_covar = 0, n_init = 1 and max_iter = k; the time per
iteration is (T(k_hi) - T(k_lo)) / (k_hi - k_lo), each T the fastest of the
repetitions, so the set-up that GaussianMixture does around the iterations
cancels. Prints one line per structure, "result KIND SECONDS_PER_ITERATION
LOGLIK" with the log-likelihood after k_hi iterations (lower_bound_ * n), and
one line "blas ..." naming the BLAS and thread pools that numpy runs on.
"""
import json
import sys
import time
import warnings

import numpy as np
from threadpoolctl import threadpool_info, threadpool_limits
from sklearn.exceptions import ConvergenceWarning
from sklearn.mixture import GaussianMixture

warnings.filterwarnings("ignore", category=ConvergenceWarning)


def precisions(kind, sigma, p, g):
    s = np.asarray(sigma, dtype=float).reshape((p, p, g), order="F")
    if kind == "full":
        return np.array([np.linalg.inv(s[:, :, k]) for k in range(g)])
    if kind == "tied":
        return np.linalg.inv(s[:, :, 0])
    if kind == "spherical":
        return np.array([1.0 / s[0, 0, k] for k in range(g)])
    raise ValueError(kind)


def fit_seconds(x, kind, start, k, g, p):
    gm = GaussianMixture(
        n_components=g, covariance_type=kind, tol=0.0, reg_covar=0.0, max_iter=k, n_init=1,
        init_params="random_from_data", random_state=0,
        weights_init=np.asarray(start["prop"], dtype=float),
        means_init=np.asarray(start["mu"], dtype=float).reshape((p, g), order="F").T,
        precisions_init=precisions(kind, start["sigma"], p, g))
    t0 = time.perf_counter()
    gm.fit(x)
    return time.perf_counter() - t0, gm.lower_bound_ * x.shape[0]


def main():
    with open(sys.argv[1]) as f:
        job = json.load(f)
    n, p, g = job["n"], job["p"], job["g"]
    x = np.fromfile(job["x"], dtype="<f8").reshape((n, p), order="F")
    x = np.ascontiguousarray(x)
    pools = ["%s:%s:%s" % (i.get("internal_api"), i.get("num_threads"), i.get("filepath"))
             for i in threadpool_info()]
    blas = np.__config__.get_info("blas_opt_info").get("libraries", ["?"]) \
        if hasattr(np.__config__, "get_info") else ["?"]
    print("blas numpy=%s libraries=%s pools=%s" % (np.__version__, ",".join(blas),
                                                  ";".join(pools) or "none"))
    with threadpool_limits(limits=1):
        for run in job["runs"]:
            best = {}
            loglik = None
            for k in (run["k_lo"], run["k_hi"]):
                for _ in range(run["reps"]):
                    sec, ll = fit_seconds(x, run["kind"], run, k, g, p)
                    best[k] = min(best.get(k, float("inf")), sec)
                    if k == run["k_hi"]:
                        loglik = ll
            per_iter = (best[run["k_hi"]] - best[run["k_lo"]]) / (run["k_hi"] - run["k_lo"])
            print("result %s %.9g %.17g" % (run["kind"], per_iter, loglik), flush=True)


if __name__ == "__main__":
    main()
