# Rscript tests/cross/pe_exports.R DLL: the names a Windows DLL exports,
# sorted, one a line, read from its export directory as the PE format lays
# it out, so that no tool's way of printing them is relied on.  An export
# with no name is a line "#ORDINAL".
bytes <- readBin(commandArgs(TRUE)[1], "raw", file.size(commandArgs(TRUE)[1]))
u <- function(at, size = 4L) {
  v <- as.integer(bytes[at + seq_len(size)])
  sum(v * 256^(seq_along(v) - 1))
}
pe <- u(0x3C)
stopifnot(identical(bytes[pe + 1:4], as.raw(c(0x50, 0x45, 0, 0))))
sections <- u(pe + 6, 2L)
optional <- pe + 24
directories <- optional + switch(sprintf("%x", u(optional, 2L)), "10b" = 96, "20b" = 112)
export_rva <- u(directories)
table <- optional + u(pe + 20, 2L)
# a relative virtual address as an offset in the file, by the section holding it
offset <- function(rva) {
  for (s in seq_len(sections) - 1L) {
    at <- table + 40 * s
    start <- u(at + 12)
    if (rva >= start && rva < start + max(u(at + 8), u(at + 16)))
      return(rva - start + u(at + 20))
  }
  stop("address ", rva, " is in no section")
}
names <- character()
if (export_rva != 0) {
  dir <- offset(export_rva)
  functions <- u(dir + 20)
  named <- u(dir + 24)
  name_at <- offset(u(dir + 32))
  ordinal_at <- offset(u(dir + 36))
  ordinals <- integer()
  for (i in seq_len(named) - 1L) {
    start <- offset(u(name_at + 4 * i))
    end <- start
    while (bytes[end + 1] != 0) end <- end + 1
    names <- c(names, rawToChar(bytes[(start + 1):end]))
    ordinals <- c(ordinals, u(ordinal_at + 2 * i, 2L))
  }
  # the address table's other entries that are not 0 are exports by ordinal alone
  addresses <- offset(u(dir + 28))
  for (i in setdiff(seq_len(functions) - 1L, ordinals))
    if (u(addresses + 4 * i) != 0)
      names <- c(names, paste0("#", i + u(dir + 16)))
}
writeLines(sort(names))
