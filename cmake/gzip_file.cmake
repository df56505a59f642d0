# Debian keeps man pages and changelogs compressed with `gzip -9n`: the best compression, and
# no name or time stamp inside, so that the same input always makes the same package.
find_program(HEAPSWEEP_GZIP gzip REQUIRED)

# Compresses `input` into `output` as part of the default build.
function(heapsweep_gzip_file target input output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${HEAPSWEEP_GZIP}" -9 -n -c "${input}" > "${output}"
    DEPENDS "${input}"
    COMMENT "Compressing ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
