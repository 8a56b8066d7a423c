# Subsystem 1: the tables come first, so that the six tables lie in the
# library's data in table order.
set(MORVEL_FRAME_SOURCES
    frame/tables_interleaved.cpp
    frame/tables_transposed.cpp
    frame/read_2d.cpp
)
