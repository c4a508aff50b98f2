# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# The routines of src/steps.c, which check their arguments themselves and
# say there what each takes and gives.

stirling_table <- function(theta, K) .Call(C_stirling_table, theta, K)

table_draws <- function(table, rows, values = seq_len(NROW(table)) - 1L)
  .Call(C_table_draws, table, rows, values)

step_table <- function(theta0, K, budget = NULL) .Call(C_step_table, theta0, K, budget)

step_cover <- function(step, counts, theta, budget = NULL)
  .Call(C_step_cover, step, counts, theta, budget)

step_check <- function(step) invisible(.Call(C_step_check, step))

table_counts <- function(step, counts, theta) .Call(C_table_counts, step, counts, theta)
