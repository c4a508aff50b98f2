library(stircall)

# The native table has the bits of the .C call's, and draws from it the .C
# call's sum and stream
K <- 300L; theta <- 2.5
tab <- stirling_table(theta, K)
stopifnot(identical(tab, stirling_draws(theta, integer(), K)$table))
set.seed(2); rows <- sample.int(K, 2000, replace = TRUE) - 1L
set.seed(7); by_c <- stirling_draws(theta, rows, K)$sum; after_c <- .Random.seed
set.seed(7); native <- table_draws(tab, rows); after_native <- .Random.seed
stopifnot(identical(native, by_c), identical(after_native, after_c))

# Complete once, draw many: one table serves every iteration
set.seed(9)
many <- vapply(1:20, function(i) table_draws(tab, rows[1:50 + 50 * i]), 0L)
set.seed(9)
once_each <- vapply(1:20, function(i) stirling_draws(theta, rows[1:50 + 50 * i], K)$sum, 0L)
stopifnot(identical(many, once_each))

# The sum is R's integer arithmetic, as PSI_FUN's: past the range it is NA,
# with R's warning, and every draw is still made
one <- stirling_table(2, 1)
big <- .Machine$integer.max
warned <- character()
set.seed(4)
got <- withCallingHandlers(table_draws(one, c(0, 0, 0), big),
                           warning = function(w) {
                             warned <<- c(warned, conditionMessage(w))
                             invokeRestart("muffleWarning")
                           })
after <- .Random.seed
set.seed(4); invisible(runif(3))
stopifnot(identical(got, NA_integer_), identical(after, .Random.seed),
          identical(warned, "NAs produced by integer overflow"),
          identical(table_draws(one, 0, big), big))

# A matrix as readRDS can give one back, whose dim claims more than its
# data holds, which R's own dim<- would refuse
lying_dim <- function(x, side) {
  text <- rawToChar(serialize(x, NULL, ascii = TRUE))
  from <- sprintf("dim\n13\n2\n%d\n%d\n", nrow(x), ncol(x))
  stopifnot(grepl(from, text, fixed = TRUE))
  unserialize(charToRaw(sub(from, sprintf("dim\n13\n2\n%d\n%d\n", side, side), text, fixed = TRUE)))
}
crafted <- lying_dim(stirling_table(2, 2), 3000)
stopifnot(identical(dim(crafted), c(3000L, 3000L)), length(crafted) == 4)

# What the routines would have to coerce is refused, before any draw
small <- stirling_table(2, 4)
theta_msg <- "'theta' must be a single number"
K_msg <- "'K' must be a single whole number in 1..46340"
rows_msg <- "'rows' must be a vector of whole numbers"
range_msg <- "'rows' must lie in 0..3"
values_msg <- "'values' must be an integer vector of length 4"
refused <- list(
  list(quote(stirling_table("2", 4)), theta_msg),
  list(quote(stirling_table(c(2, 3), 4)), theta_msg),
  list(quote(stirling_table(NULL, 4)), theta_msg),
  list(quote(stirling_table(list(2), 4)), theta_msg),
  list(quote(stirling_table(numeric(), 4)), theta_msg),
  list(quote(stirling_table(TRUE, 4)), theta_msg),
  list(quote(stirling_table(factor(2), 4)), theta_msg),
  list(quote(stirling_table(2, 2.7)), K_msg),
  list(quote(stirling_table(2, c(3, 1000))), K_msg),
  list(quote(stirling_table(2, factor(3))), K_msg),
  list(quote(stirling_table(2, "5")), K_msg),
  list(quote(stirling_table(2, 0)), K_msg),
  list(quote(stirling_table(2, 46341)), K_msg),
  list(quote(stirling_table(2, NA)), K_msg),
  list(quote(table_draws(as.vector(small), 1)), "'table' must be a square double matrix"),
  list(quote(table_draws(small[, 1:3], 1)), "'table' must be a square double matrix"),
  list(quote(table_draws(matrix(1L, 4, 4), 1)), "'table' must be a square double matrix"),
  list(quote(table_draws(small, factor(c(3, 4)))), rows_msg),
  list(quote(table_draws(small, "1")), rows_msg),
  list(quote(table_draws(small, TRUE)), rows_msg),
  list(quote(table_draws(small, c(1, 2.7))), rows_msg),
  list(quote(table_draws(small, c(1, NA))), range_msg),
  list(quote(table_draws(small, c(1L, 4L))), range_msg),
  list(quote(table_draws(small, 1, c(0, 1, 2, 3))), values_msg),
  list(quote(table_draws(small, 1, factor(1:4))), values_msg),
  list(quote(table_draws(small, 1, 0:2)), values_msg),
  list(quote(table_draws(small, 1, c(0:2, NA))), "'values' must not be NA"),
  list(quote(table_draws(crafted, 2999, 0:2999)), "'table' has dim 3000 x 3000 but holds 4 numbers"))
for (case in refused) {
  set.seed(3); before <- .Random.seed
  got <- tryCatch({ eval(case[[1]]); "no error" }, error = conditionMessage)
  if (!identical(got, case[[2]]) || !identical(.Random.seed, before))
    stop(deparse(case[[1]]), " gave \"", got, "\", not \"", case[[2]], "\"",
         if (!identical(.Random.seed, before)) ", and moved the stream")
}
# whole doubles are row numbers as integers are
set.seed(3); as_double <- table_draws(tab, as.double(rows[1:100]))
set.seed(3); stopifnot(identical(as_double, table_draws(tab, rows[1:100])))

# One object, the package's own: its routines and PSI_FUN are registered,
# PSI_FUN as a .C routine with its types, nothing else is reachable
dll <- getLoadedDLLs()[["stircall"]]
routines <- getDLLRegisteredRoutines(dll)
stopifnot(identical(dll[["dynamicLookup"]], FALSE),
          identical(names(routines$.C), "PSI_FUN"),
          identical(sort(names(routines$.Call)), c("kept_counts", "kept_release", "one_by_one", "step_check",
                                                   "step_cover", "step_table", "stirling_table",
                                                   "table_counts", "table_draws")),
          !is.loaded("sampleC", PACKAGE = "stircall"),
          # the only object named Morlaven is the package's, for a host that links to it
          identical(is.null(getLoadedDLLs()[["Morlaven"]]), !isNamespaceLoaded("Morlaven")))
psi <- function(theta) .C(stircall:::C_PSI_FUN, theta, 0L, 0L, 0L, 1L, 0, 0L)
stopifnot(identical(tryCatch(psi(1L), error = conditionMessage),
                    "wrong type for argument 1 in call to PSI_FUN"),
          identical(tryCatch(.C(stircall:::C_PSI_FUN, 1), error = conditionMessage),
                    "Incorrect number of arguments (1), expecting 7 for 'PSI_FUN'"))
