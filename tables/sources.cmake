# The six tables and their illegal-sampler functions. They come first among
# the sources, so that the tables lie in the library's data in table order.
set(MORVEL_TABLES_SOURCES
    tables/tables_interleaved.cpp
    tables/tables_transposed.cpp
)
