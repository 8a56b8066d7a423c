# Subsystem 3: span reads and row writes.
set(MORVEL_SPAN_SOURCES
    span/write_row.cpp
    span/read_span.cpp
)
