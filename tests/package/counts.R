# Rscript tests/package/counts.R LIB...: the step, its cover, its check and
# its table counts in C (stircall, from MorlavenSamplers' src/steps.c, whose law the R
# tests check) and in C++ (stirrcpp, its own steps.cpp) are one: the
# same step, the same counts and .Random.seed under both of the
# benchmark's generators, the same refusals with the same messages and the
# stream alone, and the same .Random.seed after an interrupt.
lib <- commandArgs(TRUE)
for (pkg in c("stircall", "stirrcpp"))
  suppressPackageStartupMessages(library(pkg, lib.loc = lib, character.only = TRUE))
forms <- list(C = stircall::table_counts, "C++" = stirrcpp::table_counts)

theta0 <- 12
step <- stircall::step_table(theta0, 600L)
failed <- 0L
agree <- function(ok, what) {
  cat(sprintf("%s: %s\n", what, if (ok) "alike" else "DIFFER"))
  failed <<- failed + !ok
}
agree(identical(step, stirrcpp::step_table(theta0, 600L)), "step_table")
agree(identical(stircall::step_table(1000, 3000L, 2^20), stirrcpp::step_table(1000, 3000L, 2^20)),
      "step_table past a double's range, within a budget")
set.seed(1)
counts <- matrix(as.integer(rgeom(100 * 40, 0.05) %% 600), 100, 40)
theta <- theta0 * c(1, rbeta(39, 1, 5))

for (gen in c("Mersenne-Twister", "L'Ecuyer-CMRG")) {
  RNGkind(gen)
  runs <- lapply(forms, function(f) { set.seed(3); list(f(step, counts, theta), .Random.seed) })
  agree(identical(runs[[1]], runs[[2]]) && !identical(runs[[1]][[2]], { set.seed(3); .Random.seed }),
       paste(gen, "counts and .Random.seed"))
}

covers <- list(list(NULL, counts, theta), list(step, counts, theta), list(step, counts + 500L, theta),
               list(step, counts, theta * 3), list(NULL, matrix(2000L), 1e4, 2^22))
for (args in covers)
  agree(identical(do.call(stircall::step_cover, args), do.call(stirrcpp::step_cover, args)),
        paste("step_cover", deparse(lapply(args, function(a) if (length(a) > 3) "..." else a))))
# the host's own function of 15 lines, drawing one count at a time in its own
# bracket: the counts and stream of step_cover and table_counts
set.seed(8)
one <- stircall::one_by_one(NULL, counts, theta)
after <- .Random.seed
set.seed(8)
both <- stircall::table_counts(stircall::step_cover(NULL, counts, theta), counts, theta)
agree(identical(`attr<-`(one, "step", NULL), both) && identical(after, .Random.seed) &&
        identical(attr(one, "step"), stircall::step_cover(NULL, counts, theta)),
      "one_by_one: a host's own function of 15 lines draws table_counts' counts")
set.seed(8)
agree(identical(stirrcpp::one_by_one(NULL, counts, theta), one) && identical(after, .Random.seed),
      "one_by_one in C++, inside its export's RNGScope: the C form's counts, step and stream")

# the host that keeps its step across calls (R_PreserveObject): a chain's
# calls, counts and theta climbing, draw what step_cover and table_counts
# draw from a step carried by R
kept <- NULL
same <- TRUE
for (i in 1:12) {
  grown <- counts[1:10, 1:8] * i %/% 3L + 2L
  at <- theta[1:8] * 1.5^i
  set.seed(20 + i)
  by_kept <- stircall::kept_counts(grown, at)
  seed_kept <- .Random.seed
  kept <- stircall::step_cover(kept, grown, at)
  set.seed(20 + i)
  same <- same && identical(by_kept, stircall::table_counts(kept, grown, at)) &&
    identical(seed_kept, .Random.seed)
}
agree(same, "kept_counts: a step kept across calls in C draws step_cover's and table_counts'")

damaged <- replace(step, 5000, step[5000] * 2)
said <- lapply(list(stircall::step_check, stirrcpp::step_check), function(f)
  tryCatch(f(damaged), error = conditionMessage))
agree(identical(said[[1]], said[[2]]) && grepl("its rows are not those", said[[1]]) &&
        identical(stircall::step_check(step), step) && identical(stirrcpp::step_check(step), step),
      "step_check")

cut <- step[-length(step)]
refused <- list(
  list(step, counts, replace(theta, 2, Inf)),
  list(step, counts, replace(theta, 2, NaN)),
  list(step, counts, replace(theta, 2, -1)),
  list(step, counts, theta[-1]),
  list(step, replace(counts, 5, -3L), theta),
  list(step, replace(counts, 5, NA), theta),
  list(step, counts + 0, theta),
  list(cut, counts, theta),
  list(replace(step, 3, 11), counts, theta),
  # the tag is past R's integers, and NA here, as meant
  list(suppressWarnings(as.integer(step[1:9])), counts, theta))
set.seed(4)
before <- .Random.seed
for (args in refused) {
  said <- lapply(forms, function(f) tryCatch(do.call(f, args), error = conditionMessage))
  ok <- is.character(said[[1]]) && identical(said[[1]], said[[2]]) && identical(.Random.seed, before)
  cat(sprintf("refused alike: %s\n", if (ok) said[[1]] else paste("NO:", said[[1]], "|", said[[2]])))
  failed <- failed + !ok
}
for (args in list(list(Inf, 10L), list(0, 10L), list(1, 0L), list(1, 2.5), list(1, 10L, -1),
                  list(1, 10L, "a"))) {
  got <- lapply(list(stircall::step_table, stirrcpp::step_table), function(f)
    tryCatch(do.call(f, args), error = conditionMessage))
  agree(is.character(got[[1]]) && identical(got[[1]], got[[2]]),
        paste("step_table refuses", deparse(args)))
}

# A time limit raises its error where an interrupt is let in: an R error in
# both forms, .Random.seed as it was
many <- matrix(599L, 20000L, 100L)
for (f in names(forms)) {
  set.seed(5)
  before <- .Random.seed
  setTimeLimit(elapsed = 0.1, transient = TRUE)
  caught <- tryCatch(forms[[f]](step, many, rep(theta0, 100L)), error = function(e) "error",
                     interrupt = function(e) "interrupt")
  setTimeLimit()
  agree(identical(caught, "error") && identical(.Random.seed, before), paste(f, "stopped by a time limit"))
}
# A rounding direction other than to nearest, as fesetround leaves it: both
# forms warn of it once a call, after the draws
source("tests/package/fpmode.R")
so <- fpmode_library()
dyn.load(so)
invisible(.C("set_rounding", 1L))
for (f in names(forms)) {
  warned <- character()
  set.seed(6)
  withCallingHandlers(forms[[f]](step, counts, theta), warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  drawn <- !identical(.Random.seed, { set.seed(6); .Random.seed })
  agree(drawn && length(warned) == 1 && grepl("rounds floating-point results other than to nearest",
                                              warned),
        paste(f, "draws and warns once of the rounding direction"))
}
invisible(.C("set_rounding", 0L))
unlink(dirname(so), recursive = TRUE)
quit(status = failed > 0)
