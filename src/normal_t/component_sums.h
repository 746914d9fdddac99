// Running location and scatter sums of several normal or t components over
// the rows of x, with every sum formed in order of the rows exactly as a
// one-component loop forms it:
//   location  L_i[r]    = sum_j x_jr * tau_ji (* wt_ji)
//   scatter   S_i(r, c) = sum_j ((x_jr - m_i[r]) * (x_jc - m_i[c])) * w_ji,
//             w_ji = tau_ji (* wt_ji), r <= c, about given locations m_i,
//   and, when asked for with the scatter, the centred location sums
//             C_i[r]    = sum_j (x_jr - m_i[r]) * w_ji.
// Rows can be added in ranges (any split gives the same sums), so a caller
// can add a block of rows while it is in cache. Four components share each
// vector operation (one per lane); one or two left over are done one at a
// time with the variables in the lanes. Scratch is sized from p and the
// number of components, obtained once and reused by every assign(), so that
// a loop can obtain it up front and report its failure there.
#ifndef MVMIX_NORMAL_T_COMPONENT_SUMS_H
#define MVMIX_NORMAL_T_COMPONENT_SUMS_H

#include "kernel/colmajor.h"
#include "kernel/scratch.h"

namespace mvmix {

class ComponentSums {
 public:
  // Room for up to `capacity` components of data with p variables.
  ComponentSums(int p, int capacity);
  bool ok() const;

  // Which scatter sums are wanted: all of the upper triangle, the diagonal
  // alone (for covariance structures that keep only the diagonal), or none
  // (location sums only).
  enum class Scatter { full, diagonal, none };

  // Takes the components comp[0..m-1] (m <= capacity) of the n x g arrays tau
  // and wt (wt null for the normal family) and zeroes the location sums.
  void assign(index_t n, const double *tau, const double *wt, const index_t *comp, index_t m,
              Scatter scatter);

  // Adds rows j0 .. j1-1 to the location sums (all start at 0).
  void add_locations(const double *x, index_t j0, index_t j1);
  double location(index_t k, index_t r) const;  // of comp[k]

  // Sets the locations of the scatter sums from mu (p x g) and zeroes them
  // (and the centred location sums, formed along with them when `centred`).
  void start_scatter(const double *mu, bool centred = false);
  // Adds rows j0 .. j1-1 to the scatter sums.
  void add_scatter(const double *x, index_t j0, index_t j1);
  double scatter(index_t k, index_t r, index_t c) const;  // of comp[k], r <= c (r = c if diagonal)
  double centred(index_t k, index_t r) const;             // of comp[k]
  double centre(index_t k, index_t r) const;              // m of comp[k]
  Scatter kind() const { return kind_; }
  bool has_centred() const { return centred_; }

  // Adds the sums of o, assigned the same components and scatter kind (and
  // started at the same locations when it has scatter sums), element by
  // element: the sums over the union of the two sets of rows, for sums
  // formed over disjoint row ranges (per task, added in task order).
  void add(const ComponentSums &o);

 private:
  struct Group {
    index_t first;    // position in the component list
    bool single;      // one component, variables in the lanes
    int used;         // real components of the 4 lanes (1 for a single)
    index_t comp[4];  // lanes past `used` repeat the last component
    const double *tcol[4];
    const double *wcol[4];
    index_t loc_at, mean_at, scat_at;  // offsets into the arrays below
  };
  int p_;
  index_t n_ = 0, p4_, packed_ = 0;
  bool diagonal_ = false, t_ = false, centred_ = false, scatter_ = false;
  index_t loc_size_ = 0, scat_size_ = 0;  // elements in use of loc_ (and cen_), scat_
  Scatter kind_ = Scatter::none;
  index_t ngroups_ = 0;
  Scratch<Group> groups_;
  Scratch<index_t> where_;  // list position -> group and lane, as 4 * group + lane
  Scratch<double> loc_, cen_, mean_, scat_, y_;
};

}  // namespace mvmix

#endif
