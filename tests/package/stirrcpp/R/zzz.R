.onUnload <- function(libpath) library.dynam.unload("stirrcpp", libpath)
