# Subsystem 3: span reads and row writes.
set(MORVEL_SPAN_SOURCES
    span/write_row.cpp
    span/read_span.cpp
    span/read_span_nearest.cpp
    span/read_span_linear.cpp
)
