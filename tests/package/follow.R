# Rscript tests/package/follow.R OUTPUT PKGDIR: does what tools/vendor's
# OUTPUT tells a host with an R_init_ of its own to add to it, as its
# author would, line by line and nothing else:
#   "after its last #include:"  the lines below it, after the file's last
#                               #include
#   "just before R_init_NAME:"  the lines, before that function's definition
#   "first in the R_CMethodDef table it registers:" (or R_CallMethodDef)
#                               the entries, first in that table
#   "and NAME in place of the NULL its R_registerRoutines call passes for
#   .C routines" (or .Call)     that argument of the call replaced
# and puts the Collate field it prints in place of DESCRIPTION's.
args <- commandArgs(TRUE)
said <- readLines(args[1])
pkgdir <- args[2]
collate <- grep("^to do: DESCRIPTION's Collate field must list", said)
if (length(collate)) {
  path <- file.path(pkgdir, "DESCRIPTION")
  d <- readLines(path)
  from <- grep("^Collate:", d)
  to <- from + match(FALSE, grepl("^[[:space:]]", d[-seq_len(from)]), nomatch = length(d) - from + 1) - 1
  writeLines(append(d[-(from:to)], sub("^    ", "", said[collate + 1]), from - 1), path)
}
at <- grep("^to do: src/.*'s R_init_.* must register .*; in src/[^ ]+:$", said)
stopifnot(length(at) == 1)
path <- file.path(pkgdir, "src", sub(".*; in src/([^ ]+):$", "\\1", said[at]))
body <- said[-seq_len(at)]
body <- body[seq_len(match(FALSE, startsWith(body, "    "), nomatch = length(body) + 1) - 1)]
code <- readLines(path)
steps <- grep("^    [^ ]", body)
for (k in seq_along(steps)) {
  step <- sub("^    ", "", body[steps[k]])
  upto <- if (k < length(steps)) steps[k + 1] - 1 else length(body)
  lines <- if (upto > steps[k]) sub("^        ", "", body[(steps[k] + 1):upto]) else character()
  if (step == "after its last #include:") {
    after <- max(grep("^#include", code))
  } else if (grepl("^just before R_init_[[:alnum:]_]+:$", step)) {
    init <- sub("^just before (R_init_[[:alnum:]_]+):$", "\\1", step)
    after <- grep(sprintf("^[^ ].*\\b%s[[:space:]]*\\(", init), code)[1] - 1
  } else if (grepl("^first in the (R_CMethodDef|R_CallMethodDef) table it registers:$", step)) {
    type <- sub("^first in the ([A-Za-z_]+) table.*", "\\1", step)
    after <- grep(sprintf("%s[[:space:]]+[[:alnum:]_]+[[:space:]]*\\[\\][[:space:]]*=[[:space:]]*\\{", type), code)[1]
  } else if (grepl("^and [[:alnum:]_]+ in place of the NULL", step)) {
    name <- sub("^and ([[:alnum:]_]+) .*", "\\1", step)
    argument <- if (endsWith(step, ".C routines")) 2L else 3L
    call <- grep("R_registerRoutines[[:space:]]*\\(", code)[1]
    parts <- strsplit(sub(".*R_registerRoutines[[:space:]]*\\((.*)\\).*", "\\1", code[call]), ",")[[1]]
    stopifnot(trimws(parts[argument]) == "NULL")
    parts[argument] <- paste0(" ", name)
    code[call] <- sub("\\(.*\\)", paste0("(", paste(parts, collapse = ","), ")"), code[call])
    next
  } else stop("a step this script does not know: ", step)
  stopifnot(!is.na(after))
  code <- append(code, lines, after)
}
writeLines(code, path)
