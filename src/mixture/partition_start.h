// Turns a starting partition into a 0/1 posterior matrix, component sizes and
// proportions; shared by the initialisations of every family.
#ifndef MVMIX_MIXTURE_PARTITION_START_H
#define MVMIX_MIXTURE_PARTITION_START_H

namespace mvmix {

// tau[j, c-1] = 1 where clust[j] = c (c = 1..g), else 0; sumtau[c-1] counts
// the members (adding 1.0 per member) and prop[c-1] = sumtau[c-1] / n, with
// no lower limit. Observations with a label outside 1..g get a zero row.
void partition_start(const int *clust, int n, int g, double *tau, double *sumtau, double *prop);

}  // namespace mvmix

#endif
