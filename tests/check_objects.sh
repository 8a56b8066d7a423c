#!/bin/sh
# Fails if an object of the library defines a weak symbol of its own: the
# linker would keep one copy of it for all three builds. The 32-bit pc
# thunks are the compiler's, identical in every build.
status=0
for object in "$@"; do
    weak=$(nm "$object" | awk '$2 ~ /^[WVu]$/ && $3 !~ /^__x86\.get_pc_thunk\./ {print $3}')
    if [ -n "$weak" ]; then
        echo "weak symbols in $object:"
        echo "$weak"
        status=1
    fi
done
[ $status -eq 0 ] && echo "no weak symbols in $# objects"
exit $status
