# Span reads along a line (generic, nearest CLAMP, incremental linear) and
# row writes, in both layouts.
set(MORVEL_SPAN_SOURCES
    span/write_row.cpp
    span/read_span.cpp
    span/read_span_nearest.cpp
    span/read_span_linear.cpp
)
