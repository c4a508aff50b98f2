# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# The step table a sampler's next table_counts() call needs, for a host
# package that has step_table() and table_counts() from examples/native.c
# (or their Rcpp form) to copy beside them.
#
#   step_cover(step, counts, theta, make = step_table)
#
# Returns `step` itself while it serves every count of `counts` and every
# theta: counts below its K, theta at or below its theta0.  Otherwise, or
# for step = NULL, a new step made by make(theta0, K): theta0 twice the
# largest theta and K twice the largest count plus one, so that a chain
# whose concentration wanders or whose counts grow makes a new step only
# a few times, and never more than it would for the largest it meets, at a
# cost that grows with K times the width of a row (docs/step.md).  Where
# theta0 at twice the largest theta would make rows too wide for doubles,
# it makes the step at the largest theta itself.  A new step takes nothing
# from R's stream, so the draws after it are those a step made at the
# start would give.
step_cover <- function(step, counts, theta, make = step_table) {
  if (!is.double(theta) && !is.integer(theta) || !length(theta) || anyNA(theta))
    stop("'theta' must be a numeric vector without NA")
  if (!is.integer(counts) || !length(counts) || anyNA(counts))
    stop("'counts' must be an integer vector or matrix without NA")
  top <- max(theta)
  need <- max(counts) + 1
  if (!is.null(step) && top <= step[3L] && need <= step[4L])
    return(step)
  theta0 <- if (is.null(step)) 0 else step[3L]
  K <- if (is.null(step)) 0 else step[4L]
  grown <- c(max(theta0, 2 * top), max(K, 2 * need))
  tryCatch(make(grown[1], grown[2]), error = function(e) make(max(theta0, top), grown[2]))
}
