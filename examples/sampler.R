# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# The table step of a hierarchical Dirichlet-process sampler written in R,
# as a sampler calls it every iteration: the table counts of each group's
# customers at each dish, at the dish's concentration alpha0 * beta[k],
# then beta given the tables.  The sampler's other updates (the customers'
# dishes, alpha0) would come between.  Run after installing Morlaven and
# MorlavenSamplers (the README's install line):
#   Rscript examples/sampler.R
library(MorlavenSamplers)

set.seed(2026)
groups <- 20L
dishes <- 12L
# customers of each group at each dish, as the sampler's assignments give them
counts <- matrix(rpois(groups * dishes, 40), groups, dishes)
alpha0 <- 5
beta <- rep(1 / dishes, dishes)
# the step, kept here from one iteration to the next
held <- new.env()
for (iteration in 1:100) {
  tables <- table_counts(held, counts, alpha0 * beta)
  # beta | tables ~ Dirichlet(tables per dish, and gamma = 1 for a new dish)
  g <- rgamma(dishes + 1L, c(colSums(tables), 1))
  beta <- g[seq_len(dishes)] / sum(g)
}
cat("tables per dish after 100 iterations:", colSums(tables), "\n")
